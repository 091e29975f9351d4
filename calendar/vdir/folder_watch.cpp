#include "calendar/vdir/folder_watch.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "base/unique_fd.h"
#include "calendar/file_stamp.h"

namespace pavaro::calendar::vdir {
namespace {

// Every change to an entry's name, content or stamp, and the folder itself going away.
constexpr std::uint32_t watched_events = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                         IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF |
                                         IN_ONLYDIR;
constexpr std::uint32_t watch_ended = IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;

using Clock = std::chrono::steady_clock;

struct Watch {
  int descriptor = -1;
  dev_t device = 0;
  ino_t inode = 0;
  bool everything = true;
  std::set<std::string> changed;
  Clock::time_point whole_look;  // when the folder was last reported changed everywhere
};

struct Watches {
  // The inotify instance. A forked child shares its queue, so it makes its own rather than take
  // notices the process it was forked from is waiting for.
  base::UniqueFd notices;
  pid_t owner = 0;
  std::unordered_map<std::string, Watch> by_folder;  // by folder path; two may share a folder
};

Watches& watches() {
  static Watches instance;
  return instance;
}

void lose_track(Watch& watch) {
  watch.everything = true;
  watch.changed.clear();
}

void note(Watches& all, std::uint32_t mask, int descriptor, std::string_view name) {
  if ((mask & IN_Q_OVERFLOW) != 0) {
    for (auto& [key, watch] : all.by_folder) lose_track(watch);
    return;
  }
  for (auto& [key, watch] : all.by_folder) {
    if (watch.descriptor != descriptor) continue;
    if ((mask & watch_ended) != 0) {
      lose_track(watch);
      if ((mask & IN_IGNORED) != 0) watch.descriptor = -1;
      continue;
    }
    if (watch.everything || name.empty()) continue;
    watch.changed.emplace(name);
    if (watch.changed.size() > most_changed_names) lose_track(watch);
  }
}

// Sorts every notice queued so far to the folders it concerns.
void drain(Watches& all) {
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t got = read(all.notices.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno != EAGAIN) {
      for (auto& [key, watch] : all.by_folder) lose_track(watch);
    }
    if (got <= 0) return;
    for (std::size_t at = 0; at + sizeof(inotify_event) <= static_cast<std::size_t>(got);) {
      inotify_event event{};
      std::memcpy(&event, buffer + at, sizeof event);
      const char* name = buffer + at + sizeof event;
      at += sizeof event + event.len;
      note(all, event.mask, event.wd, std::string_view(name, strnlen(name, event.len)));
    }
  }
}

// Stops a watch that no other folder path shares.
void unwatch(Watches& all, const std::string& key, int descriptor) {
  for (const auto& [other, watch] : all.by_folder) {
    if (other != key && watch.descriptor == descriptor) return;
  }
  inotify_rm_watch(all.notices.get(), descriptor);
}

}  // namespace

FolderChanges take_folder_changes(const std::string& key, int folder, const struct stat& status) {
  Watches& all = watches();
  const pid_t process = getpid();
  if (all.notices && all.owner != process) {
    all.notices.reset();
    all.by_folder.clear();
  }
  if (!all.notices) {
    all.notices.reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!all.notices) return {};
    all.owner = process;
  }
  drain(all);
  Watch& watch = all.by_folder[key];
  if (watch.descriptor >= 0 && watch.device == status.st_dev && watch.inode == status.st_ino) {
    const Clock::time_point now = Clock::now();
    if (now - watch.whole_look >= whole_look_interval) lose_track(watch);
    if (watch.everything) watch.whole_look = now;
    FolderChanges changes{true, watch.everything, std::move(watch.changed)};
    watch.changed.clear();
    watch.everything = false;
    return changes;
  }
  // Not watched yet, or the path now names another folder (the collection was replaced).
  if (watch.descriptor >= 0) unwatch(all, key, watch.descriptor);
  // The opened folder itself, whatever its path names by now.
  const std::string opened = "/proc/self/fd/" + std::to_string(folder);
  const int descriptor = on_local_file_system(folder)
                             ? inotify_add_watch(all.notices.get(), opened.c_str(), watched_events)
                             : -1;
  if (descriptor < 0) {
    all.by_folder.erase(key);
    return {};
  }
  watch = Watch{descriptor, status.st_dev, status.st_ino, false, {}, Clock::now()};
  return FolderChanges{true, true, {}};
}

}  // namespace pavaro::calendar::vdir
