// One call from a page, through the key check, the application's real grant table and routing.
#include "host/core/call_router.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "desktop/src/lib/host_configuration.h"

namespace pavaro::host {
namespace {

// What one call led to. The reply stays empty until the reply channel is resolved, so a call
// nobody answered differs from one that was refused.
struct Routed {
  std::string where;  // "apple", "host", or "" when no handler ran
  std::optional<CallReply> reply;
};

// Builds a router from the application's real grant check and exemption, with two small handlers
// that record in routed_ that they ran.
class CallRouterTest : public ::testing::Test {
 protected:
  CallRouterTest()
      : key_(InvocationKey::from_bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})),
        config_(app::host_configuration(std::make_shared<const config::BuiltConfiguration>(
            config::build_app_configuration({"pavaro.test", "www.pavaro.test"})))) {
    CommandTable commands;
    // Echoes the JSON payload. std::get throws if the payload holds raw bytes, so route() passes
    // JSON.
    commands.emplace("apple", [this](Payload payload, ReplyChannel reply) {
      routed_.where = "apple";
      reply.resolve(std::get<nlohmann::json>(payload));
    });
    // Only app.name has a handler. Any other host operation that gets past the grant ends in the
    // "not implemented" reply, which the table of cases uses to tell the two stages apart.
    HostOperationTable operations;
    operations.emplace("app.name",
                       [this](const Caller& caller, const Payload&, ReplyChannel reply) {
                         routed_.where = "host";
                         // Answering with the window's label shows that the Caller reached the
                         // handler unchanged.
                         reply.resolve(caller.window_label);
                       });
    router_.emplace(key_, config_.grant_check, std::move(commands), std::move(operations),
                    config_.exempt_command);
  }

  // Sends one call and returns a copy of what was recorded. The reply has to come before
  // router_->route returns, as nothing here waits for it.
  Routed route(std::string command, std::string url, std::string key, std::string label = "main") {
    // Without this reset a refused call would still show the handler and reply of the case before
    // it.
    routed_ = {};
    PageCall call{1, std::move(command), std::move(key), nlohmann::json{{"op", "x"}}};
    router_->route(Caller{std::move(url), true, std::move(label)}, std::move(call),
                   ReplyChannel([this](CallReply reply) { routed_.reply = std::move(reply); }));
    return routed_;
  }

  InvocationKey key_;
  HostConfig config_;
  std::optional<CallRouter> router_;
  Routed routed_;
};

// Most refused rows change one thing in a call that would pass, so the reply names the check that
// stopped it: the key first, then the grant, then the search for a handler.
TEST_F(CallRouterTest, KeyThenGrantThenRoute) {
  const std::string hosted = "https://pavaro.test/beta/?desktop=1";
  std::string near_key = key_.text();
  // Changes the last character to one that surely differs: '0' becomes '1' and anything else
  // becomes '0'. The length stays the same, so only the comparison of contents can refuse it.
  near_key.back() = near_key.back() == '0' ? '1' : '0';
  struct Case {
    const char* name;
    std::string command, url, key, label;
    std::string where;
    bool ok;
    std::string value;  // the reply's text ("" to skip)
  };
  // Names are matched and repeated exactly as sent, hence the two blanks in the reply to "apple ".
  // The last row comes from an address the grant refuses for other commands; getting the
  // missing-handler reply instead shows that the exemption skipped the grant.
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
    EXPECT_EQ(routed.where, c.where);
    // Stops the whole test here, as the lines below read the reply.
    ASSERT_TRUE(routed.reply.has_value());
    EXPECT_EQ(routed.reply->ok, c.ok);
    if (!c.value.empty()) {
      EXPECT_EQ(routed.reply->value, c.value);
    }
  }
}

// A message without a key still parses, since comparing keys is the router's work, but a key or
// command of the wrong type is refused. A missing payload becomes an empty object.
TEST(PageCallTest, ReadsTheBridgeScriptsMessages) {
  struct Case {
    const char* text;
    bool valid;
    const char* payload;  // JSON of the payload, or "bytes:N" for raw bytes of length N
  };
  // Byte values 0 and 255 are the ends of the allowed range; 256 and -1 must be refused rather
  // than wrapped to 0 and 255. The first row expects "arg" before "op" because nlohmann::json
  // keeps an object's keys sorted.
  const std::vector<Case> cases = {
      {R"({"id":1,"cmd":"apple","key":"k","payload":{"op":"a","arg":"{}"}})", true,
       R"({"arg":"{}","op":"a"})"},
      {R"({"id":2,"cmd":"apple","key":"k"})", true, "{}"},
      {R"({"id":3,"cmd":"apple","key":"k","bytes":[0,255,7]})", true, "bytes:3"},
      {R"({"id":4,"cmd":"apple","key":"k","bytes":[256]})", false, ""},
      {R"({"id":5,"cmd":"apple","key":"k","bytes":[-1]})", false, ""},
      {R"({"id":6,"key":"k"})", false, ""},
      {R"({"id":7,"cmd":"apple"})", true, "{}"},
      {R"({"id":9,"cmd":"apple","key":7})", false, ""},
      {R"({"id":8,"cmd":7,"key":"k"})", false, ""},
      {R"(["apple"])", false, ""},
      {"not json", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto call = parse_page_call(c.text);
    ASSERT_EQ(call.has_value(), c.valid);
    // A refused message has no payload to look at.
    if (!call) continue;
    const std::string expected = c.payload;
    // For "bytes:3" the part after the six-character prefix is "3", which is compared with the
    // number of bytes.
    if (expected.starts_with("bytes:")) {
      const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&call->payload);
      ASSERT_NE(bytes, nullptr);
      EXPECT_EQ(std::to_string(bytes->size()), expected.substr(6));
    } else {
      EXPECT_EQ(std::get<nlohmann::json>(call->payload).dump(), expected);
    }
  }
}

}  // namespace
}  // namespace pavaro::host
