// A listing of a watched folder must give exactly what reading the folder and looking at each
// file afresh gives, right after any change another program makes: the watch may only spare
// the looking, never change the answer.
#include "calendar/vdir/folder_watch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "calendar/file_stamp.h"
#include "calendar/vdir/item_cache.h"
#include "tests/unit/calendar/vdir/vdir_fixture.h"

namespace pavaro::calendar::vdir::testing {
namespace {

using Listed = std::vector<std::pair<std::string, FileStamp>>;

// The folder as it stands: item file names in order, each regular file with its stamp.
Listed truth(const std::filesystem::path& folder) {
  Listed files;
  std::error_code error;
  // With an error code a missing folder gives an empty walk instead of an exception. An absent
  // folder must thus list as no files at all.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    struct stat status {};
    // lstat looks at the entry itself, so a symbolic link is left out even when it points to a
    // regular file. A file that vanishes between the walk and the look is passed over.
    if (!item_file_name(name) || lstat(entry.path().c_str(), &status) != 0 ||
        !S_ISREG(status.st_mode)) {
      continue;
    }
    files.emplace_back(name, stamp_of(status));
  }
  // A directory walk has no set order, while the comparison with the listing is element by
  // element.
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return files;
}

// Brings the listing under test into the same shape as truth(), in the order it was given. A wrong
// order therefore fails the comparison too.
Listed listed(const std::filesystem::path& folder) {
  Listed files;
  for (const ListedFile& file : list_item_files(folder).files) {
    files.emplace_back(*file.name, file.stamp);
  }
  return files;
}

// Moves the modification time to 2100-01-01 and leaves the content and access time alone. A failed
// ASSERT here leaves just this helper, so callers check HasFatalFailure().
void touch_ahead(const std::filesystem::path& path) {
  const timespec times[2] = {{0, UTIME_OMIT}, {4102444800, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Same size and the same modification time: only the change time tells.
void overwrite_in_place_keeping_time(const std::filesystem::path& path, const std::string& text) {
  // The times must be taken before the write, which would otherwise replace the modification time
  // to be put back.
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  // Without O_TRUNC the file keeps its inode and its length, provided the text is exactly as long
  // as the old content, as with "aaaa" and "zzzz".
  const int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
  close(fd);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  // Putting the times back itself advances the change time, which a program cannot set through
  // this call. That leaves a difference for the stamp to show.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// One step of a test: the name goes into failure messages, and make receives the watched folder or
// root to act on.
struct Change {
  const char* name;
  std::function<void(const std::filesystem::path& folder)> make;
};

// The steps run in order on one folder and build on each other: b.ics must exist before it is
// removed, and a.ics becomes c.ics before that turns into a link. Moving or dropping a step can
// break later ones.
TEST_F(VdirTest, AWatchedFolderListsAsAFreshLookWouldRightAfterEachChange) {
  const std::filesystem::path folder = root() / "watched";
  const std::filesystem::path elsewhere = folder_.path() / "elsewhere";
  write_text(elsewhere / "e.ics", "elsewhere");
  const std::vector<Change> changes = {
      {"new file", [](const auto& f) { write_text(f / "b.ics", "b"); }},
      {"appended in place", [](const auto& f) { write_text(f / "a.ics", "aaaa"); }},
      {"same size, time put back",
       [](const auto& f) { overwrite_in_place_keeping_time(f / "a.ics", "zzzz"); }},
      {"times changed only", [](const auto& f) { touch_ahead(f / "a.ics"); }},
      {"permissions changed only",
       [](const auto& f) {
         // Size, content and modification time stay the same. The read-only mode does not hinder
         // the next step, because renaming over a file needs write access to the folder, not to
         // the file.
         std::filesystem::permissions(f / "a.ics", std::filesystem::perms::owner_read);
       }},
      {"replaced by rename",
       [](const auto& f) {
         write_text(f / ".a.ics.tmp", "new a");
         // The name stays but now belongs to another inode, so anything remembered about the old
         // a.ics no longer holds.
         std::filesystem::rename(f / ".a.ics.tmp", f / "a.ics");
       }},
      {"renamed", [](const auto& f) { std::filesystem::rename(f / "a.ics", f / "c.ics"); }},
      {"removed", [](const auto& f) { std::filesystem::remove(f / "b.ics"); }},
      {"replaced by a symbolic link",
       [](const auto& f) {
         std::filesystem::remove(f / "c.ics");
         // The target d.ics does not exist, so the link dangles. It must be left out of the
         // listing although its name is that of an item.
         std::filesystem::create_symlink("d.ics", f / "c.ics");
       }},
      {"a folder named as an item",
       [](const auto& f) { std::filesystem::create_directory(f / "f.ics"); }},
      {"hidden and other files",
       [](const auto& f) { write_text(f / ".h.ics", "h"), write_text(f / "x.txt", "x"); }},
      {"the link replaced by a file",
       [](const auto& f) {
         // The link goes first so that c.ics itself becomes a regular file, instead of the write
         // passing through the link to d.ics.
         std::filesystem::remove(f / "c.ics");
         write_text(f / "c.ics", "c again");
       }},
      {"more changes than are kept one by one",
       [](const auto& f) {
         // The loop includes the limit, so it makes most_changed_names + 1 files, one more than
         // can be kept by name.
         for (std::size_t i = 0; i <= most_changed_names; ++i)
           write_text(f / ("m" + std::to_string(i) + ".ics"), "m");
       }},
      {"the folder replaced by another",
       [&](const auto& f) {
         // A renamed folder keeps its inode, so a watch tied to the inode would follow it to
         // "old". The path must list the new folder, and the next step's file in "old" must not
         // appear.
         std::filesystem::rename(f, folder_.path() / "old");
         write_text(f / "new.ics", "new folder");
       }},
      {"a change in the folder it replaced",
       [&](const auto&) { write_text(folder_.path() / "old" / "gone.ics", "not listed"); }},
      {"the folder replaced by a link to another",
       [&](const auto& f) {
         // From here on the path is a link, so the later removal takes away the link alone and
         // leaves the folder elsewhere in place.
         std::filesystem::remove_all(f);
         std::filesystem::create_directory_symlink(elsewhere, f);
       }},
      {"a change in the linked folder", [&](const auto&) { write_text(elsewhere / "g.ics", "g"); }},
      {"the folder removed", [](const auto& f) { std::filesystem::remove(f); }},
      {"the folder made again", [](const auto& f) { write_text(f / "a.ics", "a"); }},
  };
  write_text(folder / "a.ics", "a");
  // The first listing comes before any change, so that the later ones have an earlier look to
  // build on.
  EXPECT_EQ(listed(folder), truth(folder));
  for (const Change& change : changes) {
    change.make(folder);
    // Stops at the step that failed. Without this check an ASSERT failing inside a helper would
    // let the loop go on with a folder in the wrong state.
    ASSERT_FALSE(HasFatalFailure()) << change.name;
    EXPECT_EQ(listed(folder), truth(folder)) << "after: " << change.name;
    // Nothing changed since the listing above, so this one tests an answer given after the change
    // has already been taken in.
    EXPECT_EQ(listed(folder), truth(folder)) << "again after: " << change.name;
  }
}

// The collections of a root as a fresh look finds them: its folders, and its links to folders,
// whose names do not start with a dot.
std::vector<std::string> collections_now(const std::filesystem::path& root) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
    const std::string name = entry.path().filename().string();
    // is_directory follows links, so a link to a folder counts while a link to a file or to
    // nothing does not. The error code turns a failed look into false instead of an exception.
    if (name.front() != '.' && std::filesystem::is_directory(entry.path(), error)) {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Some steps change what a root entry means without touching the root: removing the folder behind
// "linked" must drop that name, and making it again must bring it back. As above, the steps depend
// on their order.
TEST_F(VdirTest, AWatchedRootListsItsCollectionsAsAFreshLookWouldRightAfterEachChange) {
  const std::filesystem::path elsewhere = folder_.path() / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  write_text(folder_.path() / "file", "not a folder");
  const std::vector<Change> changes = {
      {"new collection", [](const auto& r) { std::filesystem::create_directory(r / "b"); }},
      {"hidden folder and a file",
       [](const auto& r) {
         std::filesystem::create_directory(r / ".hidden");
         write_text(r / "notes", "n");
       }},
      {"renamed", [](const auto& r) { std::filesystem::rename(r / "b", r / "c"); }},
      {"link to a folder elsewhere",
       [&](const auto& r) { std::filesystem::create_directory_symlink(elsewhere, r / "linked"); }},
      {"the linked folder removed", [&](const auto&) { std::filesystem::remove(elsewhere); }},
      {"the linked folder back",
       [&](const auto&) { std::filesystem::create_directory(elsewhere); }},
      {"link to a file",
       [&](const auto& r) { std::filesystem::create_symlink(folder_.path() / "file", r / "f"); }},
      {"collection replaced by a file",
       [](const auto& r) {
         // The name c is still there afterwards but is no longer a collection, so comparing names
         // alone would not reveal the change.
         std::filesystem::remove(r / "c");
         write_text(r / "c", "c");
       }},
      {"removed", [](const auto& r) { std::filesystem::remove(r / "a"); }},
  };
  std::filesystem::create_directories(root() / "a");
  EXPECT_EQ(collection_names(root()), collections_now(root()));
  for (const Change& change : changes) {
    change.make(root());
    EXPECT_EQ(collection_names(root()), collections_now(root())) << "after: " << change.name;
    EXPECT_EQ(collection_names(root()), collections_now(root())) << "again after: " << change.name;
  }
}

// A change through a hard link in another folder gives notice only there: it shows at the next
// whole look.
TEST_F(VdirTest, AChangeThroughAnotherPathShowsWithinTheWholeLookInterval) {
  const std::filesystem::path folder = root() / "watched";
  write_text(folder / "a.ics", "aaaa");
  write_text(folder / "b.ics", "b");
  EXPECT_EQ(listed(folder), truth(folder));
  // Both names now lead to one inode, and the second lies outside the watched folder. The write
  // below goes through that second name.
  std::filesystem::create_hard_link(folder / "a.ics", folder_.path() / "a.ics");
  overwrite_in_place_keeping_time(folder_.path() / "a.ics", "zzzz");
  ASSERT_FALSE(HasFatalFailure());
  // The extra 100 milliseconds make sure the interval has passed. A listing before then may still
  // give the old stamp of a.ics.
  std::this_thread::sleep_for(whole_look_interval + std::chrono::milliseconds(100));
  EXPECT_EQ(listed(folder), truth(folder));
}

// Two paths to one folder (a collection and a link to it) each see every change.
TEST_F(VdirTest, TwoPathsToOneWatchedFolderEachSeeEveryChange) {
  const std::filesystem::path folder = root() / "one";
  const std::filesystem::path link = root() / "two";
  write_text(folder / "a.ics", "a");
  std::filesystem::create_directory_symlink(folder, link);
  EXPECT_EQ(listed(folder), truth(folder));
  // Both paths are listed before any change, so each has its own earlier state that can go stale.
  EXPECT_EQ(listed(link), truth(link));
  write_text(folder / "b.ics", "b");
  EXPECT_EQ(listed(folder), truth(folder));
  std::filesystem::remove(folder / "a.ics");
  // This is the link's first listing since b.ics was added, and the other path has already taken
  // in that change. The link must still show both b.ics and the removal of a.ics, so notice used
  // up by one path may not be lost to the other.
  EXPECT_EQ(listed(link), truth(link));
  EXPECT_EQ(listed(folder), truth(folder));
  EXPECT_EQ(listed(link), truth(link));
}

}  // namespace
}  // namespace pavaro::calendar::vdir::testing
