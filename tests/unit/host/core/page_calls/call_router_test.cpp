// One call from a page, through the key check, the application's real grant table and routing.
#include "host/core/call_router.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "desktop/src/lib/host_configuration.h"
#include "host/core/web_url.h"

namespace pavaro::host {
namespace {

// Drives CallRouter with calls built by hand, then tests the functions that read a bridge text
// into a call and write a reply as text. The fixture joins a fixed key, the application's own
// grant check and two small handlers; route() makes one call and returns which handler ran and
// what was answered. The text of a refusal shows how far the call got. The PageCallTest cases work
// on text alone and need no fixture.
struct Routed {
  std::string where;  // "apple", "host", or "" when no handler ran
  std::optional<CallReply> reply;
};

class CallRouterTest : public ::testing::Test {
 protected:
  // The configuration is built for two origins, and the cases below expect calls from the first to
  // pass and calls from the `www` one to be refused. The handlers capture `this`, so they write
  // into the fixture of the running test.
  CallRouterTest()
      : key_(InvocationKey::from_bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})),
        config_(app::host_configuration(std::make_shared<const config::BuiltConfiguration>(
            config::build_app_configuration({"pavaro.test", "www.pavaro.test"})))) {
    CommandTable commands;
    commands.emplace("apple", [this](Payload payload, const ReplyChannel& reply) {
      routed_.where = "apple";
      // Echoes the payload. std::get throws if the variant holds bytes, so this handler suits JSON
      // calls only.
      reply.resolve(std::get<nlohmann::json>(payload));
    });
    HostOperationTable operations;
    operations.emplace("app.name",
                       [this](const Caller& caller, const Payload&, const ReplyChannel& reply) {
                         routed_.where = "host";
                         // Answering with the label lets a case see that the caller's window
                         // reached the handler.
                         reply.resolve(caller.window_label);
                       });
    router_.emplace(key_, config_.grant_check, std::move(commands), std::move(operations));
  }

  // Without an origin the call gets the one that belongs to its address, as an honest page would
  // report; a test passes one to make the two disagree.
  Routed route(std::string command, std::string url, std::string key, std::string label = "main",
               std::optional<std::string> origin = std::nullopt,
               std::string payload = R"({"op":"x"})") {
    // Clears what the previous row left, or a call that ran no handler would still show the last
    // one's name and reply.
    routed_ = {};
    PageCall call{1, std::move(command), std::move(key), false, std::move(payload)};
    // Has to happen before `url` is moved into the Caller below. An address that does not parse
    // gets \"null\", the text form of an opaque origin.
    if (!origin) {
      const auto parsed = parse_web_url(url);
      origin = parsed ? parsed->origin() : "null";
    }
    router_->route(Caller{std::move(url), std::move(*origin), true, std::move(label)}, call,
                   ReplyChannel([this](CallReply reply) { routed_.reply = std::move(reply); }));
    // Returns a copy taken as soon as the router returns, so a reply that came later would be
    // missing from it.
    return routed_;
  }

  InvocationKey key_;
  HostConfig config_;
  // Optional because the router can be built only after the constructor has filled the two tables
  // it takes over.
  std::optional<CallRouter> router_;
  Routed routed_;
};

TEST_F(CallRouterTest, KeyThenGrantThenRoute) {
  const std::string hosted = "https://pavaro.test/beta/?desktop=1";
  // Same length and different in the last character alone: a final 0 becomes 1, and anything else
  // becomes 0.
  std::string near_key = key_.text();
  near_key.back() = near_key.back() == '0' ? '1' : '0';
  struct Case {
    const char* name;
    std::string command, url, key, label;
    std::string where;
    bool ok;
    std::string value;  // the reply's text ("" to skip)
  };
  // Rows with a wrong key come from an address that is otherwise granted, so the key alone refuses
  // them. `path.join` and `channel.fetch` have no handler in this fixture: the answer \"not
  // implemented\" shows that they got past the grant and failed in routing. A refusal repeats the
  // command as sent, which is why `apple ` leaves two blanks in its message.
  const std::vector<Case> cases = {
      {"hosted page calls apple", "apple", hosted, key_.text(), "main", "apple", true, ""},
      {"any path and fragment", "apple", "https://pavaro.test/x/y#z", key_.text(), "main", "apple",
       true, ""},
      {"built-in page", "apple", "pavaro://localhost/index.html", key_.text(), "main", "apple",
       true, ""},
      {"host operation", "app.name", hosted, key_.text(), "main", "host", true, "main"},
      {"one character off in the key", "apple", hosted, near_key, "main", "", false,
       "invalid invocation key"},
      {"empty key", "apple", hosted, "", "main", "", false, "invalid invocation key"},
      {"key with extra text", "apple", hosted, key_.text() + "0", "main", "", false,
       "invalid invocation key"},
      {"plain http", "apple", "http://pavaro.test/beta/", key_.text(), "main", "", false,
       "Command apple not allowed by ACL"},
      {"other port", "apple", "https://pavaro.test:8443/", key_.text(), "main", "", false,
       "Command apple not allowed by ACL"},
      {"sub-domain", "apple", "https://sub.pavaro.test/", key_.text(), "main", "", false,
       "Command apple not allowed by ACL"},
      {"secondary origin", "apple", "https://www.pavaro.test/beta/?desktop=1", key_.text(), "main",
       "", false, "Command apple not allowed by ACL"},
      {"foreign frame", "app.name", "https://other.test/frame.html", key_.text(), "main", "", false,
       "Command app.name not allowed by ACL"},
      {"blank frame", "apple", "about:blank", key_.text(), "main", "", false,
       "Command apple not allowed by ACL"},
      {"other window", "apple", hosted, key_.text(), "settings", "", false,
       "Command apple not allowed by ACL"},
      {"capitalised name", "Apple", hosted, key_.text(), "main", "", false,
       "Command Apple not allowed by ACL"},
      {"trailing blank", "apple ", hosted, key_.text(), "main", "", false,
       "Command apple  not allowed by ACL"},
      {"refused window change", "window.set_title", hosted, key_.text(), "main", "", false,
       "Command window.set_title not allowed by ACL"},
      {"admitted but not carried out", "path.join", hosted, key_.text(), "main", "", false,
       "host operation path.join is not implemented"},
      {"channel fetch is exempt from the grant", "channel.fetch", "https://other.test/",
       key_.text(), "main", "", false, "host operation channel.fetch is not implemented"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Routed routed = route(c.command, c.url, c.key, c.label);
    // For a refused call this expects the empty text, which proves that no handler ran before the
    // error was answered.
    EXPECT_EQ(routed.where, c.where);
    ASSERT_TRUE(routed.reply.has_value());
    EXPECT_EQ(routed.reply->ok, c.ok);
    if (!c.value.empty()) {
      EXPECT_EQ(routed.reply->value, c.value);
    }
  }
}

// A document's own origin counts as much as its address: sandboxed documents at the product
// address have an opaque one, and a web process that reports an origin its address cannot have
// is not believed.
TEST_F(CallRouterTest, TheDocumentsOriginMustBeItsAddresss) {
  const std::string hosted = "https://pavaro.test/beta/?desktop=1";
  struct Case {
    const char* name;
    std::string url, origin;
    bool ok;
  };
  // Address and origin must agree as well as be granted: the last row claims the granted origin
  // from a foreign address, and the row before it has the reverse.
  const std::vector<Case> cases = {
      {"the address's own origin", hosted, "https://pavaro.test", true},
      {"built-in page", "pavaro://localhost/index.html", "pavaro://localhost", true},
      {"sandboxed frame or document", hosted, "null", false},
      {"no origin reported", hosted, "", false},
      {"another origin than the address's", hosted, "https://other.test", false},
      {"the product origin claimed by a foreign address", "https://other.test/",
       "https://pavaro.test", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty origin is still a given one: route() fills in the address's own only when the
    // optional has no value, so \"\" reaches the router as it stands.
    const Routed routed = route("apple", c.url, key_.text(), "main", c.origin);
    ASSERT_TRUE(routed.reply.has_value());
    EXPECT_EQ(routed.reply->ok, c.ok);
    if (!c.ok) {
      // A mismatch gets the same text as a missing grant.
      EXPECT_EQ(routed.reply->value, "Command apple not allowed by ACL");
      EXPECT_EQ(routed.where, "");
    }
  }
}

// nested(2) gives `[[1]]`; a million levels make a text of 2,000,001 characters.
std::string nested(std::size_t levels, const std::string& inner = "1") {
  return std::string(levels, '[') + inner + std::string(levels, ']');
}

// The payload is read only once the caller is admitted, with the strict reader; what it cannot
// read is answered, never thrown or crashed on.
TEST_F(CallRouterTest, PayloadsAreReadOnlyForAdmittedCallsAndEveryOneIsAnswered) {
  const std::string hosted = "https://pavaro.test/beta/";
  struct Case {
    const char* name;
    std::string payload;
    std::string url;
    std::string answer;  // the rejection's text, or "" when it reaches the command
  };
  const std::string invalid = "invalid payload for command `apple`: ";
  const std::vector<Case> cases = {
      {"127 levels", R"({"a":)" + nested(126) + "}", hosted, ""},
      {"128 levels", R"({"a":)" + nested(127) + "}", hosted,
       invalid + "nested deeper than 127 levels"},
      {"a million levels", nested(1000000), hosted, invalid + "nested deeper than 127 levels"},
      {"a million levels from a foreign frame", nested(1000000), "https://other.test/",
       "Command apple not allowed by ACL"},
      {"a lone surrogate", R"({"op":"\ud800","arg":"{}"})", hosted,
       invalid + "not valid JSON (at byte 13)"},
      {"not JSON", "op=access", hosted, invalid + "not valid JSON (at byte 0)"},
      {"cut short", R"({"op":"acc)", hosted, invalid + "not valid JSON (at byte 10)"},
      {"empty", "", hosted, invalid + "not valid JSON (at byte 0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Routed routed = route("apple", c.url, key_.text(), "main", std::nullopt, c.payload);
    ASSERT_TRUE(routed.reply.has_value());
    // No expected answer means the payload was read, so the command must have run and resolved.
    if (c.answer.empty()) {
      EXPECT_EQ(routed.where, "apple");
      EXPECT_TRUE(routed.reply->ok);
    } else {
      EXPECT_EQ(routed.where, "");
      EXPECT_EQ(routed.reply->value, c.answer);
    }
  }
}

// A call text is the id, a line break, the header as JSON, a line break and then the payload.
// Reading goes in two steps: read_call_header() yields the call with its payload still unread, and
// read_payload() interprets that later, as JSON or as bytes.
TEST(PageCallTest, ReadsTheBridgeScriptsCallTexts) {
  const std::string deep_id = nested(1000000);
  struct Case {
    const char* name;
    std::string text;
    std::string error;    // "" when the header reads
    nlohmann::json id;    // the id answered by, read or not
    std::string payload;  // JSON of the payload once read, "bytes:N" for N raw bytes, "!" + error
  };
  // A missing key still reads, while a key of the wrong type is refused. The byte row with 256 has
  // a good header, so it fails only when the payload is read.
  const std::vector<Case> cases = {
      {"a call", "1\n{\"cmd\":\"apple\",\"key\":\"k\"}\n{\"op\":\"a\",\"arg\":\"{}\"}", "", 1,
       R"({"arg":"{}","op":"a"})"},
      {"bytes", "3\n{\"cmd\":\"apple\",\"key\":\"k\",\"bytes\":true}\n[0,255,7]", "", 3, "bytes:3"},
      {"a byte over 255", "4\n{\"cmd\":\"apple\",\"key\":\"k\",\"bytes\":true}\n[256]", "", 4,
       "!invalid payload for command `apple`: bytes must be an array of byte values"},
      {"no key", "7\n{\"cmd\":\"apple\"}\n{}", "", 7, "{}"},
      {"no command", "6\n{\"key\":\"k\"}\n{}", "invalid call: no command name", 6, ""},
      {"a number for a key", "9\n{\"cmd\":\"apple\",\"key\":7}\n{}", "invalid call: bad key", 9,
       ""},
      {"a lone surrogate in the command", "5\n{\"cmd\":\"\\udc00\",\"key\":\"k\"}\n{}",
       "invalid call: no readable header", 5, ""},
      {"a deep header", "8\n{\"cmd\":" + nested(1000) + "}\n{}", "invalid call: no readable header",
       8, ""},
      {"a million levels for an id", deep_id + "\n{\"cmd\":\"apple\"}\n{}",
       "invalid call: it does not start with its number", nullptr, ""},
      {"an id too long to be a number", std::string(40, '9') + "\n{\"cmd\":\"apple\"}\n{}",
       "invalid call: it does not start with its number", nullptr, ""},
      {"no header", "10\n", "invalid call: no readable header", 10, ""},
      {"not a call", "not json", "invalid call: it does not start with its number", nullptr, ""},
      {"the old form", R"({"id":1,"cmd":"apple","key":"k"})",
       "invalid call: it does not start with its number", nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The id is read apart from the header, so a call with a broken header can still be answered
    // under its number: `10` with nothing after it gives 10. With no usable number the id is JSON
    // null.
    EXPECT_EQ(call_id(c.text), c.id);
    const auto call = read_call_header(c.text);
    if (!c.error.empty()) {
      ASSERT_FALSE(call);
      EXPECT_EQ(call.error().text, c.error);
      // Without a header there is no call to take a payload from.
      continue;
    }
    ASSERT_TRUE(call) << call.error().text;
    EXPECT_EQ(call->id, c.id);
    const auto payload = read_payload(*call);
    // No JSON text starts with `!`, so the mark cannot be confused with an expected payload.
    if (c.payload.starts_with("!")) {
      ASSERT_FALSE(payload);
      EXPECT_EQ("!" + payload.error().text, c.payload);
    } else if (c.payload.starts_with("bytes:")) {
      ASSERT_TRUE(payload);
      // get_if gives null if the payload was read as JSON, which the next line reports instead of
      // throwing.
      const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&*payload);
      ASSERT_NE(bytes, nullptr);
      // Compares the number of bytes, not their values: `[0,255,7]` has to give 3.
      EXPECT_EQ(std::to_string(bytes->size()), c.payload.substr(6));
    } else {
      ASSERT_TRUE(payload);
      // nlohmann::json keeps object keys sorted, so the first row expects `arg` before `op`
      // although the call sends them the other way round.
      EXPECT_EQ(std::get<nlohmann::json>(*payload).dump(), c.payload);
    }
  }
}

// Replies are written whatever the value holds: text that is not UTF-8 (a file name, say) is
// repaired, not thrown on.
TEST(PageCallTest, RepliesAreWrittenForAnyValue) {
  // The literal is split because a hex escape takes in the hex digits after it, and b is one. The
  // byte 0xff cannot occur in UTF-8 and comes out as U+FFFD, the bytes EF BF BD.
  EXPECT_EQ(reply_message(3, CallReply{true, std::string("a\xff"
                                                         "b")}),
            "{\"id\":3,\"ok\":true,\"value\":\"a\xEF\xBF\xBD"
            "b\"}");
  // A null id is what call_id() gives for a text without a number, so such a text can be answered
  // too.
  EXPECT_EQ(reply_message(nullptr, CallReply{false, "x"}), R"({"id":null,"ok":false,"value":"x"})");
}

}  // namespace
}  // namespace pavaro::host
