// End-to-end: every command name `pavaro-cli acl --list` prints, called from a real page. Every
// family answers every one of its names (an error about the argument, the window or the handle
// is an answer; "not implemented" is not), and the page interface offers no method whose
// operation the grant does not admit.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/e2e/runner/host_scratch.h"
#include "tests/e2e/test_host/session_environment.h"

namespace pavaro::testing {
namespace {

using nlohmann::json;

TEST(AclWalkTest, EveryGrantedHostOperationAnswers) {
  const HostScratch scratch;
  ASSERT_TRUE(scratch.made()) << scratch.error();
  const ProgramRun list = run_program({PAVARO_CLI, "acl", "--list"}, scratch.environment());
  ASSERT_EQ(list.exit_code, 0) << list.err;
  std::ofstream(scratch.pages() / "names.txt") << list.out;
  scratch.add_page("e2e.js");
  scratch.add_page("acl-walk.html");

  const ProgramRun host = scratch.run_host("/acl-walk.html");
  ASSERT_TRUE(host.started) << host.err;
  ASSERT_EQ(host.exit_code, 0) << "stdout:\n" << host.out << "\nstderr:\n" << host.err;
  const json reported = reported_result(host);
  ASSERT_TRUE(reported.is_object()) << host.out;
  EXPECT_EQ(reported["count"], 102);
  EXPECT_EQ(reported["ungranted"], json::array());

  int walked = 0;
  for (const auto& [name, answer] : reported["answers"].items()) {
    ++walked;
    const std::string error = answer.value("err", "");
    EXPECT_EQ(error.find("not implemented"), std::string::npos) << name << ": " << error;
    EXPECT_EQ(error.find("not allowed by ACL"), std::string::npos) << name << ": " << error;
  }
  // Every host operation: the 101 names beside `apple`.
  EXPECT_EQ(walked, 101);
}

}  // namespace
}  // namespace pavaro::testing
