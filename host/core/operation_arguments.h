// Reading the arguments of one host operation, shared by every family: a member that is missing
// or of the wrong type is an error naming the argument and the operation; a path argument that
// holds a NUL character is refused, never cut short.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "host/core/call.h"

namespace pavaro::host {

class Arguments {
 public:
  // `operation` names the operation in error texts; both must outlive the arguments.
  Arguments(std::string_view operation, const Payload& payload);

  std::string_view operation() const { return operation_; }

  // The member, or null when it is missing (or the payload is no object).
  const nlohmann::json* member(std::string_view name) const;

  base::Result<std::string> text(std::string_view name) const;
  // Missing or null is no error; another type is.
  base::Result<std::optional<std::string>> optional_text(std::string_view name) const;
  // A text that is to be used as a file path or file name: no NUL character.
  base::Result<std::string> path(std::string_view name) const;
  base::Result<std::optional<std::string>> optional_path(std::string_view name) const;
  // An array of path texts.
  base::Result<std::vector<std::string>> paths(std::string_view name) const;
  // true or false.
  base::Result<bool> flag(std::string_view name) const;
  // A finite number.
  base::Result<double> number(std::string_view name) const;
  // A whole number from 0 to 2^53 - 1 (what a page's number holds exactly).
  base::Result<std::uint64_t> whole_number(std::string_view name) const;

  // "missing argument `name` for operation"
  base::Error missing(std::string_view name) const;
  // "argument `name` of operation must be <what>"
  base::Error wrong(std::string_view name, std::string_view what) const;

 private:
  std::string_view operation_;
  const nlohmann::json* object_ = nullptr;
};

// Whether `text` is usable as a path: valid UTF-8 (always so once read as JSON) with no NUL.
bool usable_path_text(std::string_view text);

}  // namespace pavaro::host
