// The access check and the dispatcher's table and gate, against the scripted store.
#include "desktop/src/bridge/access.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "desktop/src/bridge/bridge.h"
#include "tests/support/scripted_store.h"

namespace pavaro::bridge {
namespace {

using namespace std::chrono_literals;
using calendar::AuthorizationStatus;
using testing::AccessAnswer;
using testing::asks;
using testing::decided;
using testing::Script;
using testing::ScriptedStore;

// Checks has_access directly and then through dispatch, with a Script standing in for the system's
// calendar access. A test sets the status or the kind of answer for events and reminders, runs the
// call, and then reads from the same script how many requests were made and what was saved.
// Together the tests hold that only full access counts, that a prompt appears only while the
// status is undecided, and that no answer in time means no.
constexpr auto events = calendar::EntityKind::events;
constexpr auto reminders = calendar::EntityKind::reminders;

// A wait no test reaches unless the code under test waits when it must not.
constexpr auto generous_wait = std::chrono::hours(1);

class AccessTest : public ::testing::Test {
 protected:
  // Binds the opener to the script held at this moment, so a test has to replace the script before
  // it calls this.
  BridgeSettings settings(std::chrono::steady_clock::duration wait = generous_wait) {
    return BridgeSettings{testing::scripted_opener(script), wait};
  }

  // Shared, so that a test can still read counts and release held answers after the store that
  // used the script is gone.
  std::shared_ptr<Script> script = std::make_shared<Script>();
};

TEST_F(AccessTest, DecidedStatusesAnswerWithoutAPrompt) {
  // Write-only access counts as none, and so do the raw values 5 and 255: anything but full access
  // must come out false.
  const std::pair<AuthorizationStatus, bool> cases[] = {
      {AuthorizationStatus::full_access, true},     {AuthorizationStatus::restricted, false},
      {AuthorizationStatus::denied, false},         {AuthorizationStatus::write_only, false},
      {static_cast<AuthorizationStatus>(5), false}, {static_cast<AuthorizationStatus>(255), false},
  };
  for (const auto& [status, expected] : cases) {
    SCOPED_TRACE(static_cast<int>(status));
    // A prompt would be answered yes at once, so only a missing request shows it was skipped.
    script->set(events, decided(status));
    ScriptedStore store(script);
    EXPECT_EQ(has_access(store, events, generous_wait), expected);
    EXPECT_EQ(script->requests(events), 0);
  }
}

TEST_F(AccessTest, NotDeterminedAsksAndTakesTheAnswer) {
  struct Case {
    const char* name = nullptr;
    testing::KindScript script;
    bool expected = false;
  };
  // The answer decides, not the error: a grant that arrives with an error still counts as a grant.
  // A dropped completion has to end the wait at once as a refusal, or the case would hang for the
  // whole hour.
  const base::Error error{"The operation couldn't be completed."};
  const Case cases[] = {
      {"granted at once, before the wait", asks(AccessAnswer::at_once, true), true},
      {"refused at once", asks(AccessAnswer::at_once, false), false},
      {"granted from another thread", asks(AccessAnswer::other_thread, true), true},
      {"refused from another thread", asks(AccessAnswer::other_thread, false), false},
      {"granted together with an error", asks(AccessAnswer::at_once, true, error), true},
      {"refused together with an error", asks(AccessAnswer::other_thread, false, error), false},
      {"completion dropped unanswered", asks(AccessAnswer::dropped, true), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new script for each case starts the request counts at zero and forgets the answer given in
    // the case before.
    script = std::make_shared<Script>();
    script->set(reminders, c.script);
    ScriptedStore store(script);
    EXPECT_EQ(has_access(store, reminders, generous_wait), c.expected);
    EXPECT_EQ(script->requests(reminders), 1);
    EXPECT_EQ(script->requests(events), 0);
  }
}

TEST_F(AccessTest, NoAnswerByTheDeadlineIsFalseAndALateAnswerIsDroppedQuietly) {
  // The answer is held back until release_access, so the 20 ms run out first and the store is
  // destroyed before the answer comes.
  script->set(events, asks(AccessAnswer::held, true));
  {
    ScriptedStore store(script);
    EXPECT_FALSE(has_access(store, events, 20ms));
  }
  // The call is gone; the completion, which outlives it, now answers into a closed channel.
  script->release_access(true);
  // The late grant is still recorded, although the call that asked for it has already returned
  // false.
  EXPECT_EQ(script->status(events), AuthorizationStatus::full_access);

  // A completion that never comes at all.
  script->set(reminders, asks(AccessAnswer::never, true));
  ScriptedStore store(script);
  EXPECT_FALSE(has_access(store, reminders, 20ms));
}

TEST_F(AccessTest, AGrantIsRememberedAndNotAskedAgain) {
  script->set(events, asks(AccessAnswer::at_once, true));
  ScriptedStore store(script);
  EXPECT_TRUE(has_access(store, events, generous_wait));
  EXPECT_TRUE(has_access(store, events, generous_wait));
  // The first call asks and is granted; the second must find the status decided and send no
  // request.
  EXPECT_EQ(script->requests(events), 1);
}

TEST_F(AccessTest, AccessOperationAsksForEventsThenRemindersAndReportsBoth) {
  script->set(events, asks(AccessAnswer::held, true));
  script->set(reminders, asks(AccessAnswer::held, false));
  Reply reply;
  // dispatch blocks until its requests are answered, so it runs on a thread of its own while this
  // one releases the answers. The reply is read only after join(), which keeps the two threads
  // from touching it at once.
  std::thread call([&] { reply = dispatch("access", "", settings()); });
  script->wait_for_held(1);
  // The reminders request is sent only once the events request is answered.
  EXPECT_EQ(script->requests(events), 1);
  EXPECT_EQ(script->requests(reminders), 0);
  script->release_access(true);
  // Waits for the second request to be held before answering it; a release sent too early would
  // have nothing to answer.
  script->wait_for_held(1);
  EXPECT_EQ(script->requests(reminders), 1);
  script->release_access(false);
  call.join();
  EXPECT_EQ(reply, Reply::success(R"({"events":true,"reminders":false})"));
}

TEST_F(AccessTest, AccessOperationReportsEveryCombination) {
  using enum AuthorizationStatus;
  // The two kinds are reported independently, and write_only shows up as false. The body with an
  // unused key must not change the reply.
  const std::tuple<AuthorizationStatus, AuthorizationStatus, const char*> cases[] = {
      {full_access, full_access, R"({"events":true,"reminders":true})"},
      {full_access, denied, R"({"events":true,"reminders":false})"},
      {write_only, full_access, R"({"events":false,"reminders":true})"},
      {restricted, denied, R"({"events":false,"reminders":false})"},
  };
  for (const auto& [event_status, reminder_status, expected] : cases) {
    SCOPED_TRACE(expected);
    script->set(events, decided(event_status));
    script->set(reminders, decided(reminder_status));
    EXPECT_EQ(dispatch("access", R"({"ignored":1})", settings()), Reply::success(expected));
  }
  EXPECT_EQ(script->requests(events) + script->requests(reminders), 0);
}

// Running out of time on events must not end the operation: reminders are still asked about, and
// the reply is a normal success with both false.
TEST_F(AccessTest, AccessOperationWithNoAnswerReportsFalseAfterTheWait) {
  script->set(events, asks(AccessAnswer::never));
  script->set(reminders, asks(AccessAnswer::never));
  EXPECT_EQ(dispatch("access", "{}", settings(10ms)),
            Reply::success(R"({"events":false,"reminders":false})"));
  EXPECT_EQ(script->requests(events), 1);
  EXPECT_EQ(script->requests(reminders), 1);
}

TEST_F(AccessTest, NamesOutsideTheTableAreUnknownAndAskNothing) {
  // Names are matched exactly, so a change of case, a hyphen or a stray space or line end makes a
  // name unknown.
  for (const char* op : {"", "Access", "EVENTS", "events ", " events", "add-event", "del_evt",
                         "reminder", "access\n", "access\t", "del_rem\r"}) {
    SCOPED_TRACE(op);
    EXPECT_EQ(dispatch(op, "{}", settings()), Reply::failure("Unknown request"));
  }
  // The explicit length of 7 keeps the zero byte as part of the name; a plain literal would end
  // before it and match "access".
  EXPECT_EQ(dispatch(std::string_view("access\0", 7), "{}", settings()),
            Reply::failure("Unknown request"));
  EXPECT_EQ(script->requests(events) + script->requests(reminders), 0);
}

TEST_F(AccessTest, GatedOperationsAnswerDeniedWithoutAccess) {
  // Write-only access is not enough even for add_event, which only writes.
  script->set(events, decided(AuthorizationStatus::write_only));
  script->set(reminders, asks(AccessAnswer::at_once, false));
  for (const char* op : {"events", "add_event", "del_event"}) {
    SCOPED_TRACE(op);
    // The body has a title, a start and an end, so the refusal comes from the access check and not
    // from missing fields.
    EXPECT_EQ(dispatch(op, R"({"title":"x","start":0,"end":1})", settings()),
              Reply::failure("denied"));
  }
  for (const char* op : {"reminders", "add_rem", "set_rem", "del_rem"}) {
    SCOPED_TRACE(op);
    EXPECT_EQ(dispatch(op, "{}", settings()), Reply::failure("denied"));
  }
  // Asked once for reminders; the refusal is remembered, as a system store would.
  EXPECT_EQ(script->requests(reminders), 1);
  EXPECT_EQ(script->requests(events), 0);
  // Refused operations must leave nothing behind in the script.
  EXPECT_TRUE(script->events.empty());
  EXPECT_TRUE(script->saved_reminders.empty());
}

TEST_F(AccessTest, GatedOperationWithNoAnswerIsDeniedAfterTheWait) {
  script->set(events, asks(AccessAnswer::never));
  // A prompt left unanswered gives the same reply as a refusal, after 10 ms here instead of the
  // hour.
  EXPECT_EQ(dispatch("add_event", R"({"title":"x"})", settings(10ms)), Reply::failure("denied"));
  EXPECT_TRUE(script->saved_events.empty());
}

TEST_F(AccessTest, EachCallOpensItsOwnStore) {
  script->set(events, decided(AuthorizationStatus::denied));
  static_cast<void>(dispatch("events", "{}", settings()));
  // Even a name outside the table opens a store, which is why the count below is 2.
  static_cast<void>(dispatch("nothing", "{}", settings()));
  EXPECT_EQ(script->stores_opened(), 2);
}

TEST(Dispatch, AnswersWhenNoStoreCanBeOpened) {
  // The opener runs but returns null, unlike the empty settings further down, which name no opener
  // at all. Both must give a failed reply rather than a crash.
  const BridgeSettings no_store{[] { return std::unique_ptr<calendar::Store>(); }};
  EXPECT_FALSE(dispatch("access", "{}", no_store).ok);
  EXPECT_FALSE(dispatch("events", "{}", no_store).ok);
  // An unknown name is still reported as such when there is no store.
  EXPECT_EQ(dispatch("Access", "{}", no_store), Reply::failure("Unknown request"));
  EXPECT_FALSE(dispatch("access", "{}", BridgeSettings{}).ok);
}

}  // namespace
}  // namespace pavaro::bridge
