/*
 * Checks how the text of a bridge argument becomes a Json value and how single members are then
 * taken out of it. read_argument is tested first, on short texts, on nesting around its limit and
 * on a folder of sample files. It reports bad text by returning an empty object, so the tests
 * compare with Json::object() where they expect a refusal. The member tests feed its result to
 * arg_text, arg_number and arg_flag, which answer an empty text, zero or false where the member is
 * absent or of another type.
 */
#include "desktop/src/bridge/argument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace pavaro::bridge {
namespace {

// Repeats open depth times, then puts inner once, then close depth times, so nested(2, "[", "]",
// "1") gives [[1]]. Passing one result as the inner of another call builds mixed nesting.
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
  // The rows with a NUL pass an explicit length, because a std::string made from the bare literal
  // would stop at the NUL and the row would test a shorter, valid text. A JSON value that is not
  // an object, null included, comes back as it is; the empty object stands for text that was
  // refused or blank.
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
  for (const auto& [open, close] : {std::pair{"[", "]"}, std::pair{"{\"k\":", "}"}}) {
    SCOPED_TRACE(open);
    const Json at_limit = read_argument(nested(127, open, close, "1"));
    // A refusal would also be a structured value, so it is ruled out before the walk below.
    EXPECT_NE(at_limit, Json::object());
    const Json* innermost = &at_limit;
    int depth = 0;
    // Each level holds exactly one child, so following the first element or the member "k" passes
    // every level once and stops at the inner 1. The count shows that no level was dropped or
    // flattened.
    while (innermost->is_structured()) {
      innermost = innermost->is_array() ? &innermost->front() : &innermost->at("k");
      ++depth;
    }
    EXPECT_EQ(depth, 127);
    EXPECT_EQ(*innermost, Json(1));

    // One level more, still well formed, so only the depth can be the reason for the refusal.
    EXPECT_EQ(read_argument(nested(128, open, close, "1")), Json::object());
  }
  // Mixed nesting counts arrays and objects together.
  EXPECT_EQ(read_argument(nested(64, "[", "]", nested(64, "{\"k\":", "}", "1"))), Json::object());
  // 63 arrays around 64 objects make 127 levels, just inside the limit, while the 64 and 64 above
  // make 128.
  EXPECT_NE(read_argument(nested(63, "[", "]", nested(64, "{\"k\":", "}", "1"))), Json::object());
}

TEST(ReadArgument, SurvivesHostileDepth) {
  // Deep enough to exhaust the stack of any reader that recurses per level.
  EXPECT_EQ(read_argument(std::string(1'000'000, '[')), Json::object());
  // Unlike the row of open brackets above, this text is balanced, so a reader cannot refuse it
  // merely for ending too early.
  EXPECT_EQ(read_argument(nested(500'000, "[", "]")), Json::object());
  EXPECT_EQ(read_argument(nested(500'000, "{\"a\":", "}", "0")), Json::object());
}

// JSONTestSuite's parsing cases: every y_ file must read as its value, every n_ file must give
// the empty object, and the implementation-defined i_ files must merely not crash. The value a
// y_ file reads as is checked against nlohmann's own reader, which accepts all of them.
TEST(ReadArgument, JsonTestSuite) {
  const std::filesystem::path suite =
      std::filesystem::path(PAVARO_PEER_TESTDATA) / "json-test-suite/test_parsing";
  // An empty setting is tested on its own because the joined path would then be relative and could
  // match a folder under the working directory.
  if (std::string_view(PAVARO_PEER_TESTDATA).empty() || !std::filesystem::is_directory(suite)) {
    GTEST_SKIP() << "peer test data missing: " << suite
                 << " (JSONTestSuite's test_parsing cases; point -DPAVARO_PEER_TESTDATA at a folder"
                    " holding json-test-suite/test_parsing)";
  }
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(suite)) {
    const std::string name = entry.path().filename().string();
    // Binary mode keeps the bytes as stored, with no line-end translation, since some cases turn
    // on exact control characters.
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    const std::string text = contents.str();
    SCOPED_TRACE(name);
    // The call is made for i_ files too; reaching the next file is all that is asked of them.
    const Json value = read_argument(text);
    if (name.starts_with("y_")) {
      const Json expected = Json::parse(text);
      // NaN compares unequal to itself, so EXPECT_EQ would fail even on equal readings.
      if (expected.is_number_float() && std::isnan(expected.get<double>())) continue;
      EXPECT_EQ(value, expected);
      ++seen;
    } else if (name.starts_with("n_")) {
      EXPECT_EQ(value, Json::object());
      ++seen;
    }
  }
  // Keeps the test from passing on an empty or nearly empty folder, where the loop would check
  // little or nothing.
  EXPECT_GT(seen, 250);
}

// ---- Member rules ---------------------------------------------------------------------------

TEST(ArgumentRules, TakeOnlyTheRightTypeAndConvertNothing) {
  const Json argument = read_argument(R"({
    "text": "héllo", "empty": "", "number": 12, "negative": -3, "big": 18446744073709551615,
    "fraction": 1000.5, "exponent": 1e3, "yes": true, "no": false, "null": null,
    "numeric text": "1000", "true text": "true", "one": 1, "array": [1], "object": {"a": 1}
  })");
  struct Case {
    const char* key;
    std::string text;
    double number;
    bool flag;
  };
  // Each row gives what all three readers return for one key, so a value of one type is also shown
  // to give the defaults of the other two. "numeric text" gives "1000" as a text but 0.0 as a
  // number, and "one" gives 1.0 but not true. The big row is the largest unsigned 64-bit integer,
  // which a double can hold only rounded, on both sides of the comparison.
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(arg_text(argument, c.key), c.text);
    EXPECT_EQ(arg_number(argument, c.key), c.number);
    EXPECT_EQ(arg_flag(argument, c.key), c.flag);
  }
}

TEST(ArgumentRules, FindNothingInAValueThatIsNotAnObject) {
  // The array and the string both contain the word title, which must not be mistaken for a member
  // of that name.
  for (const char* text : {"[\"title\"]", "\"title\"", "1", "true", "null"}) {
    SCOPED_TRACE(text);
    const Json argument = read_argument(text);
    EXPECT_EQ(arg_text(argument, "title"), "");
    EXPECT_EQ(arg_number(argument, "0"), 0.0);
    EXPECT_FALSE(arg_flag(argument, "title"));
  }
}

}  // namespace
}  // namespace pavaro::bridge
