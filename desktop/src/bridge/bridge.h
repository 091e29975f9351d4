// The calendar bridge: one entry, `dispatch`, that runs an operation of the `apple` command
// against the calendar store and answers with a Reply.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "calendar/store.h"

namespace pavaro::bridge {

// The bridge's answer to one call: a JSON text on success, a message text on failure.
struct Reply {
  bool ok = false;
  std::string text;

  static Reply success(std::string text) { return {true, std::move(text)}; }
  static Reply failure(std::string text) { return {false, std::move(text)}; }
  friend bool operator==(const Reply&, const Reply&) = default;
};

struct BridgeSettings {
  calendar::StoreOpener open_store;
  // How long a call waits for the user's answer to an access request.
  std::chrono::steady_clock::duration access_wait = std::chrono::seconds(300);
  // How long a call waits for one reminder fetch.
  std::chrono::steady_clock::duration fetch_wait = std::chrono::seconds(30);
};

// Runs one call. Synchronous, may block for minutes, never throws.
Reply dispatch(std::string_view op, std::string_view arg, const BridgeSettings& settings);

}  // namespace pavaro::bridge
