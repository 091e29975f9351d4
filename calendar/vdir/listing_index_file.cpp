#include "calendar/vdir/listing_index_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/unique_fd.h"
#include "calendar/durable_file.h"
#include "calendar/vdir/native_bytes.h"

namespace pavaro::calendar::vdir {
namespace {

// The header: this text, the version, a number that reads differently in the other byte order,
// the collection's path, the row count, the body's length and its checksum; then the body.
constexpr std::string_view magic = "pavaro listing index\n";
constexpr std::uint32_t version = 1;
constexpr std::uint32_t byte_order = 0x01020304;

// FNV-1a, 64 bits: catches a torn or damaged file, not a forged one (whoever can write the
// user's cache can write the user's calendars too).
std::uint64_t checksum(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

template <class T>
bool take(std::string_view& text, T& value) {
  if (text.size() < sizeof(T)) return false;
  std::memcpy(&value, text.data(), sizeof(T));
  text.remove_prefix(sizeof(T));
  return true;
}

std::string file_name(const std::filesystem::path& folder) {
  char name[32];
  std::snprintf(name, sizeof name, "%016llx.index",
                static_cast<unsigned long long>(checksum(folder.native())));
  return name;
}

// A folder of ours inside `parent`, made when missing: never a link, owned by this user and
// writable by no one else.
base::UniqueFd private_folder(int parent, const char* name) {
  if (mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return {};
  base::UniqueFd folder(openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) return {};
  struct stat status {};
  if (fstat(folder.get(), &status) != 0 || status.st_uid != geteuid() ||
      (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return {};
  }
  return folder;
}

base::UniqueFd index_folder(const std::filesystem::path& cache_home, bool make) {
  if (cache_home.empty()) return {};
  if (make) static_cast<void>(make_private_folders(cache_home));
  const base::UniqueFd home(open(cache_home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!home) return {};
  if (!make) {
    // Reading makes nothing: a cache that is not there holds no index.
    struct stat status {};
    if (fstatat(home.get(), "pavaro", &status, AT_SYMLINK_NOFOLLOW) != 0) return {};
  }
  const base::UniqueFd pavaro = private_folder(home.get(), "pavaro");
  if (!pavaro) return {};
  return private_folder(pavaro.get(), "listing");
}

std::optional<std::string> read_index_file(int folder, const std::string& name) {
  const base::UniqueFd fd(
      openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) return std::nullopt;
  struct stat status {};
  if (fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != geteuid() ||
      status.st_size < 0 || static_cast<std::size_t>(status.st_size) > largest_index_file) {
    return std::nullopt;
  }
  std::string text(static_cast<std::size_t>(status.st_size), '\0');
  std::size_t filled = 0;
  while (filled < text.size()) {
    const ssize_t got = read(fd.get(), text.data() + filled, text.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;  // shorter than it said: replaced meanwhile
    filled += static_cast<std::size_t>(got);
  }
  char more = 0;
  if (read(fd.get(), &more, 1) != 0) return std::nullopt;  // longer than it said
  return text;
}

}  // namespace

std::string index_file_text(const CollectionIndex& index, std::string_view folder) {
  const std::string& body = index.body();
  std::string text;
  text.reserve(magic.size() + 32 + folder.size() + body.size());
  text.append(magic);
  append_native(text, version);
  append_native(text, byte_order);
  append_native(text, static_cast<std::uint32_t>(folder.size()));
  text.append(folder);
  append_native(text, static_cast<std::uint32_t>(index.size()));
  append_native(text, static_cast<std::uint64_t>(body.size()));
  append_native(text, checksum(body));
  text.append(body);
  return text;
}

std::optional<CollectionIndex> index_from_file_text(std::string text, std::string_view folder) {
  std::string_view rest(text);
  if (!rest.starts_with(magic)) return std::nullopt;
  rest.remove_prefix(magic.size());
  std::uint32_t file_version = 0;
  std::uint32_t order = 0;
  std::uint32_t folder_length = 0;
  if (!take(rest, file_version) || file_version != version || !take(rest, order) ||
      order != byte_order || !take(rest, folder_length) || rest.size() < folder_length ||
      rest.substr(0, folder_length) != folder) {
    return std::nullopt;
  }
  rest.remove_prefix(folder_length);
  std::uint32_t count = 0;
  std::uint64_t length = 0;
  std::uint64_t sum = 0;
  if (!take(rest, count) || !take(rest, length) || !take(rest, sum) || rest.size() != length ||
      checksum(rest) != sum) {
    return std::nullopt;
  }
  text.erase(0, text.size() - rest.size());
  auto index = CollectionIndex::from_body(std::move(text));
  if (!index || index->size() != count) return std::nullopt;
  return index;
}

std::filesystem::path index_file_path(const std::filesystem::path& cache_home,
                                      const std::filesystem::path& folder) {
  return cache_home / "pavaro" / "listing" / file_name(folder);
}

std::optional<CollectionIndex> load_index(const std::filesystem::path& cache_home,
                                          const std::filesystem::path& folder) {
  const base::UniqueFd cache = index_folder(cache_home, false);
  if (!cache) return std::nullopt;
  auto text = read_index_file(cache.get(), file_name(folder));
  if (!text) return std::nullopt;
  return index_from_file_text(std::move(*text), folder.native());
}

void store_index(const std::filesystem::path& cache_home, const std::filesystem::path& folder,
                 const CollectionIndex& index) {
  const std::string text = index_file_text(index, folder.native());
  if (text.size() > largest_index_file) return;
  const base::UniqueFd cache = index_folder(cache_home, true);
  if (!cache) return;
  // A cache that cannot be written only costs the next process a parse.
  static_cast<void>(write_file_durably(cache.get(), file_name(folder), text));
}

}  // namespace pavaro::calendar::vdir
