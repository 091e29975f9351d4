// Reading the collections of a store root. Parsed files are kept per process and checked
// against the file on every call (device, inode, size, change times; files changed within the
// last moments are compared by content), so changes by other processes are always seen.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calendar/vdir/item_file.h"

namespace pavaro::calendar::vdir {

struct StoredItem {
  std::string collection;  // the collection's folder name
  std::string name;        // the file's name within it
  std::string identifier;  // the item's identifier, made once
  std::shared_ptr<const ParsedItem> item;
};
using StoredItemPtr = std::shared_ptr<const StoredItem>;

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

}  // namespace pavaro::calendar::vdir
