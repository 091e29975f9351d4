#include "calendar/vdir/item_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "calendar/durable_file.h"
#include "calendar/file_stamp.h"
#include "calendar/vdir/item_identifier.h"

namespace pavaro::calendar::vdir {
namespace {

struct CacheEntry {
  FileStamp stamp;
  StoredItemPtr stored;                  // null: the file could not be read as an item
  std::optional<std::string> racy_text;  // the text parsed, while the stamp cannot be trusted
};

using CollectionCache = std::unordered_map<std::string, CacheEntry>;

// A collection's sorted file names, reused while the folder is unchanged. A folder changed
// within the last moments is listed afresh each time, as its times may be too coarse to show
// a further change.
struct NameListing {
  FileStamp folder;
  bool trusted = false;
  std::shared_ptr<const std::vector<std::string>> names;
};

struct Cache {
  std::mutex lock;
  std::unordered_map<std::string, CollectionCache> collections;  // by collection path
  std::unordered_map<std::string, NameListing> listings;         // by collection path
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

struct Listed {
  const std::string* name;  // owned by the listing (or the caller) for the whole call
  FileStamp stamp;
};

struct Listing {
  std::shared_ptr<const std::vector<std::string>> names;
  std::vector<Listed> files;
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

Listing list_collection(const std::filesystem::path& folder) {
  Listing listing;
  Directory directory(folder);
  if (directory.handle == nullptr) return listing;
  const int folder_fd = dirfd(directory.handle);
  struct stat folder_status {};
  if (fstat(folder_fd, &folder_status) != 0) return listing;
  const FileStamp folder_stamp = stamp_of(folder_status);
  const std::string key = folder.string();
  {
    std::lock_guard guard(cache().lock);
    const auto found = cache().listings.find(key);
    if (found != cache().listings.end() && found->second.trusted &&
        found->second.folder == folder_stamp) {
      listing.names = found->second.names;
    }
  }
  if (!listing.names) {
    listing.names = read_names(directory.handle);
    const bool trusted = settled(folder_stamp);
    std::lock_guard guard(cache().lock);
    cache().listings.insert_or_assign(key, NameListing{folder_stamp, trusted, listing.names});
  }
  listing.files.reserve(listing.names->size());
  for (const std::string& name : *listing.names) {
    struct stat status {};
    // Item files that are symbolic links are passed by (see item_cache.h).
    if (fstatat(folder_fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode)) {
      continue;
    }
    listing.files.push_back(Listed{&name, stamp_of(status)});
  }
  return listing;
}

// Reads and parses a file afresh; a file that is not an item is reported once per change.
CacheEntry load(const std::filesystem::path& folder, const std::string& collection,
                const std::string& name, const FileStamp& stamp, const CacheEntry* previous) {
  const std::filesystem::path path = folder / name;
  CacheEntry entry;
  entry.stamp = stamp;
  base::Result<std::string> text = read_whole_file(path);
  if (!text) {
    g_warning("skipping calendar file %s: %s", path.c_str(), text.error().text.c_str());
    return entry;
  }
  if (previous != nullptr && previous->racy_text && *previous->racy_text == *text) {
    entry.stored = previous->stored;
  } else {
    auto item = parse_item(*text);
    if (item) {
      entry.stored = std::make_shared<const StoredItem>(
          StoredItem{collection, name, item_identifier(collection, name), std::move(*item)});
    } else {
      g_warning("skipping calendar file %s: %s", path.c_str(), item.error().text.c_str());
    }
  }
  // A file changed within the last moments is compared by content next time.
  if (!settled(stamp)) entry.racy_text = std::move(*text);
  return entry;
}

bool fresh(const CacheEntry& entry, const FileStamp& stamp) {
  return entry.stamp == stamp && !entry.racy_text;
}

// Brings the cache of one collection up to date with its listing and appends its items in
// listing order. Parsing runs outside the lock.
void refresh(const std::filesystem::path& folder, const std::string& collection,
             const std::vector<Listed>& files, bool whole_listing,
             std::vector<StoredItemPtr>& items) {
  const std::string key = folder.string();
  const std::size_t first = items.size();
  std::vector<std::pair<std::size_t, CacheEntry>> stale;  // listing index, previous entry
  {
    std::lock_guard guard(cache().lock);
    CollectionCache& known = cache().collections[key];
    for (std::size_t i = 0; i < files.size(); ++i) {
      const auto found = known.find(*files[i].name);
      if (found != known.end() && fresh(found->second, files[i].stamp)) {
        items.push_back(found->second.stored);
      } else {
        items.emplace_back();
        stale.emplace_back(i, found != known.end() ? found->second : CacheEntry{});
      }
    }
  }
  if (stale.empty() && !whole_listing) return;
  for (auto& [index, entry] : stale) {
    const Listed& file = files[index];
    entry =
        load(folder, collection, *file.name, file.stamp, entry.stamp.inode != 0 ? &entry : nullptr);
    items[first + index] = entry.stored;
  }
  {
    std::lock_guard guard(cache().lock);
    CollectionCache& known = cache().collections[key];
    for (auto& [index, entry] : stale) known.insert_or_assign(*files[index].name, std::move(entry));
    if (whole_listing && known.size() > files.size()) {
      // Files gone from the folder leave the cache too.
      std::unordered_map<std::string_view, bool> listed;
      for (const Listed& file : files) listed.emplace(*file.name, true);
      std::erase_if(known, [&](const auto& entry) { return !listed.contains(entry.first); });
    }
  }
  // Unreadable files leave no item.
  items.erase(std::remove(items.begin() + static_cast<std::ptrdiff_t>(first), items.end(), nullptr),
              items.end());
}

}  // namespace

bool item_file_name(const std::string& name) {
  return name.size() > 4 && name.front() != '.' && name.ends_with(".ics");
}

std::vector<std::string> collection_names(const std::filesystem::path& root) {
  std::vector<std::string> names;
  Directory directory(root);
  if (directory.handle == nullptr) return names;
  const int root_fd = dirfd(directory.handle);
  while (const dirent* entry = readdir(directory.handle)) {
    if (entry->d_name[0] == '.') continue;
    struct stat status {};
    if (fstatat(root_fd, entry->d_name, &status, 0) != 0 || !S_ISDIR(status.st_mode)) continue;
    names.emplace_back(entry->d_name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<StoredItemPtr> scan_items(const std::filesystem::path& root) {
  std::vector<StoredItemPtr> result;
  for (const std::string& collection : collection_names(root)) {
    const std::filesystem::path folder = root / collection;
    const Listing listing = list_collection(folder);
    refresh(folder, collection, listing.files, true, result);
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
  Directory directory(folder);
  if (directory.handle == nullptr) return std::nullopt;
  while (const dirent* entry = readdir(directory.handle)) {
    if (name == entry->d_name) return folder / entry->d_name;
  }
  return std::nullopt;
}

StoredItemPtr find_item(const std::filesystem::path& root, const std::string& collection,
                        const std::string& name) {
  const auto path = listed_file(root, collection, name);
  if (!path) return nullptr;
  struct stat status {};
  if (lstat(path->c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return nullptr;
  const std::vector<Listed> files{Listed{&name, stamp_of(status)}};
  std::vector<StoredItemPtr> items;
  refresh(root / collection, collection, files, false, items);
  return items.empty() ? nullptr : items.front();
}

}  // namespace pavaro::calendar::vdir
