// The `apple` command entry: reading the payload, the error texts, the reply forms and calls
// that overlap, on a real task runner with the scripted store behind the bridge.
#include "desktop/src/lib/command_entry.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>

#include "tests/support/scripted_store.h"

namespace pavaro::host {

// Stands in the namespace of CallReply so that argument-dependent lookup finds it from inside
// EXPECT_EQ. The value is compared as JSON, so a string holding JSON differs from the object it
// spells.
bool operator==(const CallReply& a, const CallReply& b) {
  return a.ok == b.ok && a.value == b.value;
}

// GoogleTest finds this by the same lookup and uses it to show both replies when a comparison
// fails.
void PrintTo(const CallReply& reply, std::ostream* out) {
  *out << (reply.ok ? "resolve " : "reject ") << reply.value.dump();
}

}  // namespace pavaro::host

namespace pavaro::app {
namespace {

using bridge::testing::AccessAnswer;
using bridge::testing::asks;
using bridge::testing::decided;
using bridge::testing::Script;
using calendar::AuthorizationStatus;
using nlohmann::json;

constexpr auto events = calendar::EntityKind::events;
constexpr auto reminders = calendar::EntityKind::reminders;

// Holds one handler over a running task runner and a scripted store. The order of the members
// matters: settings is built from script, and handler from runner and settings, so each must be
// declared after what it uses. Destruction runs the other way, handler first.
class CommandEntryTest : public ::testing::Test {
 protected:
  // Makes one call and gives the future of its reply.
  std::future<host::CallReply> call(host::Payload payload) {
    // The reply may come on another thread after call() has returned, so the callback shares
    // ownership of the promise. If the callback is destroyed without being called, the future
    // reports a broken promise and get() throws instead of blocking. A second reply would throw
    // from set_value.
    auto promise = std::make_shared<std::promise<host::CallReply>>();
    auto future = promise->get_future();
    handler(std::move(payload), host::ReplyChannel([promise](const host::CallReply& reply) {
              promise->set_value(reply);
            }));
    return future;
  }
  // Blocks with no time limit, so a call that is held up shows as a hanging test.
  host::CallReply call_and_wait(host::Payload payload) { return call(std::move(payload)).get(); }

  static host::CallReply failure(const std::string& text) { return {false, json(text)}; }

  std::shared_ptr<Script> script = std::make_shared<Script>();
  bridge::BridgeSettings settings{bridge::testing::scripted_opener(script)};
  // The overlap test needs a runner that can go on answering while one job is blocked; the
  // cancellation test swaps in a runner of (1, 1) for the opposite effect.
  std::unique_ptr<host::TaskRunner> runner = std::make_unique<host::TaskRunner>(2, 4);
  host::CommandHandler handler = apple_command_handler(*runner, settings);
};

TEST_F(CommandEntryTest, ArgumentErrorsHaveTheirExactTextsAndNeverReachTheBridge) {
  const std::string op_opening = "invalid args `op` for command `apple`: ";
  const std::string arg_opening = "invalid args `arg` for command `apple`: ";
  // Each row pairs a payload with the whole error text. The key match is exact, so "Op" counts as
  // a missing op, and a null or array payload is reported as lacking op as well. A bytes payload
  // gets its own text, even when it is empty or its bytes spell {}.
  const std::pair<host::Payload, std::string> cases[] = {
      {json::object(), op_opening + "command apple missing required key op"},
      {json{{"arg", "{}"}}, op_opening + "command apple missing required key op"},
      {json{{"op", "access"}}, arg_opening + "command apple missing required key arg"},
      {json{{"Op", "access"}, {"arg", "{}"}}, op_opening + "command apple missing required key op"},
      {json{{"op", "access"}, {"arg", json{{"a", 1}}}},
       arg_opening + "invalid type: map, expected a string"},
      {json{{"op", "access"}, {"arg", json::object()}},
       arg_opening + "invalid type: map, expected a string"},
      {json{{"op", json::array({"access"})}, {"arg", "{}"}},
       op_opening + "invalid type: sequence, expected a string"},
      {json{{"op", nullptr}, {"arg", "{}"}}, op_opening + "invalid type: null, expected a string"},
      {json{{"op", true}, {"arg", "{}"}}, op_opening + "invalid type: boolean, expected a string"},
      {json{{"op", 3}, {"arg", "{}"}}, op_opening + "invalid type: integer, expected a string"},
      {json{{"op", "access"}, {"arg", 1.5}},
       arg_opening + "invalid type: floating point number, expected a string"},
      // op is read first: when both are wrong only op is reported.
      {json{{"op", 1}, {"arg", 2}}, op_opening + "invalid type: integer, expected a string"},
      {json(nullptr), op_opening + "command apple missing required key op"},
      {json::array({"access", "{}"}), op_opening + "command apple missing required key op"},
      {std::vector<std::uint8_t>{'{', '}'},
       op_opening +
           "command apple expected a value for key op but the IPC call used a bytes payload"},
      {std::vector<std::uint8_t>{},
       op_opening +
           "command apple expected a value for key op but the IPC call used a bytes payload"},
  };
  for (const auto& [payload, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(call_and_wait(payload), failure(text));
  }
  // Checked once after all rows: not one of the refused calls opened a store.
  EXPECT_EQ(script->stores_opened(), 0);
}

TEST_F(CommandEntryTest, PassesTheTextsOnUnchangedAndRepliesWithAJsonString) {
  script->set(events, decided(AuthorizationStatus::full_access));
  script->set(reminders, decided(AuthorizationStatus::denied));
  const host::CallReply access{true, json(R"({"events":true,"reminders":false})")};

  EXPECT_EQ(call_and_wait(json{{"op", "access"}, {"arg", ""}}), access);
  // Neither an argument that is not valid JSON nor an unknown extra key changes the reply.
  EXPECT_EQ(call_and_wait(json{{"op", "access"}, {"arg", "[1,"}, {"extra", {1, 2}}}), access);
  const host::CallReply reply = call_and_wait(json{{"op", "access"}, {"arg", "{}"}});
  ASSERT_TRUE(reply.value.is_string());  // a string holding JSON, never an object

  // An op that is present but empty passes the payload check and is refused later, with a
  // different text. The leading space in the next line shows that op is not trimmed.
  EXPECT_EQ(call_and_wait(json{{"op", ""}, {"arg", "{}"}}), failure("Unknown request"));
  EXPECT_EQ(call_and_wait(json{{"op", " access"}, {"arg", "{}"}}), failure("Unknown request"));
  // Access is judged per kind: events are granted here, yet the reminder listing fails.
  EXPECT_EQ(call_and_wait(json{{"op", "reminders"}, {"arg", "{}"}}), failure("denied"));
}

TEST_F(CommandEntryTest, ACallWaitingOnAPromptDoesNotDelayOneThatNeedsNone) {
  script->set(events, asks(AccessAnswer::held, true));
  script->set(reminders, decided(AuthorizationStatus::denied));

  auto first = call(json{{"op", "access"}, {"arg", "{}"}});
  // Waits until the first job is really blocked in the prompt; without this the calls below might
  // finish before it and prove nothing.
  script->wait_for_held(1);
  // Replies come back while the first call still waits for the user.
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(call_and_wait(json{{"op", "del_rem"}, {"arg", R"({"id":"x"})"}}), failure("denied"));
    EXPECT_EQ(call_and_wait(json{{"op", "nope"}, {"arg", "{}"}}), failure("Unknown request"));
  }
  // A wait of zero only polls, and timeout means that the first reply has not been given yet.
  EXPECT_EQ(first.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  script->release_access(true);
  EXPECT_EQ(first.get(), (host::CallReply{true, json(R"({"events":true,"reminders":false})")}));
}

TEST_F(CommandEntryTest, AJobTheRunnerDropsIsReportedCancelled) {
  // One blocking thread: the second call's job queues behind the first.
  runner = std::make_unique<host::TaskRunner>(1, 1);
  // The fixture's handler was built on the runner just replaced, so it has to be made again on the
  // new one.
  handler = apple_command_handler(*runner, settings);
  script->set(events, asks(AccessAnswer::held, true));
  script->set(reminders, decided(AuthorizationStatus::full_access));

  auto first = call(json{{"op", "access"}, {"arg", "{}"}});
  // Makes sure the only blocking thread is taken before the second call is queued.
  script->wait_for_held(1);
  // The handler queues the job before it returns.
  auto second = call(json{{"op", "access"}, {"arg", "{}"}});

  // The pointer is taken beforehand because reset() changes runner on the other thread, where
  // reading it from here would be a race. The object stays alive during the polling below, since
  // its destruction waits for the first job, which is held until release_access.
  host::TaskRunner* raw = runner.get();
  // Runs on its own thread because it blocks until the first job ends, and this thread is the one
  // that has to release that job.
  std::thread shutdown([&] { runner.reset(); });
  while (!raw->shutting_down()) std::this_thread::yield();
  script->release_access(false);  // lets the running job finish, as a shutdown waits for it
  shutdown.join();

  EXPECT_EQ(first.get(), (host::CallReply{true, json(R"({"events":false,"reminders":true})")}));
  // The dropped job still answers its caller, with an error naming it as the second task of this
  // runner.
  EXPECT_EQ(second.get(), failure("task 2 was cancelled"));
  EXPECT_EQ(script->requests(events), 1);  // the second job never ran
}

}  // namespace
}  // namespace pavaro::app
