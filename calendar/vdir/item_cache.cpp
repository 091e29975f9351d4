#include "calendar/vdir/item_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "calendar/durable_file.h"
#include "calendar/file_stamp.h"
#include "calendar/vdir/folder_watch.h"
#include "calendar/vdir/in_parallel.h"
#include "calendar/vdir/item_identifier.h"

namespace pavaro::calendar::vdir {
namespace {

struct CacheEntry {
  FileStamp stamp;
  bool parsed = false;
  StoredItemPtr stored;                  // null: the file could not be read as an item
  Mentions mentions;                     // of an unparsed file
  std::optional<std::string> racy_text;  // the text read, while the stamp cannot be trusted
};

// Whether `word` (upper case) stands in `text`, in any case and across folded lines, as an
// iCalendar parser would see it after unfolding. Errs towards yes: a line break with or without
// the space of a fold may stand between any two letters.
bool mentions_word(std::string_view text, std::string_view word) {
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  for (std::size_t start = 0; start < text.size(); ++start) {
    if (upper(text[start]) != word.front()) continue;
    std::size_t at = start + 1;
    std::size_t matched = 1;
    while (matched < word.size() && at < text.size()) {
      if (text[at] == '\r' || text[at] == '\n') {
        while (at < text.size() && (text[at] == '\r' || text[at] == '\n')) ++at;
        if (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
        continue;
      }
      if (upper(text[at]) != word[matched]) break;
      ++at;
      ++matched;
    }
    if (matched == word.size()) return true;
  }
  return false;
}

using CollectionCache = std::unordered_map<std::string, CacheEntry>;

// A collection's sorted file names. Those of a watched folder are kept with each file's stamp
// and brought up to date from the names the watch reports changed. Those of any other folder
// are only reused while the folder's stamp is unchanged, and a folder changed within the last
// moments is listed afresh each time, as its times may be too coarse to show a further change.
struct NameListing {
  FileStamp folder;
  bool trusted = false;
  std::shared_ptr<const std::vector<std::string>> names;
  bool watched = false;
  std::vector<std::optional<FileStamp>> stamps;  // a watched folder's, by name; none: no file
  long long racy_window_ns = 0;                  // a watched folder's
};

// What a watched store root holds that may be a collection: its folders, and its symbolic links
// (true), whose folders are looked at each time. By name, in order.
struct RootEntries {
  bool watched = false;
  std::map<std::string, bool> candidates;
};

struct Cache {
  std::mutex lock;
  std::unordered_map<std::string, CollectionCache> collections;  // by collection path
  // Held while a folder is looked at, so that each look takes up where the last one ended.
  std::mutex looking;
  std::unordered_map<std::string, NameListing> listings;  // by collection path
  std::unordered_map<std::string, RootEntries> roots;     // by root path
};

Cache& cache() {
  static Cache instance;
  return instance;
}

struct Directory {
  explicit Directory(const std::filesystem::path& path) : handle(opendir(path.c_str())) {}
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  ~Directory() {
    if (handle != nullptr) closedir(handle);
  }
  DIR* handle;
};

std::shared_ptr<const std::vector<std::string>> read_names(DIR* directory) {
  auto names = std::make_shared<std::vector<std::string>>();
  while (const dirent* entry = readdir(directory)) {
    std::string name = entry->d_name;
    if (item_file_name(name)) names->push_back(std::move(name));
  }
  std::sort(names->begin(), names->end());
  return names;
}

// A name's stamp when it is a regular file; item files that are symbolic links are passed by
// (see item_cache.h).
std::optional<FileStamp> regular_stamp(int folder, const std::string& name) {
  struct stat status {};
  if (fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  return stamp_of(status);
}

// Looking at every file is most of a listing's time once the files are parsed.
std::vector<std::optional<FileStamp>> stamps_of(int folder, const std::vector<std::string>& names) {
  std::vector<std::optional<FileStamp>> stamps(names.size());
  in_parallel(names.size(), 2048,
              [&](std::size_t i) { stamps[i] = regular_stamp(folder, names[i]); });
  return stamps;
}

// Brings a watched folder's names up to date: all of them after changes the watch could not
// follow, else only the names it reports changed.
void look_at_watched(NameListing& kept, DIR* directory, const FolderChanges& changes) {
  const int folder = dirfd(directory);
  if (changes.everything || !kept.watched || !kept.names) {
    kept.watched = true;
    kept.racy_window_ns = racy_window_ns(folder);
    kept.names = read_names(directory);
    kept.stamps = stamps_of(folder, *kept.names);
    return;
  }
  if (changes.names.empty()) return;
  const std::vector<std::string>& before = *kept.names;
  auto names = std::make_shared<std::vector<std::string>>();
  std::vector<std::optional<FileStamp>> stamps;
  names->reserve(before.size() + changes.names.size());
  stamps.reserve(before.size() + changes.names.size());
  std::size_t at = 0;
  const auto keep_before = [&](const std::string* limit) {
    for (; at < before.size() && (limit == nullptr || before[at] < *limit); ++at) {
      names->push_back(before[at]);
      stamps.push_back(kept.stamps[at]);
    }
  };
  for (const std::string& name : changes.names) {
    keep_before(&name);
    if (at < before.size() && before[at] == name) ++at;  // looked at again below
    if (!item_file_name(name)) continue;
    struct stat status {};
    if (fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
      continue;
    }
    names->push_back(name);
    stamps.push_back(S_ISREG(status.st_mode) ? std::optional(stamp_of(status)) : std::nullopt);
  }
  keep_before(nullptr);
  // The same names: the listing keeps its vector, which callers may still hold.
  if (*names != before) kept.names = std::move(names);
  kept.stamps = std::move(stamps);
}

// Whether an entry of a root may be a collection, and whether it is a link.
std::optional<bool> candidate(int root, const char* name) {
  if (name[0] == '.') return std::nullopt;
  struct stat status {};
  if (fstatat(root, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  if (S_ISLNK(status.st_mode)) return true;
  if (S_ISDIR(status.st_mode)) return false;
  return std::nullopt;
}

void look_at_watched_root(RootEntries& kept, DIR* directory, const FolderChanges& changes) {
  const int root = dirfd(directory);
  if (changes.everything || !kept.watched) {
    kept.watched = true;
    kept.candidates.clear();
    while (const dirent* entry = readdir(directory)) {
      if (const auto linked = candidate(root, entry->d_name))
        kept.candidates.emplace(entry->d_name, *linked);
    }
    return;
  }
  for (const std::string& name : changes.names) {
    if (const auto linked = candidate(root, name.c_str())) {
      kept.candidates.insert_or_assign(name, *linked);
    } else {
      kept.candidates.erase(name);
    }
  }
}

}  // namespace

FolderListing list_item_files(const std::filesystem::path& folder, FileStamps file_stamps) {
  FolderListing listing;
  Directory directory(folder);
  if (directory.handle == nullptr) return listing;
  const int folder_fd = dirfd(directory.handle);
  struct stat folder_status {};
  if (fstat(folder_fd, &folder_status) != 0) return listing;
  const std::string key = folder.string();
  const FileStamp folder_stamp = stamp_of(folder_status);
  std::vector<std::optional<FileStamp>> stamps;
  bool watched = false;
  {
    std::lock_guard guard(cache().looking);
    const FolderChanges changes = take_folder_changes(key, folder_fd, folder_status);
    if (changes.watched) {
      watched = true;
      NameListing& kept = cache().listings[key];
      look_at_watched(kept, directory.handle, changes);
      listing.names = kept.names;
      listing.racy_window_ns = kept.racy_window_ns;
      stamps = kept.stamps;
    } else if (const auto found = cache().listings.find(key);
               found != cache().listings.end() && !found->second.watched && found->second.trusted &&
               found->second.folder == folder_stamp) {
      listing.names = found->second.names;
    }
  }
  if (!watched) {
    listing.racy_window_ns = racy_window_ns(folder_fd);
    if (!listing.names) {
      const long long read_at = now_ns();
      listing.names = read_names(directory.handle);
      const bool trusted = settled(folder_stamp, listing.racy_window_ns, read_at);
      std::lock_guard guard(cache().looking);
      NameListing& kept = cache().listings[key];
      kept = NameListing{};
      kept.folder = folder_stamp;
      kept.trusted = trusted;
      kept.names = listing.names;
    }
    if (file_stamps == FileStamps::none) return listing;
    stamps = stamps_of(folder_fd, *listing.names);
  }
  const std::vector<std::string>& names = *listing.names;
  {
    // Parsed items of files gone leave the cache, whichever listing sees them go.
    std::lock_guard guard(cache().lock);
    const auto found = cache().collections.find(key);
    if (found != cache().collections.end() && found->second.size() > names.size()) {
      std::erase_if(found->second, [&](const auto& entry) {
        return !std::binary_search(names.begin(), names.end(), entry.first);
      });
    }
  }
  if (file_stamps == FileStamps::none) return listing;
  listing.files.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (stamps[i]) listing.files.push_back(ListedFile{&names[i], *stamps[i]});
  }
  return listing;
}

namespace {

// Reads a file afresh and parses it unless it holds no item of `kind`; a file that is not an
// item is reported once per change.
CacheEntry load(const std::filesystem::path& folder, const std::string& collection,
                const std::string& name, const FileStamp& stamp, long long racy_window,
                const CacheEntry* previous, std::optional<ItemKind> kind) {
  const std::filesystem::path path = folder / name;
  CacheEntry entry;
  entry.stamp = stamp;
  const long long read_at = now_ns();
  base::Result<std::string> text = read_whole_file(path);
  if (!text) {
    report_skipped_file(path, text.error());
    entry.parsed = true;
    return entry;
  }
  const bool same_text =
      previous != nullptr && previous->racy_text && *previous->racy_text == *text;
  if (same_text && (previous->parsed || passed_by(previous->mentions, kind))) {
    entry.parsed = previous->parsed;
    entry.stored = previous->stored;
    entry.mentions = previous->mentions;
  } else if (const Mentions mentions = mentions_of(*text); passed_by(mentions, kind)) {
    entry.mentions = mentions;
  } else {
    entry.parsed = true;
    auto item = parse_item(*text);
    if (item) {
      entry.stored = std::make_shared<const StoredItem>(
          StoredItem{collection, name, item_identifier(collection, name), std::move(*item)});
    } else {
      report_skipped_file(path, item.error());
    }
  }
  // A file changed within the last moments is compared by content next time.
  if (!settled(stamp, racy_window, read_at)) entry.racy_text = std::move(*text);
  return entry;
}

// Whether an entry answers for its file now, for items of `kind`.
bool fresh(const CacheEntry& entry, const FileStamp& stamp, std::optional<ItemKind> kind) {
  return entry.stamp == stamp && !entry.racy_text &&
         (entry.parsed || passed_by(entry.mentions, kind));
}

// Loads the stale entries, on a few threads when there are many: parsing takes most of the time
// of a first listing, and each file is parsed alone.
void load_all(const std::filesystem::path& folder, const std::string& collection,
              const std::vector<ListedFile>& files, long long racy_window,
              std::vector<std::pair<std::size_t, CacheEntry>>& stale,
              std::optional<ItemKind> kind) {
  in_parallel(stale.size(), 256, [&](std::size_t i) {
    auto& [index, entry] = stale[i];
    const ListedFile& file = files[index];
    entry = load(folder, collection, *file.name, file.stamp, racy_window,
                 entry.stamp.inode != 0 ? &entry : nullptr, kind);
  });
}

// Brings the cache of one collection up to date with its listing and appends its items in
// listing order. Parsing runs outside the lock.
void refresh(const std::filesystem::path& folder, const std::string& collection,
             const std::vector<ListedFile>& files, long long racy_window, bool whole_listing,
             std::optional<ItemKind> kind, std::vector<StoredItemPtr>& items) {
  const std::string key = folder.string();
  const std::size_t first = items.size();
  std::vector<std::pair<std::size_t, CacheEntry>> stale;  // listing index, previous entry
  {
    std::lock_guard guard(cache().lock);
    CollectionCache& known = cache().collections[key];
    for (std::size_t i = 0; i < files.size(); ++i) {
      const auto found = known.find(*files[i].name);
      if (found != known.end() && fresh(found->second, files[i].stamp, kind)) {
        items.push_back(found->second.stored);
      } else {
        items.emplace_back();
        stale.emplace_back(i, found != known.end() ? found->second : CacheEntry{});
      }
    }
  }
  if (stale.empty() && !whole_listing) return;
  load_all(folder, collection, files, racy_window, stale, kind);
  for (const auto& [index, entry] : stale) items[first + index] = entry.stored;
  {
    std::lock_guard guard(cache().lock);
    CollectionCache& known = cache().collections[key];
    for (auto& [index, entry] : stale) known.insert_or_assign(*files[index].name, std::move(entry));
  }
  // Unreadable files leave no item.
  items.erase(std::remove(items.begin() + static_cast<std::ptrdiff_t>(first), items.end(), nullptr),
              items.end());
}

}  // namespace

Mentions mentions_of(std::string_view text) {
  return Mentions{mentions_word(text, "VEVENT"), mentions_word(text, "VTODO")};
}

bool passed_by(const Mentions& mentions, std::optional<ItemKind> kind) {
  if (!kind) return false;
  return *kind == ItemKind::event ? !mentions.events && mentions.reminders
                                  : !mentions.reminders && mentions.events;
}

bool item_file_name(const std::string& name) {
  return name.size() > 4 && name.front() != '.' && name.ends_with(".ics");
}

void report_skipped_file(const std::filesystem::path& path, const base::Error& why) {
  if (why.code == ENOENT) return;
  g_warning("skipping calendar file %s: %s", path.c_str(), why.text.c_str());
}

std::vector<std::string> collection_names(const std::filesystem::path& root) {
  std::vector<std::string> names;
  Directory directory(root);
  if (directory.handle == nullptr) return names;
  const int root_fd = dirfd(directory.handle);
  struct stat root_status {};
  if (fstat(root_fd, &root_status) != 0) return names;
  const auto folder = [&](const char* name) {
    struct stat status {};
    return fstatat(root_fd, name, &status, 0) == 0 && S_ISDIR(status.st_mode);
  };
  const std::string key = root.string();
  {
    std::lock_guard guard(cache().looking);
    const FolderChanges changes = take_folder_changes(key, root_fd, root_status);
    if (changes.watched) {
      RootEntries& kept = cache().roots[key];
      look_at_watched_root(kept, directory.handle, changes);
      // A link's folder can change without a notice here.
      for (const auto& [name, linked] : kept.candidates) {
        if (!linked || folder(name.c_str())) names.push_back(name);
      }
      return names;
    }
    cache().roots.erase(key);
  }
  while (const dirent* entry = readdir(directory.handle)) {
    if (entry->d_name[0] == '.' || !folder(entry->d_name)) continue;
    names.emplace_back(entry->d_name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<StoredItemPtr> scan_items(const std::filesystem::path& root,
                                      std::optional<ItemKind> kind) {
  std::vector<StoredItemPtr> result;
  for (const std::string& collection : collection_names(root)) {
    const std::filesystem::path folder = root / collection;
    const FolderListing listing = list_item_files(folder);
    refresh(folder, collection, listing.files, listing.racy_window_ns, true, kind, result);
  }
  return result;
}

std::optional<std::filesystem::path> listed_file(const std::filesystem::path& root,
                                                 const std::string& collection,
                                                 const std::string& name) {
  if (!item_file_name(name)) return std::nullopt;
  const std::vector<std::string> collections = collection_names(root);
  if (!std::binary_search(collections.begin(), collections.end(), collection)) return std::nullopt;
  const std::filesystem::path folder = root / collection;
  const FolderListing listing = list_item_files(folder, FileStamps::none);
  if (!listing.names || !std::binary_search(listing.names->begin(), listing.names->end(), name)) {
    return std::nullopt;
  }
  return folder / name;
}

std::vector<StoredItemPtr> read_items(const std::filesystem::path& folder,
                                      const std::string& collection,
                                      const std::vector<ListedFile>& files) {
  std::vector<StoredItemPtr> items;
  if (files.empty()) return items;  // most listings have no series to read
  refresh(folder, collection, files, racy_window_ns(folder), false, std::nullopt, items);
  return items;
}

StoredItemPtr find_item(const std::filesystem::path& root, const std::string& collection,
                        const std::string& name) {
  const auto path = listed_file(root, collection, name);
  if (!path) return nullptr;
  struct stat status {};
  if (lstat(path->c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return nullptr;
  const std::vector<ListedFile> files{ListedFile{&name, stamp_of(status)}};
  std::vector<StoredItemPtr> items;
  const std::filesystem::path folder = root / collection;
  refresh(folder, collection, files, racy_window_ns(folder), false, std::nullopt, items);
  return items.empty() ? nullptr : items.front();
}

}  // namespace pavaro::calendar::vdir
