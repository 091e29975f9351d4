// The pages' handle table: handles are per page, never reused, and die with the page.
#include "host/core/handle_table.h"

#include <gtest/gtest.h>

namespace pavaro::host {
namespace {

// Exercises HandleTable with two small resource kinds. Thing raises a counter owned by the test
// when it is built and lowers it when it is destroyed, so a test can see the moment the table lets
// go of an object. Other differs in its kind, which serves the type mismatch, and fills a page up
// to its limit.
class Thing : public Resource {
 public:
  explicit Thing(int* alive) : alive_(alive) { ++*alive_; }
  ~Thing() override { --*alive_; }
  std::string_view kind() const override { return "thing"; }

 private:
  // Points at a local of the test, declared before the table so that it outlives objects the table
  // still holds at the end.
  int* alive_;
};

class Other : public Resource {
 public:
  std::string_view kind() const override { return "other"; }
};

TEST(HandleTableTest, AHandleNamesItsObjectOnlyForItsPageAndOnlyUntilReleased) {
  int alive = 0;
  HandleTable table;
  // The test keeps no shared_ptr of its own, so the object lives only as long as the table holds
  // it.
  const auto first = table.add("main", std::make_shared<Thing>(&alive));
  const auto second = table.add("other", std::make_shared<Thing>(&alive));
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_TRUE(table.find("main", *first));
  EXPECT_EQ(table.find("main", *second).error().text,
            "unknown resource handle " + std::to_string(*second));
  EXPECT_EQ(table.find_as<Other>("main", *first, "an other").error().text,
            "resource " + std::to_string(*first) + " is a thing, not an other");
  EXPECT_TRUE(table.find_as<Thing>("main", *first, "a thing"));

  EXPECT_TRUE(table.release("main", *first));
  // Two objects were alive; the release destroyed the first at once, not when the table goes.
  EXPECT_EQ(alive, 1);
  EXPECT_FALSE(table.release("main", *first));
  EXPECT_FALSE(table.release("main", *second));  // another page's
  EXPECT_FALSE(table.find("main", 0));
  // A number is never handed out twice.
  const auto third = table.add("main", std::make_shared<Thing>(&alive));
  ASSERT_TRUE(third);
  // Compared with the second handle, the latest one given out, which also rules out the freed
  // first number.
  EXPECT_GT(*third, *second);
}

TEST(HandleTableTest, APageThatGoesTakesAllItsObjectsWithItAndNoOtherPagesObjects) {
  int alive = 0;
  HandleTable table;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(table.add("main", std::make_shared<Thing>(&alive)));
  ASSERT_TRUE(table.add("other", std::make_shared<Thing>(&alive)));
  table.forget_page("main");
  EXPECT_EQ(alive, 1);
  EXPECT_EQ(table.count("main"), 0U);
  EXPECT_EQ(table.count("other"), 1U);
}

TEST(HandleTableTest, APageHoldsAtMostTheLimit) {
  HandleTable table;
  for (std::size_t i = 0; i < HandleTable::max_per_page; ++i) {
    ASSERT_TRUE(table.add("main", std::make_shared<Other>()));
  }
  EXPECT_EQ(table.add("main", std::make_shared<Other>()).error().text,
            "too many native objects: a page may hold 10000");
  // The limit counts per page, so a full `main` leaves room in `other`.
  EXPECT_TRUE(table.add("other", std::make_shared<Other>()));
}

}  // namespace
}  // namespace pavaro::host
