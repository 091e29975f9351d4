// Another program (here python3, which knows nothing of the store's lock) changes an item's
// file between the store's read and its rename: the store makes its change again on that
// program's version instead of overwriting it, and gives up with a reason when the file keeps
// changing. The rewrite hook puts the other program's write exactly into that moment.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/unit/calendar/vdir/vdir_fixture.h"

extern char** environ;

namespace pavaro::calendar::vdir::testing {
namespace {

// A program rewriting the file named by its argument, turning PRIORITY:5 into PRIORITY:1 and
// back, each in its own way.
constexpr const char* by_rename = R"(
import os, sys
path = sys.argv[1]
text = open(path, 'rb').read()
text = text.replace(b'PRIORITY:5', b'PRIORITY:x').replace(b'PRIORITY:1', b'PRIORITY:5')
open(path + '.new', 'wb').write(text.replace(b'PRIORITY:x', b'PRIORITY:1'))
os.replace(path + '.new', path)
)";
// Same size, in place, and the modification time put back: only the text and the change time
// tell.
constexpr const char* in_place = R"(
import os, sys
path = sys.argv[1]
before = os.stat(path)
with open(path, 'r+b') as f:
    text = f.read()
    text = text.replace(b'PRIORITY:5', b'PRIORITY:x').replace(b'PRIORITY:1', b'PRIORITY:5')
    f.seek(0)
    f.write(text.replace(b'PRIORITY:x', b'PRIORITY:1'))
os.utime(path, ns=(before.st_atime_ns, before.st_mtime_ns))
)";

// Debian's own, which starts in a fraction of the time of a version manager's wrapper.
constexpr const char* python = "/usr/bin/python3";

struct OtherWriter {
  const char* program = nullptr;
  int writes_left = 0;
  int calls = 0;
  bool failed = false;
  std::string last_written;
};
OtherWriter other;

void write_as_another_program(const std::filesystem::path& file) {
  ++other.calls;
  if (other.writes_left == 0) return;
  --other.writes_left;
  std::vector<std::string> args = {"python3", "-c", other.program, file.string()};
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int status = 0;
  if (posix_spawn(&pid, python, nullptr, nullptr, argv.data(), environ) != 0 ||
      waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    other.failed = true;
  }
  other.last_written = read_text(file);
}

class OutsideWriterTest : public VdirTest {
 protected:
  void SetUp() override {
    if (access(python, X_OK) != 0) GTEST_SKIP() << python << " is not installed";
    put("reminders", "milk.ics",
        "BEGIN:VTODO\nUID:milk\nSUMMARY:Buy milk\nPRIORITY:5\nEND:VTODO\n");
    set_rewrite_hook(write_as_another_program);
  }
  void TearDown() override { set_rewrite_hook(nullptr); }

  // Marks the reminder done with the other program writing `writes` times in between.
  base::Result<base::Done> complete_while_written(const char* program, int writes) {
    other = OtherWriter{};
    other.program = program;
    other.writes_left = writes;
    auto store = open();
    const auto found = store->calendar_item_with_identifier("reminders/milk");
    if (!found) return base::error("not found");
    ReminderItem reminder = std::get<ReminderItem>(*found);
    set_completed(reminder, true);
    return store->save_reminder(reminder);
  }

  std::string file_text() const { return read_text(root() / "reminders" / "milk.ics"); }
};

TEST_F(OutsideWriterTest, AChangeMadeMeanwhileIsKeptAndOursMadeOnIt) {
  for (const char* program : {by_rename, in_place}) {
    SCOPED_TRACE(program);
    EXPECT_TRUE(complete_while_written(program, 1));
    EXPECT_FALSE(other.failed);
    EXPECT_EQ(other.calls, 2);  // read again once, then written
    const std::string text = file_text();
    EXPECT_NE(text.find("PRIORITY:1"), std::string::npos) << text;        // theirs
    EXPECT_NE(text.find("STATUS:COMPLETED"), std::string::npos) << text;  // ours
    put("reminders", "milk.ics",
        "BEGIN:VTODO\nUID:milk\nSUMMARY:Buy milk\nPRIORITY:5\nEND:VTODO\n");
  }
}

TEST_F(OutsideWriterTest, AFileThatKeepsChangingIsLeftAsTheOtherProgramWroteIt) {
  const auto refused = complete_while_written(in_place, 1000);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text,
            "Could not save to calendar \u201creminders\u201d: another program kept changing the "
            "item's file, so it was left as that program wrote it");
  EXPECT_FALSE(other.failed);
  EXPECT_GT(other.calls, 1);
  EXPECT_EQ(file_text(), other.last_written);
  EXPECT_EQ(file_text().find("STATUS:COMPLETED"), std::string::npos);
}

}  // namespace
}  // namespace pavaro::calendar::vdir::testing
