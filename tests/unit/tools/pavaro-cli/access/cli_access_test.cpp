// pavaro-cli's `call` and `access`, run as a user would run them, without a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "base/build_info.h"
#include "tests/support/temporary_folder.h"

namespace {

namespace fs = std::filesystem;

// An exit code of -1 means the program did not end by itself, or its pipes could not be made.
struct Outcome {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Reads until the end of the pipe, which comes only once every copy of its write end is closed.
// The caller has to close its own first, or this never returns.
std::string read_all(int fd) {
  std::string text;
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got <= 0) return text;
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
}

// Each test gets a home folder of its own, so remembered decisions neither come from the user's
// configuration nor carry over between tests.
class CliAccessTest : public ::testing::Test {
 protected:
  // Runs pavaro-cli in a session of its own, so it has no controlling terminal to ask on.
  Outcome run(std::vector<std::string> words, const std::vector<std::string>& variables = {}) {
    std::vector<std::string> arguments{PAVARO_CLI_PATH};
    arguments.insert(arguments.end(), words.begin(), words.end());
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    // argv points into the strings of `arguments`, which must not change from here on. Everything
    // execve needs is prepared before the fork, leaving only system calls to the child.
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The child's environment is built from nothing, so no setting of the session that runs the
    // tests reaches it.
    std::vector<std::string> environment{"HOME=" + home.string(),
                                         "XDG_CONFIG_HOME=" + (home / "config").string(),
                                         "PATH=/usr/bin:/bin"};
    environment.insert(environment.end(), variables.begin(), variables.end());
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (auto& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);

    int out[2];
    int err[2];
    // With O_CLOEXEC the child's original pipe ends close at execve, while the copies dup2 makes
    // as 1 and 2 stay open. No stray write end is left to delay the end of the output.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
      ::setsid();
      // Anything the program reads from standard input ends at once instead of waiting.
      const int null = ::open("/dev/null", O_RDONLY);
      ::dup2(null, 0);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    Outcome result;
    result.out = read_all(out[0]);
    result.err = read_all(err[0]);
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child exits with 127 when execve fails; a signal gives -1.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
  }

  // Runs the program and compares the results. Standard error is compared when `err` is given or
  // the exit code is 0; a success must therefore leave it empty, and an expected failure without
  // `err` leaves it unchecked.
  void expect(const std::vector<std::string>& words, int exit_code, const std::string& out,
              const std::string& err = "") {
    SCOPED_TRACE(testing::PrintToString(words));
    const Outcome result = run(words);
    EXPECT_EQ(result.exit_code, exit_code);
    EXPECT_EQ(result.out, out);
    if (!err.empty() || exit_code == 0) {
      EXPECT_EQ(result.err, err);
    }
  }

  pavaro::testing::TemporaryFolder scratch_{"pavaro-cli"};
  // Refers into scratch_, so it has to be declared after it.
  const fs::path& home = scratch_.path();
};

// Every step is a new process, so what `show` prints must come from the stored file. Without a
// kind, `show` and `reset` cover both events and reminders.
TEST_F(CliAccessTest, ShowsAndChangesTheRememberedDecisions) {
  const std::string undecided = "events: not determined\nreminders: not determined\n";
  expect({"access", "show"}, 0, undecided);
  expect({"access", "grant", "events"}, 0, "");
  expect({"access", "deny", "reminders"}, 0, "");
  expect({"access", "show"}, 0, "events: full access\nreminders: denied\n");
  expect({"access", "show", "reminders"}, 0, "reminders: denied\n");
  // The file has to follow XDG_CONFIG_HOME, which run() points at home/config.
  EXPECT_TRUE(fs::exists(home / "config" / "pavaro" / "access.json"));
  expect({"access", "reset", "events"}, 0, "");
  expect({"access", "show", "events"}, 0, "events: not determined\n");
  expect({"access", "reset"}, 0, "");
  expect({"access", "show"}, 0, undecided);

  // In turn: no action, an unknown action, an unknown kind, and one kind too many.
  for (const auto& words :
       std::vector<std::vector<std::string>>{{"access"},
                                             {"access", "allow"},
                                             {"access", "show", "contacts"},
                                             {"access", "grant", "events", "reminders"}}) {
    SCOPED_TRACE(testing::PrintToString(words));
    const Outcome result = run(words);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.err.find("usage: pavaro-cli access"), std::string::npos);
  }
}

TEST_F(CliAccessTest, CallsPrintTheSuccessTextOrTheErrorText) {
  // No terminal: the question is answered "not now" at once and nothing is remembered.
  expect({"call", "access"}, 0, "{\"events\":false,\"reminders\":false}\n");
  // Being answered "not now" differs from a refusal: the decision is still open, not "denied".
  expect({"access", "show"}, 0, "events: not determined\nreminders: not determined\n");

  // Names are case-sensitive, so "Access" is not the operation "access".
  expect({"call", "Access", "{}"}, 1, "", "Unknown request\n");
  expect({"call", "", ""}, 1, "", "Unknown request\n");
  expect({"call", "del_event", R"({"id":"x"})"}, 1, "", "denied\n");

  expect({"access", "grant"}, 0, "");
  // `access` ignores its argument, so even text that is not JSON changes nothing. The grant above
  // names no kind and so covers both.
  expect({"call", "access", "not json"}, 0, "{\"events\":true,\"reminders\":true}\n");
  expect({"access", "deny", "events"}, 0, "");
  // Refusing events alone is enough to stop del_event, while reminders stay granted.
  expect({"call", "del_event", R"({"id":"x"})"}, 1, "", "denied\n");
  expect({"call", "access"}, 0, "{\"events\":false,\"reminders\":true}\n");

  const Outcome usage = run({"call"});
  EXPECT_EQ(usage.exit_code, 2);
  EXPECT_NE(usage.err.find("usage: pavaro-cli call"), std::string::npos);
}

TEST_F(CliAccessTest, OnTheVdirStoreNoneOfEvolutionDataServersLibrariesIsLoaded) {
  // The dynamic loader names every library it loads (LD_DEBUG=files); EDS's come only with the
  // back-end's module, which only that store loads.
  expect({"access", "grant"}, 0, "");
  // Access is granted beforehand so that the calls reach the store instead of ending in "denied".
  // The event lasts 3,600,000 units and lies within the range that the second call asks for, so
  // there is something to read.
  for (const auto& words : std::vector<std::vector<std::string>>{
           {"call", "add_event", R"({"title":"a","start":1797724800000,"end":1797728400000})"},
           {"call", "events", R"({"from":0,"to":4102444800000})"},
           {"store"}}) {
    SCOPED_TRACE(testing::PrintToString(words));
    const Outcome result = run(words, {"LD_DEBUG=files"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // This comes first for a reason: with no loader output at all, the three searches below would
    // find nothing and pass without proving anything.
    EXPECT_NE(result.err.find("libical.so"), std::string::npos) << "the loader said nothing";
    EXPECT_EQ(result.err.find("libecal"), std::string::npos);
    EXPECT_EQ(result.err.find("libedataserver"), std::string::npos);
    EXPECT_EQ(result.err.find("pavaro-eds-store"), std::string::npos);
  }
}

}  // namespace

// Help goes to standard output with exit 0; a wrong call gets the usage on standard error and
// exit 2, and nothing on standard output.
TEST_F(CliAccessTest, HelpAndVersionOnStandardOutputUsageErrorsOnStandardError) {
  // Only the start of the output is compared, so longer help may change. A start that ends in a
  // line break fixes the whole first line.
  struct Case {
    std::vector<std::string> words;
    std::string starts;  // how standard output starts
  };
  const Case helps[] = {
      {{"--help"}, "Usage: pavaro-cli COMMAND"},
      {{"-h"}, "Usage: pavaro-cli COMMAND"},
      {{"help"}, "Usage: pavaro-cli COMMAND"},
      {{"--version"}, "pavaro-cli " + std::string(pavaro::base::build_info::version) + "\n"},
      {{"help", "call"}, "usage: pavaro-cli call OP [ARG]\n"},
      {{"call", "--help"}, "usage: pavaro-cli call OP [ARG]\n"},
      {{"access", "-h"}, "usage: pavaro-cli access show|grant|deny|reset"},
      {{"help", "acl"}, "usage: pavaro-cli acl COMMAND URL [WINDOW]\n"},
      {{"about", "--help"}, "usage: pavaro-cli about\n"},
      {{"store", "--help"}, "usage: pavaro-cli store\n"},
  };
  for (const Case& c : helps) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    const Outcome result = run(c.words);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(result.out.starts_with(c.starts)) << result.out;
    EXPECT_EQ(result.err, "");
  }
  const std::vector<std::string> sub_commands{"call", "access", "acl", "about", "store"};
  const Outcome whole = run({"--help"});
  for (const auto& name : sub_commands) {
    // The line break and two blanks match a name only at the start of an indented line, so a
    // mention within a sentence does not count.
    EXPECT_NE(whole.out.find("\n  " + name), std::string::npos) << name;
  }

  // The empty list is a run without any words. `help` takes one topic at most, and options are
  // case-sensitive, so "--Help" is unknown.
  const std::vector<std::vector<std::string>> wrong{
      {}, {"bogus"}, {"help", "bogus"}, {"help", "call", "access"}, {"--Help"}, {"about", "x"}};
  for (const auto& words : wrong) {
    SCOPED_TRACE(testing::PrintToString(words));
    const Outcome result = run(words);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with("usage: pavaro-cli ")) << result.err;
  }
  // An argument that only looks like an option is still the argument.
  const Outcome call = run({"call", "events", "--help"});
  // Exit 1 with "denied", not the usage, shows that "--help" went to the operation as its
  // argument. Nothing has granted access in this test's home folder.
  EXPECT_EQ(call.exit_code, 1);
  EXPECT_EQ(call.err, "denied\n");
}
