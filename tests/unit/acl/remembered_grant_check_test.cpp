/*
 * Checks that the wrapper around a grant check repeats the first answer for the same command,
 * window and address, and asks the wrapped check again only for what it does not hold. The counter
 * in CountingCheck is the evidence, since the answers alone would look the same without any
 * remembering.
 */
#include "host/core/remembered_grant_check.h"

#include <gtest/gtest.h>

#include <string>

namespace pavaro::host {
namespace {

// A check that admits only "apple" and counts how often it is asked.
struct CountingCheck {
  // Points at the test's own variable, so the count can still be read after the check is handed
  // over.
  int* asked;
  std::optional<std::string> operator()(std::string_view command, std::string_view,
                                        std::string_view) const {
    ++*asked;
    if (command == "apple") return std::nullopt;
    return "Command " + std::string(command) + " not allowed by ACL";
  }
};

TEST(RememberedGrantCheck, GivesTheSameAnswersAndAsksOncePerCommandWindowAndAddress) {
  int asked = 0;
  auto check = remembered_grant_check(CountingCheck{&asked});
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(check("apple", "main", "https://pavaro.app/"), std::nullopt);
    EXPECT_EQ(check("app.name", "main", "https://pavaro.app/"),
              "Command app.name not allowed by ACL");
    EXPECT_EQ(check("apple", "main", "https://pavaro.app/other"), std::nullopt);
    EXPECT_EQ(check("apple", "other", "https://pavaro.app/"), std::nullopt);
  }
  // Three rounds make 12 calls over 4 distinct triples, so refusals are remembered too.
  EXPECT_EQ(asked, 4);
}

TEST(RememberedGrantCheck, KeepsAtMostItsCapacity) {
  int asked = 0;
  auto check = remembered_grant_check(CountingCheck{&asked}, 2);
  check("apple", "main", "https://pavaro.app/1");
  check("apple", "main", "https://pavaro.app/2");
  check("apple", "main", "https://pavaro.app/3");  // full: the first two are dropped
  check("apple", "main", "https://pavaro.app/3");
  check("apple", "main", "https://pavaro.app/1");
  // Addresses 1, 2 and 3 ask once each, the repeated 3 does not, and the dropped 1 asks again.
  EXPECT_EQ(asked, 4);
}

}  // namespace
}  // namespace pavaro::host
