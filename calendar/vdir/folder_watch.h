// Which names of a folder changed since this process last looked at it, from the kernel's
// notices (inotify), so that a listing looks again only at the files that changed instead of
// at every file on every call.
//
// A notice is queued by the call that changes the folder, before that call returns, so a look
// that begins after a change has finished always learns of it. Folders are only watched on
// local file systems, where every change passes through this kernel; a folder elsewhere (on a
// network or FUSE file system), or one that cannot be watched (the user's watch limit is
// reached), is reported unwatched and must be looked at whole each time.
//
// A change made to a file through another path (a hard link to it in another folder) gives
// notice only in that other folder, and one made through a shared memory mapping gives none. So
// a watched folder is also looked at whole every `whole_look_interval`: such a change shows
// within that time, every other change at once.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <set>
#include <string>

namespace pavaro::calendar::vdir {

struct FolderChanges {
  bool watched = false;         // false: nothing is known; look at the whole folder
  bool everything = true;       // watched from now on, but what changed before is not known
  std::set<std::string> names;  // else the names whose entries may have changed, in order
};

// The changes noticed in a folder since the previous call for it (the first call for a
// folder starts watching it and reports everything). `folder` is the folder opened for
// reading and `status` its fstat. Not thread-safe: its caller keeps listings in step.
FolderChanges take_folder_changes(const std::string& key, int folder, const struct stat& status);

constexpr std::chrono::seconds whole_look_interval{2};

// The most names kept as changed for one folder; past it the folder is looked at whole.
constexpr std::size_t most_changed_names = 4096;

}  // namespace pavaro::calendar::vdir
