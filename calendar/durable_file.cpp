/*
 * Writes, creates, removes and reads files relative to an open folder descriptor. The inner
 * helpers return 0 or an errno value, and done_unless turns that number into the public result. A
 * write goes through write_unflushed: temporary file, content, permissions, fsync, last check,
 * rename. write_durably adds the folder flush, while the before_flush functions leave it to a
 * later flush_folder by the caller. Reading has its own path, which checks the opened descriptor
 * rather than the name.
 */
#include "calendar/durable_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

namespace pavaro::calendar {
namespace {

base::Error system_error(int code) {
  return base::Error{std::strerror(code), code};
}

base::Result<base::Done> done_unless(int code) {
  if (code == 0) return base::Done{};
  return system_error(code);
}

// Returns 0 or the errno value. A write may take only part of the content, so the loop drops what
// was taken and offers the rest; an interrupted call is tried again. Empty content writes nothing
// and succeeds.
int write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// A new, empty file 0600 beside `name`, with a hidden name and a random ending that readers of
// the folder pass by.
base::UniqueFd make_temporary(int folder, const std::string& name, std::string& temporary) {
  // There are 62 letters and the remainder picks one: a random byte of 200 gives 200 % 62 = 14,
  // the letter "o".
  constexpr std::string_view letters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::array<unsigned char, 8> random{};
    if (getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
      return base::UniqueFd();
    }
    temporary = "." + name + ".";
    for (const unsigned char byte : random) temporary += letters[byte % letters.size()];
    // O_EXCL makes the name ours alone: an existing file or link gives EEXIST instead of being
    // opened, and the next attempt draws another name. Any other failure ends the search at once.
    base::UniqueFd fd(openat(folder, temporary.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd || errno != EEXIST) return fd;
  }
  // After 100 taken names errno is still EEXIST, which the caller reports.
  return base::UniqueFd();
}

// Gives the replacement of `name` the permissions of the file it replaces, or 0600 when there
// is none. When the file's group cannot be kept, the group's permissions are dropped rather
// than handed to another group.
int take_permissions(int folder, const std::string& name, int fd) {
  mode_t mode = 0600;
  struct stat target {};
  // Only a regular file hands on its permissions. A symbolic link at the name is not followed, so
  // its replacement gets 0600 whatever the link points to.
  if (fstatat(folder, name.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(target.st_mode)) {
    mode = target.st_mode & 0777;
    struct stat own {};
    if (fstat(fd, &own) != 0) return errno;
    // The owner is left alone (-1) and only the group is changed. If that fails for a target of
    // 0664, the mode becomes 0604. The group must be settled before fchmod, because the mode
    // depends on the outcome.
    if (own.st_gid != target.st_gid && fchown(fd, static_cast<uid_t>(-1), target.st_gid) != 0) {
      mode &= ~static_cast<mode_t>(070);
    }
  }
  return fchmod(fd, mode) == 0 ? 0 : errno;
}

enum class Replace : std::uint8_t { allowed, refused };

// Writes and renames; the folder is not flushed yet.
int write_unflushed(int folder, const std::string& name, std::string_view content, Replace replace,
                    const StillCurrent& still_current) {
  std::string temporary;
  const base::UniqueFd fd = make_temporary(folder, name, temporary);
  // make_temporary reports failure through errno, so nothing may come between the two that could
  // change it. No temporary file exists yet, so there is nothing to remove.
  if (!fd) return errno;
  int error = write_all(fd.get(), content);
  if (error == 0) {
    // Both branches set the mode explicitly, since the umask may have taken bits away when the
    // file was made. A file that must be new has no predecessor to take permissions from.
    error = replace == Replace::allowed ? take_permissions(folder, name, fd.get())
                                        : (fchmod(fd.get(), 0600) == 0 ? 0 : errno);
  }
  // The content must reach the disk before the rename; otherwise a crash could leave the name
  // pointing at a file whose text was never stored.
  if (error == 0 && fsync(fd.get()) != 0) error = errno;
  // Asked after the slow fsync, so that as little time as possible lies between the answer and the
  // rename.
  if (error == 0 && still_current && !still_current()) error = ECANCELED;
  if (error == 0) {
    // rename replaces a symbolic link at `name` itself; nothing is written through it.
    const int moved =
        replace == Replace::allowed
            ? renameat(folder, temporary.c_str(), folder, name.c_str())
            : renameat2(folder, temporary.c_str(), folder, name.c_str(), RENAME_NOREPLACE);
    if (moved != 0) error = errno;
  }
  // Every failure after the temporary file was made ends here, so it does not stay behind in the
  // folder. After a successful rename its name no longer exists.
  if (error != 0) unlinkat(folder, temporary.c_str(), 0);
  return error;
}

int flush(int folder) {
  return fsync(folder) == 0 ? 0 : errno;
}

// Passes no check, so the rename is unconditional. An error from the flush comes after the rename:
// readers already see the new content, but it may not survive a crash.
int write_durably(int folder, const std::string& name, std::string_view content, Replace replace) {
  const int error = write_unflushed(folder, name, content, replace, {});
  return error != 0 ? error : flush(folder);
}

int make_folders(const std::filesystem::path& folder) {
  struct stat made {};
  if (stat(folder.c_str(), &made) == 0 && S_ISDIR(made.st_mode)) return 0;  // nearly always
  std::filesystem::path prefix;
  // Builds the path part by part from the top: for /a/b/c it looks at /, /a, /a/b and /a/b/c, and
  // makes those that are missing.
  for (const std::filesystem::path& part : folder) {
    prefix /= part;
    struct stat status {};
    if (stat(prefix.c_str(), &status) == 0) continue;
    // EEXIST means that another process made the folder between the stat and the mkdir, which is
    // as good as making it here.
    if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  }
  // A part that exists was passed over without asking what it is, so the kind of the last one is
  // checked here.
  struct stat status {};
  if (stat(folder.c_str(), &status) != 0) return errno;
  return S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
}

}  // namespace

base::Result<base::Done> write_file_durably(int folder, const std::string& name,
                                            std::string_view content) {
  return done_unless(write_durably(folder, name, content, Replace::allowed));
}

base::Result<base::Done> write_file_durably(const std::filesystem::path& folder,
                                            const std::string& name, std::string_view content) {
  // The folder is opened once, and the same descriptor serves the temporary file, the rename and
  // the flush, even if the path is renamed meanwhile.
  const base::UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return system_error(errno);
  return write_file_durably(fd.get(), name, content);
}

base::Result<base::Done> create_file_durably(int folder, const std::string& name,
                                             std::string_view content) {
  return done_unless(write_durably(folder, name, content, Replace::refused));
}

base::Result<base::Done> replace_file_before_flush(int folder, const std::string& name,
                                                   std::string_view content,
                                                   const StillCurrent& still_current) {
  return done_unless(write_unflushed(folder, name, content, Replace::allowed, still_current));
}

base::Result<base::Done> remove_file_before_flush(int folder, const std::string& name,
                                                  const StillCurrent& still_current) {
  if (still_current && !still_current()) return system_error(ECANCELED);
  return done_unless(unlinkat(folder, name.c_str(), 0) == 0 ? 0 : errno);
}

base::Result<base::Done> flush_folder(int folder) {
  return done_unless(flush(folder));
}

base::Result<base::Done> make_private_folders(const std::filesystem::path& folder) {
  return done_unless(make_folders(folder));
}

base::Result<std::string> read_file_at(int folder, const std::string& name, FileStamp* stamp,
                                       base::UniqueFd* kept_open) {
  // Not blocking: a pipe put in place of a file must not hold the reader forever.
  base::UniqueFd fd(openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) return system_error(errno);
  struct stat status {};
  // Asking the descriptor rather than the name means the checks describe the very file that is
  // read below, even when the name is replaced in between.
  if (fstat(fd.get(), &status) != 0) return system_error(errno);
  if (!S_ISREG(status.st_mode)) return system_error(EINVAL);
  if (status.st_size < 0 || static_cast<std::size_t>(status.st_size) > largest_file_read) {
    return system_error(EFBIG);
  }
  // Taken before the first read, so a change during reading leaves the stamp describing the
  // earlier version. It is set even when a later read fails.
  if (stamp != nullptr) *stamp = stamp_of(status);
  std::string text;
  text.reserve(static_cast<std::size_t>(status.st_size));
  char buffer[16384];
  for (;;) {
    const ssize_t got = read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return system_error(errno);
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    if (text.size() > largest_file_read) return system_error(EFBIG);  // it grew while being read
  }
  // Handed over only on success; on every error path the descriptor is closed and the caller's is
  // left as it was.
  if (kept_open != nullptr) *kept_open = std::move(fd);
  return text;
}

base::Result<std::string> read_whole_file(const std::filesystem::path& path) {
  // With AT_FDCWD a relative path starts at the working directory, and an absolute path ignores
  // it.
  return read_file_at(AT_FDCWD, path.string());
}

}  // namespace pavaro::calendar
