// What the store makes is the user's alone (files 0600, folders 0700, whatever the umask), what
// it replaces keeps the permissions the user gave it, and links in the calendars folder never
// carry a write anywhere else.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "calendar/durable_file.h"
#include "calendar/privacy/privacy_gate.h"
#include "tests/unit/calendar/vdir/vdir_fixture.h"

namespace pavaro::calendar::vdir::testing {
namespace {

// These tests look at the file system itself after the store and the privacy gate have written:
// modes, folder entries and file contents. ScopedUmask sets the process-wide umask for one scope
// and puts the old one back, so a test cannot change the modes seen by the next. Paths are built
// from the identifiers that saving returns, and modes are read without following links. The link
// tests put symbolic links where the store expects a folder, a lock or an item, then check both
// the error text and the files outside.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(umask(mask)) {}
  // A copy would set the umask back a second time, at the end of its own life and perhaps in the
  // middle of another scope.
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;
  ~ScopedUmask() { umask(previous_); }

 private:
  mode_t previous_;
};

// The permissions of the path itself (a link is not followed); -1 when it is missing.
int mode_of(const std::filesystem::path& path) {
  struct stat status {};
  // lstat reports on a link itself. No real mode is negative, so -1 cannot be mistaken for one.
  if (lstat(path.c_str(), &status) != 0) return -1;
  // The mask drops the file type and keeps the permission and special bits: 0100600, a regular
  // file, becomes 0600.
  return static_cast<int>(status.st_mode & 07777);
}

ReminderItem new_reminder(std::string title) {
  ReminderItem reminder;
  reminder.title = std::move(title);
  reminder.calendar = default_reminder_collection;
  return reminder;
}

// The identifier already contains the collection's folder, so "reminders/x" becomes
// reminders/x.ics under the root.
std::filesystem::path file_of(const std::filesystem::path& root, const std::string& identifier) {
  return root / (identifier + ".ics");
}

std::size_t reminder_count(Store& store) {
  std::size_t count = 0;
  // The list is dereferenced without a check, so this helper is only for fetches that succeed. The
  // callback must also run before fetch_reminders returns.
  store.fetch_reminders(IncompleteReminders{}, [&](auto listed) { count = listed->size(); });
  return count;
}

TEST_F(VdirTest, WhatTheStoreMakesIsPrivateWhateverTheUmask) {
  // A umask can only take bits away. With 0 nothing is removed, so the private modes must come
  // from the store's own requests. Traces and folder names show the mask in decimal: 022 appears
  // as 18.
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{002}}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    const ScopedUmask scoped(mask);
    // A folder of the user's that already exists: left as it is.
    const std::filesystem::path home = folder_.path() / ("home" + std::to_string(mask));
    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
    // mkdir's mode is filtered by the umask but chmod's is not, so the folder is exactly 0755
    // under any mask added to the list.
    ASSERT_EQ(chmod(home.c_str(), 0755), 0);
    // Neither "share" nor "pavaro" exists yet, so the store has to make the parents of its root as
    // well, and make them private.
    const std::filesystem::path data = home / "share" / "pavaro";
    const std::filesystem::path root = data / "calendars";

    VdirStore store(root, nullptr);
    ReminderItem reminder = new_reminder("private");
    ASSERT_TRUE(store.save_reminder(reminder));
    set_completed(reminder, true);
    ASSERT_TRUE(store.save_reminder(reminder));  // a rewrite, under the collection's lock
    const std::filesystem::path config = home / "config" / "pavaro";
    // The gate starts from missing folders too, so its decisions file, its lock and the folders
    // above them are held to the same rule.
    ASSERT_TRUE(PrivacyGate(config / "access.json", nullptr)
                    .remember(EntityKind::reminders, AuthorizationStatus::full_access));

    // The first entry guards the other direction: a folder that was there before keeps its 0755. A
    // mismatch prints in decimal, so 0600 reads as 384.
    const std::vector<std::pair<std::filesystem::path, int>> expected = {
        {home, 0755},
        {home / "share", 0700},
        {data, 0700},
        {root, 0700},
        {root / "calendar", 0700},
        {root / "reminders", 0700},
        {root / "reminders" / "displayname", 0600},
        {file_of(root, reminder.calendar_item_identifier), 0600},
        {root / "reminders" / lock_file_name, 0600},
        {home / "config", 0700},
        {config, 0700},
        {config / "access.json", 0600},
        {config / "access.json.lock", 0600},
    };
    for (const auto& [path, mode] : expected) {
      EXPECT_EQ(mode_of(path), mode) << path;
    }
  }
}

// A store opened as one whose folders were made touches nothing; folders the user removed since
// come back, private, when a new item is written into one of ours.
TEST_F(VdirTest, FoldersRemovedSinceTheyWereMadeComeBackForANewItem) {
  // Events and reminders go into different collections, so each kind gets its turn at bringing the
  // folders back.
  for (const bool event : {false, true}) {
    SCOPED_TRACE(event ? "event" : "reminder");
    make_store_folders(root(), {});
    ASSERT_EQ(mode_of(root() / "calendar"), 0700);
    std::filesystem::remove_all(root());

    VdirStore store(root(), nullptr, {}, StoreFolders::made);
    EXPECT_EQ(reminder_count(store), 0u);
    EXPECT_TRUE(store.events_matching(Date{0}, Date{4e9}).empty());
    // Both listings came back empty, and the root is still missing: reading must not create
    // folders.
    EXPECT_EQ(mode_of(root()), -1);

    std::string identifier;
    if (event) {
      EventItem item;
      item.title = "back";
      item.start_date = Date{1736157600};
      item.end_date = Date{1736161200};
      item.calendar = default_event_collection;
      ASSERT_TRUE(store.save_event(item, Span::this_event));
      identifier = item.calendar_item_identifier;
    } else {
      ReminderItem item = new_reminder("back");
      ASSERT_TRUE(store.save_reminder(item));
      identifier = item.calendar_item_identifier;
    }
    // Saving into one collection restores both of them, each with its displayname file.
    for (const char* folder : {"calendar", "reminders"}) {
      EXPECT_EQ(mode_of(root() / folder), 0700) << folder;
      EXPECT_EQ(mode_of(root() / folder / "displayname"), 0600) << folder;
    }
    EXPECT_EQ(mode_of(file_of(root(), identifier)), 0600);
    // The second pass must start without the folders and items that the first one left.
    std::filesystem::remove_all(root());
  }
}

TEST_F(VdirTest, AReplacedFileKeepsThePermissionsItsOwnerGaveIt) {
  const ScopedUmask scoped(022);
  auto store = open();
  ReminderItem reminder = new_reminder("first");
  ASSERT_TRUE(store->save_reminder(reminder));
  const std::filesystem::path item = file_of(root(), reminder.calendar_item_identifier);
  const std::filesystem::path decisions = folder_.path() / "config" / "access.json";
  const PrivacyGate gate(decisions, nullptr);
  // This first decision creates the file, so the chmod in the loop has something to change.
  ASSERT_TRUE(gate.remember(EntityKind::events, AuthorizationStatus::denied));

  bool granted = false;
  // 0444 has no write bit even for the owner. Replacing the file by a rename needs write
  // permission on the folder, not on the old file, so the save still succeeds and the new file
  // must be 0444 again.
  for (const int mode : {0640, 0600, 0604, 0444}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(chmod(item.c_str(), static_cast<mode_t>(mode)), 0);
    ASSERT_EQ(chmod(decisions.c_str(), static_cast<mode_t>(mode)), 0);
    // The number is decimal, so 0640 gives "mode 416". A different title each round makes sure the
    // file is really rewritten.
    reminder.title = "mode " + std::to_string(mode);
    ASSERT_TRUE(store->save_reminder(reminder));
    // Flipping the decision each round, starting from denied, means the gate has something new to
    // write every time.
    granted = !granted;
    ASSERT_TRUE(gate.remember(EntityKind::events, granted ? AuthorizationStatus::full_access
                                                          : AuthorizationStatus::denied));
    EXPECT_NE(read_text(item).find("SUMMARY:mode " + std::to_string(mode)), std::string::npos);
    EXPECT_EQ(gate.status(EntityKind::events),
              granted ? AuthorizationStatus::full_access : AuthorizationStatus::denied);
    EXPECT_EQ(mode_of(item), mode);
    EXPECT_EQ(mode_of(decisions), mode);
  }
}

// A collection linked from a folder elsewhere, as sync tools make them, is listed; nothing is
// written into that folder, and every write says why. A link to a collection beside it in the
// calendars folder is written to as that collection.
TEST_F(VdirTest, ACollectionLinkedFromOutsideIsReadButNeverWritten) {
  const std::filesystem::path synced = folder_.path() / "synced";
  write_text(synced / "shared.ics",
             calendar_text("BEGIN:VTODO\nUID:shared\nSUMMARY:shared\nEND:VTODO\n"));
  const std::string shared_before = read_text(synced / "shared.ics");
  auto store = open();
  // The links are made after the store was opened, so it has to notice them when it is used.
  // "team" leads out of the calendars folder; "alias" has a relative target and leads to
  // "reminders" beside it.
  std::filesystem::create_directory_symlink(synced, root() / "team");
  std::filesystem::create_directory_symlink("reminders", root() / "alias");

  const auto item = store->calendar_item_with_identifier("team/shared");
  ASSERT_TRUE(item && std::holds_alternative<ReminderItem>(*item));
  ReminderItem shared = std::get<ReminderItem>(*item);
  EXPECT_EQ(shared.title, "shared");

  const std::string reason =
      "it is a link to a folder outside the calendars folder, which is read but never changed";
  set_completed(shared, true);
  const auto changed = store->save_reminder(shared);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().text, "Could not save to calendar \u201cteam\u201d: " + reason);
  const auto removed = store->remove_reminder(shared);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().text, "Could not remove from calendar \u201cteam\u201d: " + reason);
  // Changing, removing and adding are tried in turn, since each could write into the linked folder
  // in its own way. All three must give the same reason.
  ReminderItem added = new_reminder("added");
  added.calendar = "team";
  const auto refused = store->save_reminder(added);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "Could not save to calendar \u201cteam\u201d: " + reason);
  EXPECT_TRUE(added.calendar_item_identifier.empty());

  // Listing the whole folder would also reveal a leftover temporary file, which checking
  // shared.ics alone would miss.
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(synced)) {
    entries.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(entries, std::vector<std::string>{"shared.ics"});  // not even a lock file
  EXPECT_EQ(read_text(synced / "shared.ics"), shared_before);

  ReminderItem beside = new_reminder("beside");
  beside.calendar = "alias";
  ASSERT_TRUE(store->save_reminder(beside));
  // The identifier begins with "alias/", six characters. Without them the rest names the file,
  // which must be in the real "reminders" folder.
  EXPECT_TRUE(std::filesystem::is_regular_file(
      root() / "reminders" / (beside.calendar_item_identifier.substr(6) + ".ics")));
}

// A lock file or an item file that is a link is never opened for writing: the write is refused
// with the reason, and whatever the link names is left as it was, or not made.
TEST_F(VdirTest, LockAndItemFilesThatAreLinksAreNeverWrittenThrough) {
  const std::filesystem::path outside = folder_.path() / "outside";
  write_text(outside / "precious.txt", "precious\n");
  write_text(outside / "item.ics",
             calendar_text("BEGIN:VTODO\nUID:outside\nSUMMARY:outside\nEND:VTODO\n"));
  const std::string item_before = read_text(outside / "item.ics");
  auto store = open();
  ReminderItem reminder = new_reminder("ours");
  ASSERT_TRUE(store->save_reminder(reminder));
  const std::string ours_before = read_text(file_of(root(), reminder.calendar_item_identifier));
  const std::filesystem::path folder = root() / "reminders";

  struct Case {
    const char* name;
    const char* target;  // in `outside`
  };
  // The second link points to nothing. Opening it in a way that creates missing files would make
  // the target, so missing.txt is checked for after the loop.
  for (const Case& lock : {Case{"lock links to a file", "precious.txt"},
                           Case{"lock links to nothing", "missing.txt"}}) {
    SCOPED_TRACE(lock.name);
    // This removes the lock file itself or, on the second pass, the first link; the file a link
    // points to stays.
    std::filesystem::remove(folder / lock_file_name);
    std::filesystem::create_symlink(outside / lock.target, folder / lock_file_name);
    set_completed(reminder, true);
    const auto refused = store->save_reminder(reminder);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text,
              "Could not save to calendar \u201cReminders\u201d: its lock file \u201c.pavaro.lock"
              "\u201d is a symbolic link, which is never written through; removing it lets the "
              "calendar be changed again");
    EXPECT_EQ(read_text(file_of(root(), reminder.calendar_item_identifier)), ours_before);
  }
  EXPECT_EQ(read_text(outside / "precious.txt"), "precious\n");
  EXPECT_FALSE(std::filesystem::exists(outside / "missing.txt"));
  // With the link gone the collection can be locked again, so the refusals that follow are about
  // the item's file and not the lock.
  std::filesystem::remove(folder / lock_file_name);

  std::filesystem::create_symlink(outside / "item.ics", folder / "linked.ics");
  // "ours" still counts as incomplete because both attempts to complete it were refused. A count
  // of two would mean the linked file had been listed.
  EXPECT_EQ(reminder_count(*open()), 1U);  // ours only
  EXPECT_FALSE(store->calendar_item_with_identifier("reminders/linked"));
  ReminderItem linked = new_reminder("through the link?");
  linked.calendar_item_identifier = "reminders/linked";
  const auto changed = store->save_reminder(linked);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().text,
            "Could not save to calendar \u201cReminders\u201d: the item's file is a symbolic "
            "link, which is never written through");
  EXPECT_FALSE(store->remove_reminder(linked));
  EXPECT_EQ(read_text(outside / "item.ics"), item_before);
  // The refused removal must leave the link in place as well, not just the file it points to.
  EXPECT_TRUE(std::filesystem::is_symlink(folder / "linked.ics"));
}

}  // namespace
}  // namespace pavaro::calendar::vdir::testing
