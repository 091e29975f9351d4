// POSIX path arithmetic with the results web developers know from Node's path.posix: pure text
// work on '/'-separated paths, with no look at the file system (only `resolve_path` asks for
// the current folder when no argument is absolute). Texts are UTF-8; '/' and '.' never occur
// inside a multi-byte character, so byte-wise work gives the same answer as Node's.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace pavaro::host::posix_path {

std::string normalize(std::string_view path);
std::string join(std::span<const std::string> parts);
// Right to left until an absolute path is made; `cwd` (absolute) is put in front otherwise.
std::string resolve(std::span<const std::string> parts, std::string_view cwd);
std::string dirname(std::string_view path);
std::string basename(std::string_view path, std::string_view suffix = {});
std::string extname(std::string_view path);
bool is_absolute(std::string_view path);

}  // namespace pavaro::host::posix_path
