// Listings read through the listing index must answer exactly as parsing every file afresh:
// the reply of `events` and `reminders` is compared byte for byte with that of a store that
// keeps no index, across changes that an index keyed on file stamps could miss, and with an
// index file that is damaged, hostile, or cannot be kept.
#include "calendar/vdir/listing_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "calendar/vdir/listing.h"
#include "calendar/vdir/listing_index_file.h"
#include "desktop/src/bridge/bridge.h"
#include "tests/unit/calendar/vdir/vdir_fixture.h"

namespace pavaro::calendar::vdir::testing {
namespace {

// Compares listings answered through the index with listings parsed from the files, after changes
// to the items, to the index file and to the folders that hold it. A test puts items in place,
// waits until their stamps have settled, lists once to build the index, then makes its change and
// lists again. Two things carry over from one listing to the next: the index file under the cache
// home and the index a process keeps in memory, which the fixture drops around each test. Forged
// rows prove that the index is really consulted, since equal listings alone could not.
constexpr const char* all_events = R"({"from":0,"to":4102444800000})";

// Builds only the component, with bare line feeds. The day is given as in 20250301, and the event
// then runs from 10:00 to 11:00 UTC. Titles of equal length give texts of equal length, which the
// same-size changes rely on.
std::string event_body(const std::string& uid, const std::string& title, const std::string& day) {
  return "BEGIN:VEVENT\nUID:" + uid + "\nSUMMARY:" + title + "\nLOCATION:Room " + uid +
         "\nDTSTART:" + day + "T100000Z\nDTEND:" + day + "T110000Z\nEND:VEVENT";
}

std::string reminder_body(const std::string& uid, const std::string& title) {
  return "BEGIN:VTODO\nUID:" + uid + "\nSUMMARY:" + title +
         "\nCREATED:20250101T080000Z\nSTATUS:NEEDS-ACTION\nEND:VTODO";
}

// Files older than this have stamps that a later change cannot leave as they are, on any file
// system.
void wait_until_settled() {
  // Just over the two seconds that the coarse window for file stamps spans. A shorter wait could
  // leave rows racy, so their files would be read again and the stamps would go untested.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
}

// Moves a file's modification time an hour ahead, as a clock set wrong would: its stamp cannot be
// trusted while that time has not passed.
void date_ahead(const std::filesystem::path& path) {
  // UTIME_OMIT leaves the access time alone. An hour outlasts any wait in these tests, so the file
  // stays racy until its time is set back. The flag makes the call act on a link itself and not on
  // its target.
  const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 3600, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Writes new text into the same file (same inode) and puts its modification time back.
void rewrite_in_place_keeping_time(const std::filesystem::path& path, const std::string& text) {
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  write_text(path, text);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Gives each test a cache home beside its items and two ways to list them: with no index, which is
// the reference, and through the index in the ways a short-lived and a long-running process use
// it.
class ListingIndexTest : public VdirTest {
 protected:
  std::filesystem::path cache_home() const { return folder_.path() / "cache"; }

  // Every call opens a new store, so nothing is carried over inside a store object. Root and cache
  // are captured by value, which keeps the opener independent of the caller's objects.
  std::string reply(const ListingCache& cache, std::string_view op, std::string_view arg) const {
    bridge::BridgeSettings settings;
    settings.open_store = [root = root(), cache]() -> std::unique_ptr<Store> {
      return std::make_unique<VdirStore>(root, nullptr, VdirDefaults{}, StoreFolders::made, cache);
    };
    const bridge::Reply answer = bridge::dispatch(op, arg, settings);
    EXPECT_TRUE(answer.ok) << answer.text;
    return answer.text;
  }

  // Both listings, as a store that keeps no index gives them.
  std::string fresh_listing() const {
    const ListingCache none{std::nullopt, false};
    return reply(none, "events", all_events) + "\n" + reply(none, "reminders", "{}");
  }

  // Both listings through the index: as a new process gives them (the index file alone), and
  // as a running one does (the index it keeps in memory, then the file).
  void expect_same_as_fresh(const std::string& when) const {
    // The reference is taken first and without a cache, so it can neither use nor alter the index
    // under test.
    const std::string expected = fresh_listing();
    const ListingCache one_call{cache_home(), false};
    const ListingCache running{cache_home(), true};
    // The order matters: the first pass has to work from whatever file the test left, the second
    // brings in the index kept in memory, and the third shows that the file is still good after
    // the running process has used it.
    for (const ListingCache& cache : {one_call, running, one_call}) {
      EXPECT_EQ(reply(cache, "events", all_events) + "\n" + reply(cache, "reminders", "{}"),
                expected)
          << when << (cache.keep_in_memory ? " (kept in memory)" : " (from the file)");
    }
  }

  // Kept indexes belong to the process and not to a store, so without this an index from an
  // earlier test could answer here and hide a fault in the file.
  void SetUp() override { forget_kept_indexes(); }
  void TearDown() override { forget_kept_indexes(); }
};

// One change made by another program to one collection of its own.
struct Change {
  const char* name;
  // Receives the collection's folder and not the file, since some changes rename the item, add
  // another or remove the whole folder.
  std::function<void(const std::filesystem::path& collection)> make;
};

// Gives each change a collection of its own, so that all of them can be made together and share
// the two slow waits. The listing is compared three times: before the changes, at once after them,
// and when the stamps have settled.
TEST_F(ListingIndexTest, EveryChangeToTheFilesShowsAsAFreshParseWouldShowIt) {
  const auto event = [](const std::string& uid, const std::string& title) {
    return calendar_text(event_body(uid, title, "20250301"));
  };
  const std::vector<Change> changes = {
      {"edit in place, same size, time put back",
       [&](const auto& c) { rewrite_in_place_keeping_time(c / "a.ics", event("a", "Bbbb")); }},
      {"same-size rewrite by rename",
       [&](const auto& c) {
         // The new text is written under another name and moved over the old one, as programs that
         // save atomically do. The name and size stay, but the inode is a different one.
         write_text(c / ".new", event("a", "Cccc"));
         std::filesystem::rename(c / ".new", c / "a.ics");
       }},
      {"rename", [](const auto& c) { std::filesystem::rename(c / "a.ics", c / "z.ics"); }},
      {"deletion", [](const auto& c) { std::filesystem::remove(c / "a.ics"); }},
      {"new file", [&](const auto& c) { write_text(c / "b.ics", event("b", "Added")); }},
      {"event becomes a reminder, same size and time",
       [&](const auto& c) {
         const std::string before = event("a", "Aaaa");
         std::string after = calendar_text(reminder_body("a", "Todo"));
         after.insert(after.find("Todo") + 4, before.size() - after.size(), 'x');
         ASSERT_EQ(after.size(), before.size());
         rewrite_in_place_keeping_time(c / "a.ics", after);
       }},
      {"event becomes a series",
       [&](const auto& c) {
         std::string text = calendar_text(event_body("a", "Weekly", "20250301"));
         // The one event becomes three, on 1, 8 and 15 March, so a single stored start and end no
         // longer describes the file.
         text.insert(text.find("END:VEVENT"), "RRULE:FREQ=WEEKLY;COUNT=3\r\n");
         write_text(c / "a.ics", text);
       }},
      {"file replaced by a link to another item",
       [&](const auto& c) {
         write_text(c / "other.txt", event("a", "Linked"));
         std::filesystem::remove(c / "a.ics");
         std::filesystem::create_symlink(c / "other.txt", c / "a.ics");
       }},
      {"file no longer iCalendar",
       [](const auto& c) { rewrite_in_place_keeping_time(c / "a.ics", "not a calendar file"); }},
      {"collection removed", [](const auto& c) { std::filesystem::remove_all(c); }},
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const std::string collection = "c" + std::to_string(i);
    put(collection, "a.ics", event_body("a", "Aaaa", "20250301"));
    put(collection, "r.ics", reminder_body("r" + std::to_string(i), "Open"));
  }
  wait_until_settled();
  expect_same_as_fresh("before any change");
  // Without this check the test could pass with no index at all, since each comparison would then
  // set one fresh parse against another.
  ASSERT_TRUE(std::filesystem::exists(index_file_path(cache_home(), root() / "c0")));

  for (std::size_t i = 0; i < changes.size(); ++i)
    changes[i].make(root() / ("c" + std::to_string(i)));
  expect_same_as_fresh("right after the changes");  // racy: the files are read again
  wait_until_settled();
  expect_same_as_fresh("once the changes have settled");  // only the stamps tell
}

// One file is dated an hour ahead and so stays racy through the wait, while its neighbour settles.
// The index must store both rows but mark the first, and drop the mark once the file has an
// ordinary time again.
TEST_F(ListingIndexTest, ARowMadeWhileItsFileWasRacyIsNeverTrusted) {
  put("calendar", "a.ics", event_body("a", "Fresh", "20250301"));
  date_ahead(root() / "calendar" / "a.ics");
  put("calendar", "b.ics", event_body("b", "Settled", "20250301"));
  wait_until_settled();
  expect_same_as_fresh("one file dated ahead");
  const auto racy = load_index(cache_home(), root() / "calendar");
  ASSERT_TRUE(racy);
  ASSERT_EQ(racy->size(), 2U);
  // Rows are kept in order of file name, so row 0 is a.ics and row 1 is b.ics.
  EXPECT_TRUE(racy->row(0).racy);
  EXPECT_FALSE(racy->row(1).racy);
  const timespec now[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
  ASSERT_EQ(utimensat(AT_FDCWD, (root() / "calendar" / "a.ics").c_str(), now, 0), 0);
  wait_until_settled();
  expect_same_as_fresh("settled");
  const auto settled = load_index(cache_home(), root() / "calendar");
  ASSERT_TRUE(settled);
  ASSERT_EQ(settled->size(), 2U);
  EXPECT_FALSE(settled->row(0).racy);
}

// A racy row makes its file be read again, and here there is no file left to read. The row must
// then vanish and not serve as a fallback. Dating the file ahead keeps its row racy however slowly
// the test runs.
TEST_F(ListingIndexTest, AFileRemovedWhileItsRowIsRacyLeavesTheListing) {
  put("calendar", "a.ics", event_body("a", "Settled", "20250301"));
  wait_until_settled();
  put("calendar", "b.ics", event_body("b", "Fresh", "20250301"));
  date_ahead(root() / "calendar" / "b.ics");
  expect_same_as_fresh("one row racy");
  std::filesystem::remove(root() / "calendar" / "b.ics");
  expect_same_as_fresh("its file removed");
}

// Puts an index with a row of the given title for the file as it stands, racy or not.
void forge_row(const std::filesystem::path& cache_home, const std::filesystem::path& folder,
               const std::string& title, bool racy) {
  const auto path = folder / "a.ics";
  struct stat status {};
  ASSERT_EQ(lstat(path.c_str(), &status), 0);
  IndexRow row;
  row.name = "a.ics";
  // Takes the stamp of the file as it is now, so the row looks up to date and only the racy mark
  // decides whether it is believed.
  row.stamp = stamp_of(status);
  row.kind = RowKind::event;
  row.racy = racy;
  row.title = title;
  // 2025-03-01 from 10:00 to 11:00 UTC, the times event_body gives for that day, so the forged row
  // falls inside the listed range just as the real event does.
  row.start = 1740823200.0;
  row.end = 1740826800.0;
  IndexBuilder builder;
  builder.add(row);
  // The folder's path goes into the text along with the rows, which binds the index to one
  // collection.
  write_text(index_file_path(cache_home, folder),
             index_file_text(std::move(builder).finish(), folder.native()));
}

TEST_F(ListingIndexTest, RowsAnswerForTheirFilesByStampUnlessMarkedRacy) {
  put("calendar", "a.ics", event_body("a", "Real", "20250301"));
  wait_until_settled();
  expect_same_as_fresh("first listing");  // makes the cache's folders
  const ListingCache one_call{cache_home(), false};
  forge_row(cache_home(), root() / "calendar", "Forged", false);
  // The forged title stands only in the index, so seeing it in the reply proves that the file was
  // not parsed. The cache used here keeps nothing in memory, so the row has to come from the index
  // file.
  EXPECT_NE(reply(one_call, "events", all_events).find("Forged"), std::string::npos)
      << "a settled row of the same stamp is taken without reading the file";
  forge_row(cache_home(), root() / "calendar", "Forged", true);
  EXPECT_EQ(reply(one_call, "events", all_events).find("Forged"), std::string::npos);
}

TEST_F(ListingIndexTest, ADamagedOrForeignIndexIsIgnoredAndRebuilt) {
  for (int i = 0; i < 20; ++i) {
    put("calendar", "e" + std::to_string(i) + ".ics",
        event_body("e" + std::to_string(i), "Event " + std::to_string(i), "20250301"));
    put("reminders", "r" + std::to_string(i) + ".ics",
        reminder_body("r" + std::to_string(i), "Reminder"));
  }
  wait_until_settled();
  expect_same_as_fresh("first listing");
  const auto file = index_file_path(cache_home(), root() / "calendar");
  const std::string good = read_text(file);
  const std::string other = read_text(index_file_path(cache_home(), root() / "reminders"));

  std::vector<std::pair<std::string, std::string>> damaged = {
      {"empty", ""},
      {"garbage", std::string(4096, '\xff')},
      {"another collection's index", other},
      {"another version",
       [&] {
         std::string text = good;
         text[21] = static_cast<char>(text[21] + 1);
         return text;
       }()},
      {"one more byte", good + "x"},
  };
  for (std::size_t cut : {std::size_t{1}, std::size_t{30}, good.size() / 2, good.size() - 1}) {
    damaged.emplace_back("cut to " + std::to_string(cut) + " bytes", good.substr(0, cut));
  }
  // Spreads the changed bytes evenly from the first one on. With 2310 bytes the step is 100, which
  // gives 24 positions, 0 to 2300. The index must have at least 23 bytes, or the step would be 0
  // and the loop would not end.
  for (std::size_t at = 0; at < good.size(); at += good.size() / 23) {
    std::string flipped = good;
    // Exclusive or with a bit that is set always gives a different byte, so no case can leave the
    // file as it was by chance.
    flipped[at] = static_cast<char>(flipped[at] ^ 0x40);
    damaged.emplace_back("a byte changed at " + std::to_string(at), flipped);
  }
  for (const auto& [what, text] : damaged) {
    // Otherwise the running pass could answer from the index kept for the previous case and never
    // meet the damaged file.
    forget_kept_indexes();
    write_text(file, text);
    expect_same_as_fresh(what);
    // Byte equality holds only while the index depends on nothing but the items and their stamps.
    // Adding, say, the time of writing to the file would break it.
    EXPECT_EQ(read_text(file), good) << what << ": the index is written again";
  }
}

// Bodies whose rows lie about their lengths, kinds and order, under a checksum that holds.
TEST(ListingIndexBody, MalformedRowsAreRefusedWhateverTheyClaim) {
  IndexRow row;
  row.name = "a.ics";
  row.kind = RowKind::event;
  row.title = "title";
  row.location = "where";
  const std::string good = encode_row(row);
  ASSERT_TRUE(CollectionIndex::from_body(good));
  ASSERT_TRUE(CollectionIndex::from_body(""));
  IndexRow second = row;
  second.name = "b.ics";
  // A control: two rows in the right order are accepted, so the refusals of wrong order and of
  // repeated names below are not refusals of a second row as such.
  ASSERT_TRUE(CollectionIndex::from_body(good + encode_row(second)));

  // Overwrites bytes without changing the length. The offsets follow the layout that encode_row
  // writes, so a change of layout must be carried over here, or a case would damage another field
  // than the one it names.
  const auto with = [&](std::size_t at, const std::string& bytes) {
    std::string text = good;
    text.replace(at, bytes.size(), bytes);
    return text;
  };
  // Strings holding zero bytes are given an explicit length, because construction from a plain
  // literal stops at the first zero: the four bytes 10 00 00 00 would shrink to one.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"row longer than the body", with(0, std::string("\xff\xff\xff\x7f", 4))},
      {"row shorter than its fields", with(0, std::string("\x10\0\0\0", 4))},
      {"name longer than the row", with(4, std::string("\xff\xff", 2))},
      {"unknown kind", with(6, std::string("\x09", 1))},
      {"unknown flag", with(7, std::string("\x80", 1))},
      {"reminder flags on an event", with(7, std::string("\x0c", 1))},
      {"title longer than the row", with(64, std::string("\xff\xff\xff\xff", 4))},
      {"a cut row", good.substr(0, good.size() - 1)},
      {"rows out of order", encode_row(second) + good},
      {"the same name twice", good + good},
      {"trailing bytes", good + std::string(3, '\0')},
  };
  for (const auto& [what, body] : bad) {
    EXPECT_FALSE(CollectionIndex::from_body(body)) << what;
  }
  IndexRow slash = row;
  // Joined to the collection's folder, this name would lead to a file outside it.
  slash.name = "../a.ics";
  EXPECT_FALSE(CollectionIndex::from_body(encode_row(slash))) << "a name with a slash";
}

// Puts one obstacle after another in the cache's way and expects correct listings each time. Each
// part clears away the obstacle before it, so their order cannot be changed freely. The folder
// used as a link target lies outside the cache home and outlasts the clearing.
TEST_F(ListingIndexTest, ACacheThatCannotBeUsedNeverFailsAListing) {
  put("calendar", "a.ics", event_body("a", "Event", "20250301"));
  put("reminders", "r.ics", reminder_body("r", "Reminder"));
  wait_until_settled();
  const auto elsewhere = folder_.path() / "elsewhere";
  std::filesystem::create_directories(elsewhere);

  // The cache's own folder is a link: never followed, nothing written through it.
  std::filesystem::create_directories(cache_home());
  std::filesystem::create_directory_symlink(elsewhere, cache_home() / "pavaro");
  expect_same_as_fresh("the cache folder is a link");
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));

  // The index folder is another user's to write.
  std::filesystem::remove(cache_home() / "pavaro");
  std::filesystem::create_directories(cache_home() / "pavaro" / "listing");
  std::filesystem::permissions(cache_home() / "pavaro" / "listing",
                               std::filesystem::perms::others_write,
                               std::filesystem::perm_options::add);
  expect_same_as_fresh("the index folder is writable by all");
  EXPECT_TRUE(std::filesystem::is_empty(cache_home() / "pavaro" / "listing"));

  // The index file is a link.
  std::filesystem::remove_all(cache_home() / "pavaro");
  expect_same_as_fresh("first listing");
  const auto file = index_file_path(cache_home(), root() / "calendar");
  const std::string good = read_text(file);
  std::filesystem::remove(file);
  // The target holds a valid index, so nothing but the link itself can be the reason for replacing
  // the file.
  write_text(elsewhere / "index", good);
  std::filesystem::create_symlink(elsewhere / "index", file);
  expect_same_as_fresh("the index file is a link");
  EXPECT_FALSE(std::filesystem::is_symlink(file)) << "replaced, not written through";

  // No cache can be made: a file stands where its folder would be.
  std::filesystem::remove_all(cache_home());
  write_text(cache_home(), "not a folder");
  expect_same_as_fresh("the cache cannot be made");
}

// The index repeats titles and locations from the calendar, so other users must not be able to
// read it. The mask keeps the permission bits and drops the file type that st_mode also carries.
TEST_F(ListingIndexTest, FilesAndFoldersOfTheCacheArePrivate) {
  put("calendar", "a.ics", event_body("a", "Event", "20250301"));
  wait_until_settled();
  expect_same_as_fresh("first listing");
  struct stat status {};
  ASSERT_EQ(stat((cache_home() / "pavaro").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700U);
  ASSERT_EQ(stat((cache_home() / "pavaro" / "listing").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700U);
  ASSERT_EQ(stat(index_file_path(cache_home(), root() / "calendar").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600U);
}

TEST_F(ListingIndexTest, AnIndexIsWrittenOnlyWhenItChanged) {
  put("calendar", "a.ics", event_body("a", "Event", "20250301"));
  wait_until_settled();
  expect_same_as_fresh("first listing");
  const auto file = index_file_path(cache_home(), root() / "calendar");
  // The stamp stands for the version of the file, since any rewrite changes at least its change
  // time. Equal stamps therefore mean that no listing in between wrote it.
  const auto version = [&] { return stamp_of(file); };
  const auto written = version();
  ASSERT_TRUE(written);
  expect_same_as_fresh("nothing changed");
  EXPECT_EQ(version(), written);
  put("calendar", "b.ics", event_body("b", "Another", "20250302"));
  date_ahead(root() / "calendar" / "b.ics");
  expect_same_as_fresh("a file added");
  // Such a row would send the next process back to the item anyway, so writing it would save
  // nothing. It is stored once its file has settled, as the two rows at the end show.
  EXPECT_EQ(version(), written) << "a racy row alone is not worth keeping";
  const timespec now[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
  ASSERT_EQ(utimensat(AT_FDCWD, (root() / "calendar" / "b.ics").c_str(), now, 0), 0);
  wait_until_settled();
  expect_same_as_fresh("the file added has settled");
  const auto index = load_index(cache_home(), root() / "calendar");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->size(), 2U);
}

// Lists through the running cache alone at first, because expect_same_as_fresh would also run
// one-call passes, and these write the index themselves.
TEST_F(ListingIndexTest, ALongRunningProcessDoesNotWriteItsIndexOnEveryChange) {
  const ListingCache running{cache_home(), true};
  const ListingCache one_call{cache_home(), false};
  const auto file = index_file_path(cache_home(), root() / "calendar");
  put("calendar", "a.ics", event_body("a", "Event", "20250301"));
  wait_until_settled();
  reply(running, "events", all_events);
  const auto written = stamp_of(file);
  ASSERT_TRUE(written) << "the first index is written at once";
  put("calendar", "b.ics", event_body("b", "Another", "20250302"));
  // With the new file settled, its row is worth keeping, so an unchanged index can only come from
  // the pause between writes. That pause must therefore be longer than this wait.
  wait_until_settled();
  EXPECT_EQ(reply(running, "events", all_events),
            reply(ListingCache{std::nullopt, false}, "events", all_events));
  EXPECT_EQ(stamp_of(file), written) << "a change soon after the last write waits for the next";
  EXPECT_EQ(reply(one_call, "events", all_events),
            reply(ListingCache{std::nullopt, false}, "events", all_events));
  EXPECT_NE(stamp_of(file), written) << "a one-call process writes what it changed";
}

// Two children start without an index and build it at the same moment. Whichever writes last, both
// must answer correctly, and the file left behind must be whole. The many items lengthen the
// build, so that the two overlap.
TEST_F(ListingIndexTest, TwoProcessesBuildingTheIndexAtOnceLeaveAGoodOne) {
  for (int i = 0; i < 600; ++i) {
    put("calendar", "e" + std::to_string(i) + ".ics",
        event_body("e" + std::to_string(i), "Event " + std::to_string(i), "20250301"));
  }
  wait_until_settled();
  // Computed before the fork, so both children inherit the same reference and need not parse for
  // it.
  const std::string expected = reply(ListingCache{std::nullopt, false}, "events", all_events);
  for (int round = 0; round < 3; ++round) {
    std::filesystem::remove_all(cache_home());
    std::vector<pid_t> children;
    for (int child = 0; child < 2; ++child) {
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        const bool same =
            reply(ListingCache{cache_home(), false}, "events", all_events) == expected;
        // Leaves at once, so the child does not go on with the parent's test or run its cleanup.
        // Only the exit status carries the result to the parent.
        _exit(same ? 0 : 1);
      }
      children.push_back(pid);
    }
    for (const pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const auto index = load_index(cache_home(), root() / "calendar");
    ASSERT_TRUE(index);
    // The file is loaded only after both children have ended. A torn or mixed index would fail to
    // load or hold another number of rows.
    EXPECT_EQ(index->size(), 600U);
    EXPECT_EQ(reply(ListingCache{cache_home(), false}, "events", all_events), expected);
  }
}

}  // namespace
}  // namespace pavaro::calendar::vdir::testing
