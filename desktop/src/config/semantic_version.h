// A semantic version: major.minor.patch with optional pre-release and build parts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pavaro::config {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // after "-", empty when absent
  std::string build;        // after "+", empty when absent

  bool operator==(const SemanticVersion&) const = default;
};

// Nothing for text that is not a version: missing parts, leading zeros, empty identifiers,
// characters outside [0-9A-Za-z-.] in the pre-release and build parts, numbers that overflow.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace pavaro::config
