#include "desktop/src/bridge/dates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "desktop/src/bridge/argument.h"
#include "desktop/src/bridge/reply_writer.h"

namespace pavaro::bridge {
namespace {

TEST(Dates, MillisecondsBothWays) {
  EXPECT_EQ(date_from_ms(arg_number(read_argument(R"({"s":1000})"), "s")), calendar::Date{1.0});
  EXPECT_EQ(date_from_ms(arg_number(read_argument(R"({"s":1000.0})"), "s")), calendar::Date{1.0});
  EXPECT_EQ(date_from_ms(-1500.0), calendar::Date{-1.5});
  EXPECT_EQ(date_from_ms(0.0), calendar::Date{0.0});

  // A date the page got from a reply comes back as the same milliseconds and never later than
  // the stored date, so a "since" bound taken from a reply includes that item. Plain division
  // fails both for about one timestamp in a hundred.
  for (int i = 0; i < 100000; ++i) {
    const double stored = 1.8e9 + i * 0.0123456789;
    const double milliseconds = ms_value(calendar::Date{stored}).get<double>();
    const calendar::Date back = date_from_ms(milliseconds);
    ASSERT_LE(back.unix_seconds, stored) << i;
    ASSERT_EQ(ms_value(back).get<double>(), milliseconds) << i;
  }

  EXPECT_EQ(reply_text(ms_value(calendar::Date{1.0})), "1000.0");
  EXPECT_EQ(reply_text(ms_value(calendar::Date{0.0})), "0.0");
  EXPECT_EQ(reply_text(ms_value(calendar::Date{0.0625})), "62.5");  // fractions stay
  EXPECT_EQ(reply_text(ms_value(calendar::Date{-86400.0})), "-86400000.0");
  EXPECT_EQ(reply_text(ms_value(calendar::Date{1734350400.5})), "1734350400500.0");
  constexpr double infinity = std::numeric_limits<double>::infinity();
  for (const double seconds : {infinity, -infinity, std::nan("")}) {
    EXPECT_TRUE(ms_value(calendar::Date{seconds}).is_null());
  }
  // A finite date whose milliseconds overflow is not finite either.
  EXPECT_TRUE(ms_value(calendar::Date{std::numeric_limits<double>::max()}).is_null());
}

}  // namespace
}  // namespace pavaro::bridge
