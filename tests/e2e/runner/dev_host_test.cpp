// End-to-end: pavaro-dev, the host for page developers, and the test host's --proxy: the
// product origin forwarded to Python's own web server, a run that stays after results, and its
// command line.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/e2e/harness/python_http_peer.h"
#include "tests/e2e/runner/host_scratch.h"

namespace pavaro::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The pages are copied into the scratch folder, Python serves that folder, and the host is given
// only Python's origin. The href in the result shows that the page still sees the product origin.
TEST(DevHostTest, ProductOriginForwardedToADevelopmentServerHasTheRealBridge) {
  const HostScratch scratch;
  ASSERT_TRUE(scratch.made()) << scratch.error();
  // Decided beforehand, so that no access question waits for an answer.
  for (const char* decision : {"grant events", "deny reminders"}) {
    // Splits at the first space: "grant events" becomes the arguments "grant" and "events". The
    // command line program and the host get the same scratch environment, and the decisions come
    // back in the result as events true and reminders false.
    const std::string words(decision);
    const ProgramRun cli = run_program(
        {PAVARO_CLI, "access", words.substr(0, words.find(' ')), words.substr(words.find(' ') + 1)},
        scratch.environment());
    ASSERT_EQ(cli.exit_code, 0) << cli.err;
  }
  scratch.add_page("e2e.js");
  scratch.add_page("proxied.html");
  // A folder requested without its final slash makes Python's server answer with a redirect, which
  // is where redirectedTo comes from.
  fs::create_directory(scratch.pages() / "sub");
  std::ofstream(scratch.pages() / "sub" / "data.txt") << "from the development server\n";

  auto started = PythonHttpPeer::start(scratch.pages());
  // start gives either the peer or an error text, so the alternative is checked before std::get,
  // which throws on the wrong one.
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<PythonHttpPeer>>(started))
      << std::get<std::string>(started);
  const auto peer = std::move(std::get<std::unique_ptr<PythonHttpPeer>>(started));

  // No --serve: every file comes through the development server.
  const ProgramRun host = run_program(
      {PAVARO_TEST_HOST, "--proxy", peer->origin(), "--page", "/proxied.html", "--timeout", "60"},
      scratch.environment());
  ASSERT_EQ(host.exit_code, 0) << "stdout:\n" << host.out << "\nstderr:\n" << host.err;
  EXPECT_NE(host.err.find("https://pavaro.test is forwarded to " + peer->origin()),
            std::string::npos)
      << host.err;
  // 404 and 501 are Python's own answers to a missing file and to a method it does not implement,
  // so they show that statuses pass through. The value under "apple" is a string holding JSON, so
  // its spacing and key order must match exactly.
  EXPECT_EQ(reported_result(host),
            (json{{"href", "https://pavaro.test/proxied.html"},
                  {"text", "from the development server\n"},
                  {"type", "text/plain"},
                  {"missing", 404},
                  {"refusedMethod", 501},
                  {"redirectedTo", "https://pavaro.test/sub/"},
                  {"apple", {{"ok", R"({"events":true,"reminders":false})"}}}}))
      << host.out;
}

// Runs the same command line twice, the second time with one more option, so that option alone
// accounts for the different output.
TEST(DevHostTest, StaysAfterResultsUnlessAskedToExit) {
  const HostScratch scratch;
  ASSERT_TRUE(scratch.made()) << scratch.error();
  scratch.add_page("results.html");
  const std::vector<std::string> run = {PAVARO_DEV, "--serve",       scratch.pages().string(),
                                        "--page",   "/results.html", "--store",
                                        "vdir",     "--timeout",     "8"};

  // Every result is printed and the window stays until the timeout ends the run.
  const auto began = std::chrono::steady_clock::now();
  const ProgramRun staying = run_program(run, scratch.environment());
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_EQ(staying.exit_code, 0) << staying.err;
  EXPECT_EQ(staying.out, "{\"n\":1}\n{\"n\":2}\n{\"n\":3}\n");
  // One second less than the 8 given as --timeout, as slack; a run that ended at its last result
  // would fall well short of it.
  EXPECT_GE(took, std::chrono::seconds(7));

  // Asked to, it prints the first and ends.
  std::vector<std::string> exiting = run;
  exiting.push_back("--exit-on-result");
  const ProgramRun ended = run_program(exiting, scratch.environment());
  EXPECT_EQ(ended.exit_code, 0) << ended.err;
  EXPECT_EQ(ended.out, "{\"n\":1}\n");
}

TEST(DevHostTest, CommandLineHelpAndRefusals) {
  const ProgramRun help = run_program({PAVARO_DEV, "--help"}, {});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_TRUE(help.out.starts_with("usage: pavaro-dev ")) << help.out;
  EXPECT_EQ(help.err, "");

  // Messages are matched as prefixes, so "--timeout takes" leaves the rest of that sentence free
  // to change. The page's absence is an error for the test host, while pavaro-dev started bare
  // asks for a source of pages.
  const struct {
    std::vector<std::string> argv;
    std::string message;
  } refused[] = {
      {{PAVARO_DEV, "--proxy", "http://example.com:80"},
       "pavaro-dev: --proxy http://example.com:80: only a server on this machine"},
      {{PAVARO_DEV}, "pavaro-dev: give --serve DIR or --proxy URL"},
      {{PAVARO_TEST_HOST, "--serve", "/tmp"}, "pavaro-test-host: --page is missing"},
      {{PAVARO_TEST_HOST, "--serve", "/tmp", "--page", "/", "--timeout", "0"},
       "pavaro-test-host: --timeout takes"},
  };
  for (const auto& c : refused) {
    const ProgramRun run = run_program(c.argv, {});
    // Expectations rather than assertions, so one failing row does not hide the rows after it.
    EXPECT_EQ(run.exit_code, 2) << c.message;
    EXPECT_TRUE(run.err.starts_with(c.message)) << run.err;
    EXPECT_NE(run.err.find("usage: "), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
}  // namespace pavaro::testing
