// A collection's listing index kept between processes, in the user's cache:
// <cache home>/pavaro/listing/<hash of the collection's path>.index, folders 0700, files 0600.
//
// The cache is only ever a shortcut. A file that is missing, unreadable, of another version or
// another collection, truncated, corrupt or malformed is ignored as if there were none, and a
// cache that cannot be written is left as it is: neither ever fails a listing. Neither the
// folders nor the file are followed when they are symbolic links, and folders that are not the
// user's own, or that others may write, are not used.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "calendar/vdir/listing_index.h"

namespace pavaro::calendar::vdir {

// An index file is at most this long; a longer one is neither read nor written.
inline constexpr std::size_t largest_index_file = std::size_t{64} * 1024 * 1024;

// The whole file text of an index for the collection at `folder` (its path as the store names
// it), and back: none unless the text is exactly such a file, of this version.
std::string index_file_text(const CollectionIndex& index, std::string_view folder);
std::optional<CollectionIndex> index_from_file_text(std::string text, std::string_view folder);

// The index file's path (for tests and tools).
std::filesystem::path index_file_path(const std::filesystem::path& cache_home,
                                      const std::filesystem::path& folder);

// The kept index of the collection at `folder`, or none.
std::optional<CollectionIndex> load_index(const std::filesystem::path& cache_home,
                                          const std::filesystem::path& folder);
// Keeps the index, durably (a temporary file, flushed, renamed over the old one); quietly does
// nothing when that cannot be done.
void store_index(const std::filesystem::path& cache_home, const std::filesystem::path& folder,
                 const CollectionIndex& index);

}  // namespace pavaro::calendar::vdir
