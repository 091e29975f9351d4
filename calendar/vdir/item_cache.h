// Reading the collections of a store root. Parsed files are kept per process and checked
// against the file on every call (device, inode, size, change times; files changed within the
// last moments are compared by content), so changes by other processes are always seen.
// Watched folders are checked where the kernel reports changes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "calendar/file_stamp.h"
#include "calendar/vdir/item_file.h"

namespace pavaro::calendar::vdir {

struct StoredItem {
  std::string collection;  // the collection's folder name
  std::string name;        // the file's name within it
  std::string identifier;  // the item's identifier, made once
  std::shared_ptr<const ParsedItem> item;
};
using StoredItemPtr = std::shared_ptr<const StoredItem>;

// What the text of a file names, found without parsing it.
struct Mentions {
  bool events = true;
  bool reminders = true;
};
Mentions mentions_of(std::string_view text);
// Whether a file that names these components need not be parsed for items of `kind`: it names
// the other kind's and not this one's. A file naming neither is parsed, to say why it is no item.
bool passed_by(const Mentions& mentions, std::optional<ItemKind> kind);

struct ListedFile {
  const std::string* name = nullptr;  // owned by the listing (or the caller) for the whole call
  FileStamp stamp;
};

// A collection's item files in name order, with their stamps; symbolic links and anything but
// regular files are left out. The names are reused while the folder is unchanged. A folder
// this process watches (folder_watch.h) is looked at again only where it changed; any other
// is listed, and each of its files looked at, every time.
struct FolderListing {
  std::shared_ptr<const std::vector<std::string>> names;  // every entry named as an item file
  std::vector<ListedFile> files;
  long long racy_window_ns = 0;  // of the folder's file system
};
enum class FileStamps : std::uint8_t { every_file, none };  // none: the names are enough
FolderListing list_item_files(const std::filesystem::path& folder,
                              FileStamps file_stamps = FileStamps::every_file);

// The items of these files of one collection, read as scan_items reads them and kept alike.
std::vector<StoredItemPtr> read_items(const std::filesystem::path& folder,
                                      const std::string& collection,
                                      const std::vector<ListedFile>& files);

// Collections: the folders of the root whose names do not start with a dot, in name order. A
// symbolic link to a folder is a collection too (sync tools make them); whether it may be
// written to is decided when writing (vdir_store.cpp).
std::vector<std::string> collection_names(const std::filesystem::path& root);

// Every readable item of every collection, by collection then file name. Files that cannot be
// read are left out, with one warning on standard error while they stay as they are. Item
// files that are symbolic links are left out without a word: every item shown must be one a
// change can be written back to, and a change would either write through the link, which we
// never do, or replace the link with a copy, parting the item from the file the link named.
// Nor does a link placed among the items make some other file of the user's readable.
//
// Given a kind, only the items of that kind are sought: a file whose text does not name that
// kind's component but names the other's is passed by unparsed (most of a listing's time is
// parsing), and remembered as such until it changes.
std::vector<StoredItemPtr> scan_items(const std::filesystem::path& root,
                                      std::optional<ItemKind> kind = std::nullopt);

// One file of a collection, found by listing the collection (a name from outside never
// becomes a path); none when there is no such readable item.
StoredItemPtr find_item(const std::filesystem::path& root, const std::string& collection,
                        const std::string& name);

// The path of a file a collection lists under exactly that name; none otherwise.
std::optional<std::filesystem::path> listed_file(const std::filesystem::path& root,
                                                 const std::string& collection,
                                                 const std::string& name);

// Whether a file name is one a collection holds items in.
bool item_file_name(const std::string& name);

// Says once that a listed file is passed by, and why. A file removed since its folder was looked
// at (ENOENT) is simply gone, as another program may make it at any time: that needs no word.
void report_skipped_file(const std::filesystem::path& path, const base::Error& why);

}  // namespace pavaro::calendar::vdir
