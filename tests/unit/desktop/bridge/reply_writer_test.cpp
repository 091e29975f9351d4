/*
 * Pins down the exact text of replies, byte for byte, because the number format, the key order and
 * the mending of bad bytes are all visible to the reader of a reply. Numbers, strings and whole
 * listings go through `reply_text` first, with expected texts written by hand. `ListWriter`, which
 * builds a listing one record at a time without a JSON value, is then held to the output of
 * `reply_text` for the same records. `error_text` comes last and yields plain text, not JSON.
 */
#include "desktop/src/bridge/reply_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <string>
#include <utility>

namespace pavaro::bridge {
namespace {

TEST(ReplyText, WritesEveryNumberAsADoubleInItsShortestRoundTripForm) {
  // Integers are converted to double first, so 9007199254740993, which is 2^53 + 1 and has no
  // exact double, comes out as 9007199254740992.0. Large values switch to an exponent at 1e16,
  // small ones such as 0.0001234 stay in plain notation, and exponents are not padded: 1e-7, not
  // 1e-07. Infinity and NaN have no JSON form and become null.
  const std::pair<Json, std::string> cases[] = {
      {Json(0), "0.0"},
      {Json(0.0), "0.0"},
      {Json(-0.0), "-0.0"},
      {Json(1000), "1000.0"},
      {Json(1000u), "1000.0"},
      {Json(-7), "-7.0"},
      {Json(1.5), "1.5"},
      {Json(0.1), "0.1"},
      {Json(1.0 / 3.0), "0.3333333333333333"},
      {Json(1.7e12), "1700000000000.0"},
      {Json(1e16), "1e+16"},
      {Json(123456789012345680.0), "1.2345678901234568e+17"},
      {Json(9007199254740993), "9007199254740992.0"},
      {Json(1e21), "1e+21"},
      {Json(0.001), "0.001"},
      {Json(0.0001234), "0.0001234"},
      {Json(1e-7), "1e-7"},
      {Json(1.5e-7), "1.5e-7"},
      {Json(5e-324), "5e-324"},
      {Json(1.7976931348623157e308), "1.7976931348623157e+308"},
      {Json(std::numeric_limits<double>::infinity()), "null"},
      {Json(std::nan("")), "null"},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(expected);
    const std::string text = reply_text(value);
    EXPECT_EQ(text, expected);
    // Only finite doubles are read back: null holds no number, and large integers may already have
    // been rounded. Since -0.0 equals 0.0, the sign of zero is checked by the text comparison
    // alone.
    if (value.is_number_float() && std::isfinite(value.get<double>())) {
      EXPECT_EQ(Json::parse(text).get<double>(), value.get<double>());  // round trip
    }
  }
}

TEST(ReplyText, WritesStringsWithJsonEscapesAndUtf8) {
  // The text with a NUL is given its length of 7, as it would otherwise end at the NUL. Each bad
  // byte is replaced on its own: the encoded surrogate ED A0 80 gives three replacement
  // characters, and the cut-off E6 97 gives two. The literal after \xFF is split because a
  // following `b` would be read as part of the hex escape.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", R"("plain")"},
      {"quote \" and \\ back", R"("quote \" and \\ back")"},
      {"slash /", R"("slash /")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("nul \0 x", 7), R"("nul \u0000 x")"},
      {"\x01\x1f", R"("\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"héllo wörld 日本 🎉", "\"héllo wörld 日本 🎉\""},
      {"\u2028\u2029", "\"\u2028\u2029\""},
      // Bytes that are not UTF-8 become U+FFFD, so the reply stays readable JSON.
      {"a\xFF"
       "b",
       "\"a\xEF\xBF\xBD"
       "b\""},
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"cut \xE6\x97", "\"cut \xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(expected);
    const std::string written = reply_text(Json(text));
    EXPECT_EQ(written, expected);
    // Checks with the parser that the text is valid JSON, independently of the expected text
    // above.
    EXPECT_TRUE(Json::accept(written));
  }
}

// The writer copies runs of plain bytes in blocks; a byte that needs care must be caught at
// every position of a block, and at every length of the rest after a block.
TEST(ReplyText, CatchesEveryByteThatNeedsCareWhereverItStands) {
  const std::pair<std::string, std::string> specials[] = {
      {"\"", "\\\""}, {"\\", "\\\\"},           {"\n", "\\n"}, {"\x1f", "\\u001f"},
      {"é", "é"},     {"\xFF", "\xEF\xBF\xBD"}, {"🎉", "🎉"},
  };
  for (const auto& [special, escaped] : specials) {
    // Moves the special byte through 20 starting positions and combines each with five lengths of
    // plain text behind it. With 2 before, a quote, and 1 after, the text aa"b must become "aa\"b"
    // with its outer quotes.
    for (std::size_t before = 0; before < 20; ++before) {
      for (const std::size_t after : {0u, 1u, 7u, 8u, 9u}) {
        const std::string text = std::string(before, 'a') + special + std::string(after, 'b');
        const std::string expected =
            "\"" + std::string(before, 'a') + escaped + std::string(after, 'b') + "\"";
        ASSERT_EQ(reply_text(Json(text)), expected) << before << " " << after;
      }
    }
  }
  // Bytes just around the ones that need care pass unchanged.
  const std::string edges =
      " !#[]^~\x7f"
      "0123456789";
  // Space follows the last control character, `!` and `#` enclose the quote, `[` and `]` enclose
  // the backslash, and 0x7F is the last byte before the non-ASCII ones. A range check that is off
  // by one would change one of them.
  EXPECT_EQ(reply_text(Json(edges)), "\"" + edges + "\"");
}

TEST(ReplyText, WritesLongListingsLikeShortOnes) {
  Json listing = Json::array();
  std::string expected = "[";
  for (int i = 0; i < 200; ++i) {
    // Records of growing size, so the first one underestimates the rest.
    Json record{{"id", std::string(static_cast<std::size_t>(i) * 10, 'x')}, {"n", i}};
    // Must come before the record is moved into the listing, which leaves it without its contents.
    // The ids grow from 0 to 1990 characters.
    expected += (i == 0 ? "" : ",") + reply_text(record);
    listing.push_back(std::move(record));
  }
  expected += "]";
  EXPECT_EQ(reply_text(listing), expected);
}

TEST(ReplyText, IsCompactWithKeysInByteOrder) {
  Json record;
  record["title"] = "Lunch";
  record["start"] = 1000;
  record["loc"] = nullptr;
  record["id"] = "E1";
  record["end"] = 2000.5;
  record["allDay"] = false;
  EXPECT_EQ(reply_text(Json::array({record, Json::object(), Json::array()})),
            R"([{"allDay":false,"end":2000.5,"id":"E1","loc":null,"start":1000.0,)"
            R"("title":"Lunch"},{},[]])");

  // Byte order, not letter order: upper case before lower case, UTF-8 after ASCII.
  Json keys;
  keys["b"] = true;
  keys["é"] = true;
  keys["B"] = true;
  keys["a"] = true;
  keys[""] = true;
  keys["ab"] = true;
  // The empty key sorts first, and "a" comes before "ab" because a prefix sorts before the longer
  // key.
  EXPECT_EQ(reply_text(keys), R"({"":true,"B":true,"a":true,"ab":true,"b":true,"é":true})");

  EXPECT_EQ(reply_text(Json{{"reminders", false}, {"events", true}}),
            R"({"events":true,"reminders":false})");
}

// A listing written record by record reads exactly as reply_text writes the same records: short
// and long lists, texts to escape or to mend, texts longer than the writer's chunk, dates that are
// not finite.
TEST(ListWriter, WritesWhatReplyTextWritesForTheSameRecords) {
  const std::string long_plain(40000, 'x');
  std::string long_escaped;
  // Nearly every byte here needs care, and the output is far longer than the input: 3000 control
  // characters of one byte grow to six each, and 6000 pairs of a bad byte and a quote grow from
  // two bytes to five. That makes 15000 bytes in and 48000 out.
  for (int i = 0; i < 9000; ++i) long_escaped += i % 3 == 0 ? "\x01" : "\xFF\"";
  const std::string texts[] = {"",       "Lunch",    "héllo 日本", "a\xFF\xC3",
                               "\"\\\n", long_plain, long_escaped};
  const double numbers[] = {
      0.0, -0.0, 1.5, 1.7e12, std::nan(""), std::numeric_limits<double>::infinity(), 1e21};
  for (const std::size_t count :
       {std::size_t{0}, std::size_t{1}, std::size_t{17}, std::size_t{300}}) {
    SCOPED_TRACE(count);
    ListWriter list(count);
    Json records = Json::array();
    for (std::size_t i = 0; i < count; ++i) {
      // Texts and numbers both repeat after seven records, so 17 records already show every value
      // at least twice.
      const std::string& text = texts[i % std::size(texts)];
      const double number = numbers[i % std::size(numbers)];
      // Each record is opened, filled and closed before the next, and `finish` is called once at
      // the end. The members are given in byte order of their keys because `reply_text` sorts them
      // so, and the two outputs must match exactly.
      list.begin_record();
      list.member("allDay", i % 2 == 0);
      list.member("end", number);
      list.member("id", std::string_view(text));
      list.member("title", std::string_view(texts[(i + 1) % std::size(texts)]));
      list.end_record();
      Json record = Json::object();
      record["allDay"] = i % 2 == 0;
      record["end"] = std::isfinite(number) ? Json(number) : Json(nullptr);
      record["id"] = text;
      record["title"] = texts[(i + 1) % std::size(texts)];
      records.push_back(std::move(record));
    }
    EXPECT_EQ(list.finish(), reply_text(records));
  }
}

TEST(ErrorText, PassesTheDescriptionOnAsValidUtf8) {
  EXPECT_EQ(error_text(base::Error{"The calendar is read-only — sorry."}),
            "The calendar is read-only — sorry.");
  // The description is passed on without quotes or escapes; only the invalid byte is replaced.
  EXPECT_EQ(error_text(base::Error{"bad \xFF byte"}), "bad \xEF\xBF\xBD byte");
}

}  // namespace
}  // namespace pavaro::bridge
