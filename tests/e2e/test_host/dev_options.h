// The command line of the page developers' host, `pavaro-dev`, and of `pavaro-test-host`, the
// same program with the defaults the end-to-end tests rely on.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "calendar/store_choice.h"
#include "tests/e2e/harness/upstream_forwarder.h"

namespace pavaro::testing {

// What differs between the two names of the program.
struct DevDefaults {
  std::string_view program;  // for messages and the usage text
  bool exit_on_result = false;
  unsigned timeout_seconds = 0;              // 0: runs until the window is closed
  std::optional<std::string> page;           // nothing: --page must be given
  std::optional<calendar::StoreKind> store;  // nothing: the user's own setting
};

struct DevOptions {
  bool help = false;
  bool version = false;
  std::string serve;              // the folder every test origin serves
  std::optional<Upstream> proxy;  // or the development server the product origin forwards to
  std::string page;               // "/PATH" on the product origin or "pavaro://localhost/PATH"
  bool exit_on_result = false;
  unsigned timeout_seconds = 0;
  std::optional<calendar::StoreKind> store;
};

// Reads the arguments after the program's name; the error says what is wrong.
base::Result<DevOptions> parse_dev_options(std::span<const std::string_view> arguments,
                                           const DevDefaults& defaults);

// The text --help prints.
std::string dev_usage(const DevDefaults& defaults);

}  // namespace pavaro::testing
