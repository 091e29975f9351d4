// Maps a request path onto a file under the served directory.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace pavaro::testing {

// The file that a percent-encoded request path names under root; a directory means its
// index.html. Nothing for a path that would leave root (dot-dot segments, encoded slashes or
// NUL, symbolic links pointing out) or that names no regular file.
std::optional<std::filesystem::path> served_path(const std::filesystem::path& root,
                                                 std::string_view encoded_path);

// The Content-Type for a served file, by its extension.
std::string_view content_type_for(const std::filesystem::path& file);

}  // namespace pavaro::testing
