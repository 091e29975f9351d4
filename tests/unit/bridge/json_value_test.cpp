/*
 * Follows JSON through the bridge in both directions. Text becomes a value in read_argument,
 * arg_text, arg_number and arg_flag take members from it, and date_from_ms turns milliseconds into
 * dates. On the way back ms_value, reply_text and error_text make what a reply carries. Bad input
 * is expected to give a neutral result, such as an empty object, an empty text, zero, false or
 * null, and not an error. The tests share no state and can run in any order.
 */
#include "desktop/src/apple/json_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace pavaro::bridge {
namespace {

// Repeats `open` and `close` `depth` times around `inner`: nested(2, "[", "]", "1") gives [[1]].
// The result is well formed when `inner` is, so only its depth can get it refused.
std::string nested(int depth, std::string_view open, std::string_view close,
                   std::string_view inner = "") {
  std::string text;
  for (int i = 0; i < depth; ++i) text += open;
  text += inner;
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

// ---- Reading the argument ---------------------------------------------------------------------

struct ReadCase {
  std::string name;
  std::string text;
  Json expected;
};

TEST(ReadArgument, TakesOneStrictValueAndOtherwiseAnEmptyObject) {
  // The cases with a NUL give their length, since a string made from the literal alone would end
  // at that byte. A refused text gives the same value as a plain {}, so a caller cannot tell the
  // two apart.
  const ReadCase cases[] = {
      {"object", R"({"a":1})", Json{{"a", 1}}},
      {"white space around", " \t\r\n{\"a\":1}\n ", Json{{"a", 1}}},
      {"later duplicate wins", R"({"a":1,"a":"two"})", Json{{"a", "two"}}},
      {"later duplicate object replaces", R"({"a":{"x":1},"a":{"y":2}})",
       Json{{"a", Json{{"y", 2}}}}},
      {"array stays", "[1,2]", Json::array({1, 2})},
      {"null stays", "null", Json(nullptr)},
      {"string stays", R"("x")", Json("x")},
      {"number stays", "12", Json(12)},
      {"empty text", "", Json::object()},
      {"only blanks", "  \n", Json::object()},
      {"object then more text", R"({"a":1} x)", Json::object()},
      {"two values", R"({"a":1}{"b":2})", Json::object()},
      {"trailing comma", R"({"a":1,})", Json::object()},
      {"single quotes", "{'a':1}", Json::object()},
      {"comment", "{} // note", Json::object()},
      {"byte order mark", "\xEF\xBB\xBF{\"a\":1}", Json::object()},
      {"non-breaking space around", "\xC2\xA0{}", Json::object()},
      {"form feed is not white space", "\f{}", Json::object()},
      {"NUL after value", std::string("{}\0", 3), Json::object()},
      {"NUL after number", std::string("12\0", 3), Json::object()},
      {"NUL in a string", std::string("\"a\0b\"", 5), Json::object()},
      {"leading zero", "01", Json::object()},
      {"bare word", "true false", Json::object()},
      {"unterminated", R"({"a":)", Json::object()},
      {"invalid UTF-8 in a string", "\"\xFF\"", Json::object()},
      {"lone surrogate escape", R"("\uD800")", Json::object()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_argument(c.text), c.expected);
  }
}

TEST(ReadArgument, AllowsNestingTo127AndRefusesThe128thLevel) {
  // Arrays and objects are tried separately, as each must count towards the limit.
  for (const auto& [open, close] : {std::pair{"[", "]"}, std::pair{"{\"k\":", "}"}}) {
    SCOPED_TRACE(open);
    const Json at_limit = read_argument(nested(127, open, close, "1"));
    EXPECT_NE(at_limit, Json::object());
    // Walks down through the only child of each level, to show that all 127 were kept and that the
    // 1 is still inside.
    const Json* innermost = &at_limit;
    int depth = 0;
    while (innermost->is_structured()) {
      innermost = innermost->is_array() ? &innermost->front() : &innermost->at("k");
      ++depth;
    }
    EXPECT_EQ(depth, 127);
    EXPECT_EQ(*innermost, Json(1));

    EXPECT_EQ(read_argument(nested(128, open, close, "1")), Json::object());
  }
  // Mixed nesting counts arrays and objects together.
  EXPECT_EQ(read_argument(nested(64, "[", "]", nested(64, "{\"k\":", "}", "1"))), Json::object());
  // 63 arrays around 64 objects make 127 levels and are accepted, while the 64 and 64 above make
  // 128.
  EXPECT_NE(read_argument(nested(63, "[", "]", nested(64, "{\"k\":", "}", "1"))), Json::object());
}

TEST(ReadArgument, SurvivesHostileDepth) {
  // Deep enough to exhaust the stack of any reader that recurses per level.
  EXPECT_EQ(read_argument(std::string(1'000'000, '[')), Json::object());
  // Closed properly, unlike the text above, so depth is the one reason to refuse it.
  EXPECT_EQ(read_argument(nested(500'000, "[", "]")), Json::object());
  EXPECT_EQ(read_argument(nested(500'000, "{\"a\":", "}", "0")), Json::object());
}

// JSONTestSuite's parsing cases: every y_ file must read as its value, every n_ file must give
// the empty object, and the implementation-defined i_ files must merely not crash. The value a
// y_ file reads as is checked against nlohmann's own reader, which accepts all of them.
TEST(ReadArgument, JsonTestSuite) {
  const std::filesystem::path suite =
      std::filesystem::path(PAVARO_PEER_TESTDATA) / "json-test-suite/test_parsing";
  // An empty setting must be caught by itself: the joined path would then be relative and could
  // match a folder in the working directory.
  if (std::string_view(PAVARO_PEER_TESTDATA).empty() || !std::filesystem::is_directory(suite)) {
    GTEST_SKIP() << "peer test data missing: " << suite
                 << " (JSONTestSuite's test_parsing cases; point -DPAVARO_PEER_TESTDATA at a folder"
                    " holding json-test-suite/test_parsing)";
  }
  // Counts the y_ and n_ files that were compared. The i_ files are read but not counted.
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(suite)) {
    const std::string name = entry.path().filename().string();
    // Binary mode keeps the bytes as they are, which matters for files about odd bytes and line
    // ends.
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    const std::string text = contents.str();
    SCOPED_TRACE(name);
    const Json value = read_argument(text);
    if (name.starts_with("y_")) {
      const Json expected = Json::parse(text);
      // NaN is not equal to itself, so such a value could not pass the comparison below.
      if (expected.is_number_float() && std::isnan(expected.get<double>())) continue;
      EXPECT_EQ(value, expected);
      ++seen;
    } else if (name.starts_with("n_")) {
      EXPECT_EQ(value, Json::object());
      ++seen;
    }
  }
  // Keeps an empty or half-copied folder from passing with hardly a file compared.
  EXPECT_GT(seen, 250);
}

// ---- Member rules ---------------------------------------------------------------------------

TEST(ArgumentRules, TakeOnlyTheRightTypeAndConvertNothing) {
  const Json argument = read_argument(R"({
    "text": "héllo", "empty": "", "number": 12, "negative": -3, "big": 18446744073709551615,
    "fraction": 1000.5, "exponent": 1e3, "yes": true, "no": false, "null": null,
    "numeric text": "1000", "true text": "true", "one": 1, "array": [1], "object": {"a": 1}
  })");
  // What the three readers give for one key. At most one of them finds something, and the others
  // must give their defaults.
  struct Case {
    const char* key;
    std::string text;
    double number;
    bool flag;
  };
  // The "big" number is 2^64 - 1, which a double cannot hold. Both the reader and this table round
  // it to 2^64, so they compare equal.
  const Case cases[] = {
      {"text", "héllo", 0.0, false},
      {"empty", "", 0.0, false},
      {"number", "", 12.0, false},
      {"negative", "", -3.0, false},
      {"big", "", 18446744073709551615.0, false},
      {"fraction", "", 1000.5, false},
      {"exponent", "", 1000.0, false},
      {"yes", "", 0.0, true},
      {"no", "", 0.0, false},
      {"null", "", 0.0, false},
      {"numeric text", "1000", 0.0, false},
      {"true text", "true", 0.0, false},
      {"one", "", 1.0, false},
      {"array", "", 0.0, false},
      {"object", "", 0.0, false},
      {"missing", "", 0.0, false},
  };
  // Each key is read as all three types, so a conversion such as "1000" to 1000 or 1 to true would
  // show.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(arg_text(argument, c.key), c.text);
    EXPECT_EQ(arg_number(argument, c.key), c.number);
    EXPECT_EQ(arg_flag(argument, c.key), c.flag);
  }
}

TEST(ArgumentRules, FindNothingInAValueThatIsNotAnObject) {
  // The first two hold the word "title" as an element or as the whole text, which must not pass
  // for a member of that name.
  for (const char* text : {"[\"title\"]", "\"title\"", "1", "true", "null"}) {
    SCOPED_TRACE(text);
    const Json argument = read_argument(text);
    EXPECT_EQ(arg_text(argument, "title"), "");
    EXPECT_EQ(arg_number(argument, "0"), 0.0);
    EXPECT_FALSE(arg_flag(argument, "title"));
  }
}

// ---- Dates ----------------------------------------------------------------------------------

TEST(Dates, MillisecondsBothWays) {
  // A page may send whole milliseconds with or without a fraction, and both forms must give the
  // same date.
  EXPECT_EQ(date_from_ms(arg_number(read_argument(R"({"s":1000})"), "s")), calendar::Date{1.0});
  EXPECT_EQ(date_from_ms(arg_number(read_argument(R"({"s":1000.0})"), "s")), calendar::Date{1.0});
  // Dates before 1970 are negative and keep their half second.
  EXPECT_EQ(date_from_ms(-1500.0), calendar::Date{-1.5});
  EXPECT_EQ(date_from_ms(0.0), calendar::Date{0.0});

  // A date the page got from a reply comes back as the same milliseconds and never later than
  // the stored date, so a "since" bound taken from a reply includes that item. Plain division
  // fails both for about one timestamp in a hundred.
  for (int i = 0; i < 100000; ++i) {
    // The steps cover about 20 minutes with ever different fractions. Near this time neighbouring
    // doubles are about 0.24 microseconds apart both as seconds and as milliseconds, so converting
    // between the two often has to round.
    const double stored = 1.8e9 + i * 0.0123456789;
    const double milliseconds = ms_value(calendar::Date{stored}).get<double>();
    const calendar::Date back = date_from_ms(milliseconds);
    ASSERT_LE(back.unix_seconds, stored) << i;
    ASSERT_EQ(ms_value(back).get<double>(), milliseconds) << i;
  }

  EXPECT_EQ(reply_text(ms_value(calendar::Date{1.0})), "1000.0");
  EXPECT_EQ(reply_text(ms_value(calendar::Date{0.0})), "0.0");
  // 0.0625 s times 1000 is 62.5 ms, which is not rounded to a whole millisecond.
  EXPECT_EQ(reply_text(ms_value(calendar::Date{0.0625})), "62.5");  // fractions stay
  EXPECT_EQ(reply_text(ms_value(calendar::Date{-86400.0})), "-86400000.0");
  EXPECT_EQ(reply_text(ms_value(calendar::Date{1734350400.5})), "1734350400500.0");
  constexpr double infinity = std::numeric_limits<double>::infinity();
  // JSON has no way to write infinity or NaN, so such a date becomes null.
  for (const double seconds : {infinity, -infinity, std::nan("")}) {
    EXPECT_TRUE(ms_value(calendar::Date{seconds}).is_null());
  }
  // A finite date whose milliseconds overflow is not finite either.
  EXPECT_TRUE(ms_value(calendar::Date{std::numeric_limits<double>::max()}).is_null());
}

// ---- Writing replies ------------------------------------------------------------------------

TEST(ReplyText, WritesEveryNumberAsADoubleInItsShortestRoundTripForm) {
  // The cases fix where the form changes: 1.7e12 is written out, 1e16 gets an exponent, 0.0001234
  // is written out and 1e-7 is not. 9007199254740993 is 2^53 + 1, halfway between two doubles, and
  // becomes the even one, 2^53.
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
    // Integers are left out because a large one may change when it becomes a double, and infinity
    // and NaN because they are written as null.
    if (value.is_number_float() && std::isfinite(value.get<double>())) {
      EXPECT_EQ(Json::parse(text).get<double>(), value.get<double>());  // round trip
    }
  }
}

TEST(ReplyText, WritesStringsWithJsonEscapesAndUtf8) {
  // In the broken sequences each bad byte gets its own U+FFFD: the two bytes of a cut character
  // give two. The literals around \xFF are split because a following b would be read as part of
  // the hex escape.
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
    EXPECT_TRUE(Json::accept(written));
  }
}

// The writer copies runs of plain bytes in blocks; a byte that needs care must be caught at
// every position of a block, and at every length of the rest after a block.
TEST(ReplyText, CatchesEveryByteThatNeedsCareWhereverItStands) {
  // The accented letter and the emoji are valid UTF-8 of two and four bytes and must come out
  // unchanged, while the lone \xFF is replaced.
  const std::pair<std::string, std::string> specials[] = {
      {"\"", "\\\""}, {"\\", "\\\\"},           {"\n", "\\n"}, {"\x1f", "\\u001f"},
      {"é", "é"},     {"\xFF", "\xEF\xBF\xBD"}, {"🎉", "🎉"},
  };
  for (const auto& [special, escaped] : specials) {
    // The offsets 0 to 19 and the tails around 8 bytes put the special byte at each place in an
    // 8-byte block, with a rest that is empty, short, exactly one block or just over.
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
  // The space follows the last control byte, ! and # surround the quote, and [ and ] surround the
  // backslash, so a range test that is off by one would show here.
  EXPECT_EQ(reply_text(Json(edges)), "\"" + edges + "\"");
}

TEST(ReplyText, WritesLongListingsLikeShortOnes) {
  Json listing = Json::array();
  std::string expected = "[";
  for (int i = 0; i < 200; ++i) {
    // Records of growing size, so the first one underestimates the rest.
    Json record{{"id", std::string(static_cast<std::size_t>(i) * 10, 'x')}, {"n", i}};
    // Written before the record is moved into the listing, as the move leaves it without its
    // contents.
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
  // The members were added in another order, so the sorted result does not come from insertion.
  EXPECT_EQ(reply_text(Json::array({record, Json::object(), Json::array()})),
            R"([{"allDay":false,"end":2000.5,"id":"E1","loc":null,"start":1000.0,)"
            R"("title":"Lunch"},{},[]])");

  // Byte order, not letter order: upper case before lower case, UTF-8 after ASCII.
  Json keys;
  // B is 0x42, a is 0x61 and é starts with 0xC3, which gives the order below. The empty key comes
  // first, and "a" comes before "ab" as its prefix.
  keys["b"] = true;
  keys["é"] = true;
  keys["B"] = true;
  keys["a"] = true;
  keys[""] = true;
  keys["ab"] = true;
  EXPECT_EQ(reply_text(keys), R"({"":true,"B":true,"a":true,"ab":true,"b":true,"é":true})");

  EXPECT_EQ(reply_text(Json{{"reminders", false}, {"events", true}}),
            R"({"events":true,"reminders":false})");
}

TEST(ErrorText, PassesTheDescriptionOnAsValidUtf8) {
  // The dash takes several bytes in UTF-8 and must pass unchanged, while the stray \xFF below is
  // replaced as in reply_text.
  EXPECT_EQ(error_text(calendar::StoreError{"The calendar is read-only — sorry."}),
            "The calendar is read-only — sorry.");
  EXPECT_EQ(error_text(calendar::StoreError{"bad \xFF byte"}), "bad \xEF\xBF\xBD byte");
}

}  // namespace
}  // namespace pavaro::bridge
