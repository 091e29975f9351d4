/*
 * Does Node-style POSIX path arithmetic on text without touching the disk, so symbolic links play
 * no part and a path need not exist. normalize, join and resolve share normalize_segments, which
 * returns the segments without outer slashes; its callers put the leading slash back, and
 * normalize a trailing one too. dirname, basename and extname scan from the end of the path and
 * fold nothing. Working on bytes is enough for UTF-8, because '/' and '.' do not occur inside a
 * longer character.
 */
#include "host/core/posix_path.h"

#include <cstddef>

namespace pavaro::host::posix_path {
namespace {

// Folds "." and ".." segments and repeated slashes; ".." above the start is kept only when
// `allow_above_root`. The result has no leading or trailing slash.
std::string normalize_segments(std::string_view path, bool allow_above_root) {
  // With allow_above_root, "a/./b/../../../c" grows to "a/b", shrinks to "a" and then to nothing,
  // takes ".." and ends as "../c"; without it the third ".." is dropped and the result is "c".
  std::string result;
  std::size_t last_segment_length = 0;
  // Starts at -1 as if a slash stood just before the path, so the first segment begins at index 0.
  std::ptrdiff_t last_slash = -1;
  // Counts the dots of a segment made of dots so far, or is -1 once another character turns up.
  // "..." counts 3 and is kept as a name.
  int dots = 0;
  char code = 0;
  const auto length = static_cast<std::ptrdiff_t>(path.size());
  // The extra pass at i == length acts as a closing slash that flushes the last segment; a path
  // that already ends in a slash has nothing left to flush.
  for (std::ptrdiff_t i = 0; i <= length; ++i) {
    if (i < length) {
      code = path[static_cast<std::size_t>(i)];
    } else if (code == '/') {
      break;
    } else {
      code = '/';
    }
    if (code == '/') {
      if (last_slash == i - 1 || dots == 1) {
        // an empty segment or "."
      } else if (dots == 2) {
        // A ".." that was kept must not be removed by the next one, so "../.." stays whole. The
        // length test tells it from a name that merely ends in two dots, such as "ab..".
        const bool ends_with_dot_dot = result.size() >= 2 && last_segment_length == 2 &&
                                       result[result.size() - 1] == '.' &&
                                       result[result.size() - 2] == '.';
        if (!ends_with_dot_dot) {
          // Two bytes or fewer can only be a single segment, since the shortest pair is "a/b";
          // that case is cleared below without a search.
          if (result.size() > 2) {
            const auto slash = result.rfind('/');
            if (slash == std::string::npos) {
              result.clear();
              last_segment_length = 0;
            } else {
              result.resize(slash);
              // The length of the segment now last has to be found again: cutting "../x" back to
              // ".." gives 2, so a further ".." is added rather than removing the first.
              const auto previous = result.rfind('/');
              last_segment_length =
                  previous == std::string::npos ? result.size() : result.size() - 1 - previous;
            }
            last_slash = i;
            dots = 0;
            continue;
          }
          if (!result.empty()) {
            result.clear();
            last_segment_length = 0;
            last_slash = i;
            dots = 0;
            continue;
          }
        }
        // Reached when there is no name left to remove. Under a root the ".." vanishes, as the
        // root is its own parent.
        if (allow_above_root) {
          result += result.empty() ? ".." : "/..";
          last_segment_length = 2;
        }
      } else {
        const auto start = static_cast<std::size_t>(last_slash + 1);
        const auto segment = path.substr(start, static_cast<std::size_t>(i) - start);
        if (!result.empty()) result += '/';
        result += segment;
        last_segment_length = segment.size();
      }
      last_slash = i;
      dots = 0;
    } else if (code == '.' && dots != -1) {
      ++dots;
    } else {
      dots = -1;
    }
  }
  return result;
}

// Node compares lengths in UTF-16 code units: one for each UTF-8 lead byte, two for a
// four-byte sequence.
std::size_t utf16_length(std::string_view text) {
  std::size_t length = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0U) != 0x80U) length += byte >= 0xF0U ? 2 : 1;
  }
  return length;
}

}  // namespace

bool is_absolute(std::string_view path) {
  return !path.empty() && path.front() == '/';
}

std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = is_absolute(path);
  const bool trailing_slash = path.back() == '/';
  std::string result = normalize_segments(path, !absolute);
  // Everything cancelled out: "/.." gives "/", "a/.." gives "." and "a/../" gives "./".
  if (result.empty()) {
    if (absolute) return "/";
    return trailing_slash ? "./" : ".";
  }
  if (trailing_slash) result += '/';
  return absolute ? "/" + result : result;
}

std::string join(std::span<const std::string> parts) {
  std::string joined;
  bool any = false;
  for (const auto& part : parts) {
    // Skipped so that an empty first part does not add a leading slash and turn a relative result
    // into an absolute one.
    if (part.empty()) continue;
    if (any) joined += '/';
    joined += part;
    any = true;
  }
  return any ? normalize(joined) : ".";
}

std::string resolve(std::span<const std::string> parts, std::string_view cwd) {
  std::string resolved;
  bool absolute = false;
  // Goes from the last part to the first, with index -1 standing for cwd, and stops at the first
  // absolute one. "/a", "b", "../c" builds "/a/b/../c/", which folds to "/a/c" without using cwd.
  for (auto i = static_cast<std::ptrdiff_t>(parts.size()) - 1; i >= -1 && !absolute; --i) {
    const std::string_view part =
        i >= 0 ? std::string_view(parts[static_cast<std::size_t>(i)]) : cwd;
    if (part.empty()) continue;
    resolved.insert(0, 1, '/').insert(0, part);
    absolute = part.front() == '/';
  }
  resolved = normalize_segments(resolved, !absolute);
  if (absolute) return "/" + resolved;
  return resolved.empty() ? "." : resolved;
}

std::string dirname(std::string_view path) {
  if (path.empty()) return ".";
  const bool has_root = path.front() == '/';
  std::ptrdiff_t end = -1;
  // Stays true while only trailing slashes have been passed; a slash ends the search only after a
  // name character.
  bool matched_slash = true;
  // Index 0 is left out because has_root covers a leading slash. For "/a/b//" the two last slashes
  // are passed, `end` becomes 2 and the result is "/a".
  for (auto i = static_cast<std::ptrdiff_t>(path.size()) - 1; i >= 1; --i) {
    if (path[static_cast<std::size_t>(i)] == '/') {
      if (!matched_slash) {
        end = i;
        break;
      }
    } else {
      matched_slash = false;
    }
  }
  if (end == -1) return has_root ? "/" : ".";
  // For "//a" the slash found is the second of the two leading ones, and both are kept.
  if (has_root && end == 1) return "//";
  return std::string(path.substr(0, static_cast<std::size_t>(end)));
}

std::string basename(std::string_view path, std::string_view suffix) {
  std::ptrdiff_t start = 0;
  std::ptrdiff_t end = -1;
  bool matched_slash = true;
  const auto length = static_cast<std::ptrdiff_t>(path.size());
  const auto slice = [&path](std::ptrdiff_t from, std::ptrdiff_t to) {
    return std::string(
        path.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
  };
  if (!suffix.empty() && utf16_length(suffix) <= utf16_length(path)) {
    // A path equal to the suffix gives an empty name, unlike "dir/.txt" with ".txt", which is
    // handled after the loop.
    if (suffix == path) return {};
    auto suffix_index = static_cast<std::ptrdiff_t>(suffix.size()) - 1;
    std::ptrdiff_t first_non_slash_end = -1;
    for (std::ptrdiff_t i = length - 1; i >= 0; --i) {
      const char code = path[static_cast<std::size_t>(i)];
      if (code == '/') {
        if (!matched_slash) {
          start = i + 1;
          break;
        }
        continue;
      }
      if (first_non_slash_end == -1) {
        matched_slash = false;
        first_non_slash_end = i + 1;
      }
      // Compares the suffix backwards along with the scan. "a.txt" with ".txt" matches down to
      // index 1, giving "a"; with ".md" the first comparison fails and `end` returns to the end of
      // the name. The scan still goes on to find `start`.
      if (suffix_index >= 0) {
        if (code == suffix[static_cast<std::size_t>(suffix_index)]) {
          if (--suffix_index == -1) end = i;
        } else {
          suffix_index = -1;
          end = first_non_slash_end;
        }
      }
    }
    // The suffix covers the whole last segment, so the name is kept: "dir/.txt" with ".txt" has
    // both at 4, and `end` moves to 8.
    if (start == end) {
      end = first_non_slash_end;
    } else if (end == -1) {
      end = length;
    }
    return slice(start, end);
  }
  for (std::ptrdiff_t i = length - 1; i >= 0; --i) {
    if (path[static_cast<std::size_t>(i)] == '/') {
      if (!matched_slash) {
        start = i + 1;
        break;
      }
    } else if (end == -1) {
      matched_slash = false;
      end = i + 1;
    }
  }
  if (end == -1) return {};
  return slice(start, end);
}

std::string extname(std::string_view path) {
  std::ptrdiff_t start_dot = -1;
  std::ptrdiff_t start_part = 0;
  std::ptrdiff_t end = -1;
  bool matched_slash = true;
  // 0: no dot seen before the last one; 1: a dot; -1: another character.
  int pre_dot_state = 0;
  for (auto i = static_cast<std::ptrdiff_t>(path.size()) - 1; i >= 0; --i) {
    const char code = path[static_cast<std::size_t>(i)];
    if (code == '/') {
      if (!matched_slash) {
        start_part = i + 1;
        break;
      }
      continue;
    }
    if (end == -1) {
      matched_slash = false;
      end = i + 1;
    }
    if (code == '.') {
      if (start_dot == -1) {
        start_dot = i;
      } else if (pre_dot_state != 1) {
        pre_dot_state = 1;
      }
    } else if (start_dot != -1) {
      pre_dot_state = -1;
    }
  }
  // No extension without a dot, for a name whose only dot is its first character, such as
  // ".bashrc", or for "..". "a.tar.gz" gives ".gz", and "a." gives ".".
  if (start_dot == -1 || end == -1 || pre_dot_state == 0 ||
      (pre_dot_state == 1 && start_dot == end - 1 && start_dot == start_part + 1)) {
    return {};
  }
  return std::string(
      path.substr(static_cast<std::size_t>(start_dot), static_cast<std::size_t>(end - start_dot)));
}

}  // namespace pavaro::host::posix_path
