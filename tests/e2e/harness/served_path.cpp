/*
 * Turns the path of a request into a regular file below a root folder, in two stages. First the
 * decoded text is checked segment by segment, which stops dot-dot; then the path is resolved on
 * disk and compared with the resolved root, which stops symbolic links that lead out. Each refusal
 * is the same empty result, so a caller cannot tell a missing file from a forbidden one. The
 * content type is a separate lookup by extension.
 */
#include "tests/e2e/harness/served_path.h"

#include <glib.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

#include "tests/e2e/harness/glib_handles.h"

namespace pavaro::testing {

namespace {

// Compares whole components, not characters: /srv/site-old is not within /srv/site. Both paths
// must be canonical, since a ".." or a link would defeat the comparison.
bool is_within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  const auto [outer_end, inner_rest] =
      std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return outer_end == outer.end();
}

}  // namespace

std::optional<std::filesystem::path> served_path(const std::filesystem::path& root,
                                                 std::string_view encoded_path) {
  const std::string encoded(encoded_path);
  // An encoded "/" or NUL makes this fail, so every segment below is a literal one.
  const base::GChars decoded(g_uri_unescape_string(encoded.c_str(), "/"));
  if (!decoded || decoded.get()[0] != '/') return std::nullopt;

  std::filesystem::path relative;
  for (const auto& segment : std::filesystem::path(decoded.get() + 1)) {
    if (segment == "..") return std::nullopt;
    // A trailing slash, as in "dir/", yields an empty last segment.
    if (segment.empty() || segment == ".") continue;
    relative /= segment;
  }

  std::error_code error;
  const std::filesystem::path base = std::filesystem::canonical(root, error);
  if (error) return std::nullopt;
  // For "//etc" the loop leaves "/etc", which replaces base here instead of extending it;
  // is_within then refuses the result.
  std::filesystem::path file = std::filesystem::canonical(base / relative, error);
  if (error || !is_within(file, base)) return std::nullopt;
  if (std::filesystem::is_directory(file, error)) {
    // The index file may itself be a link, so it is resolved and checked again.
    file = std::filesystem::canonical(file / "index.html", error);
    if (error || !is_within(file, base)) return std::nullopt;
  }
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  return file;
}

std::string_view content_type_for(const std::filesystem::path& file) {
  static constexpr std::pair<std::string_view, std::string_view> types[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
  };
  const std::string extension = file.extension().string();
  for (const auto& [known, type] : types) {
    // The match is case-sensitive: ".HTML" falls through to the generic type.
    if (extension == known) return type;
  }
  return "application/octet-stream";
}

}  // namespace pavaro::testing
