#include "host/core/remembered_grant_check.h"

#include <gtest/gtest.h>

#include <string>

namespace pavaro::host {
namespace {

// A check that admits only "apple" and counts how often it is asked.
struct CountingCheck {
  int* asked;
  base::Result<base::Done> operator()(std::string_view command, std::string_view,
                                      std::string_view) const {
    ++*asked;
    if (command == "apple") return base::Done{};
    return base::error("Command " + std::string(command) + " not allowed by ACL");
  }
};

TEST(RememberedGrantCheck, GivesTheSameAnswersAndAsksOncePerCommandWindowAndAddress) {
  int asked = 0;
  auto check = remembered_grant_check(CountingCheck{&asked});
  for (int round = 0; round < 3; ++round) {
    EXPECT_TRUE(check("apple", "main", "https://pavaro.app/"));
    const auto refused = check("app.name", "main", "https://pavaro.app/");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "Command app.name not allowed by ACL");
    EXPECT_TRUE(check("apple", "main", "https://pavaro.app/other"));
    EXPECT_TRUE(check("apple", "other", "https://pavaro.app/"));
  }
  EXPECT_EQ(asked, 4);
}

TEST(RememberedGrantCheck, KeepsAtMostItsCapacity) {
  int asked = 0;
  auto check = remembered_grant_check(CountingCheck{&asked}, 2);
  for (const char* url : {"https://pavaro.app/1", "https://pavaro.app/2",
                          "https://pavaro.app/3",  // full: the first two are dropped
                          "https://pavaro.app/3", "https://pavaro.app/1"}) {
    EXPECT_TRUE(check("apple", "main", url));
  }
  EXPECT_EQ(asked, 4);
}

}  // namespace
}  // namespace pavaro::host
