// Files that survive a crash: a write is a temporary file in the same folder, flushed, renamed
// over the target and the folder flushed, so a reader sees the old text or the new, never a
// part. A failure is an error whose code is the errno value and whose text describes it.
//
// What these functions make is private to the user: new files 0600, new folders 0700, whatever
// the umask. A file that is replaced keeps the permissions it had. Files are named relative to
// a folder opened once, and the last part of a name is never followed when it is a symbolic
// link: a link is replaced or removed itself, never written through.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "base/unique_fd.h"
#include "calendar/file_stamp.h"

namespace pavaro::calendar {

// Asked just before a replacement or removal takes effect; false leaves the file as it is and
// the call fails with ECANCELED. Nothing can stop another program from changing the file between
// this answer and the rename or unlink that follows it.
using StillCurrent = std::function<bool()>;

// Replaces (or makes) `name` in the open folder `folder`.
base::Result<base::Done> write_file_durably(int folder, const std::string& name,
                                            std::string_view content);
base::Result<base::Done> write_file_durably(const std::filesystem::path& folder,
                                            const std::string& name, std::string_view content);
// The same for a file that must not exist yet: EEXIST, and nothing written, when it does.
base::Result<base::Done> create_file_durably(int folder, const std::string& name,
                                             std::string_view content);

// A replacement or removal in place, as far as readers can tell, but not flushed yet: it
// survives a crash only once flush_folder has returned. For a writer that holds a lock for the
// change and lets it go before waiting for the disk.
base::Result<base::Done> replace_file_before_flush(int folder, const std::string& name,
                                                   std::string_view content,
                                                   const StillCurrent& still_current);
base::Result<base::Done> remove_file_before_flush(int folder, const std::string& name,
                                                  const StillCurrent& still_current);
base::Result<base::Done> flush_folder(int folder);

// Makes the folder and any missing folders above it, each 0700; folders that exist are left as
// they are. ENOTDIR when the path exists and is not a folder.
base::Result<base::Done> make_private_folders(const std::filesystem::path& folder);

// Files read from the user's folders are at most this long (EFBIG beyond).
inline constexpr std::size_t largest_file_read = std::size_t{16} * 1024 * 1024;

// The whole of a regular file, or an error whose code is the errno value: ELOOP for a symbolic
// link, EINVAL for anything that is not a regular file (a pipe or a device is never waited on),
// EFBIG for a file longer than largest_file_read. `stamp`, when given, gets the version that was
// read; `kept_open`, when given, the descriptor it was read through.
base::Result<std::string> read_whole_file(const std::filesystem::path& path);
base::Result<std::string> read_file_at(int folder, const std::string& name,
                                       FileStamp* stamp = nullptr,
                                       base::UniqueFd* kept_open = nullptr);

// The name of the lock file each collection folder holds.
inline constexpr const char* lock_file_name = ".pavaro.lock";

}  // namespace pavaro::calendar
