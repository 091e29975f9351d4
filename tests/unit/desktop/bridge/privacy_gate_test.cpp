// The remembered access decisions, on real files, and the bridge's access over them.
#include "calendar/privacy/privacy_gate.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <vector>

#include "calendar/vdir/vdir_store.h"
#include "desktop/src/bridge/bridge.h"
#include "tests/support/temporary_folder.h"

namespace pavaro::calendar {
namespace {

namespace fs = std::filesystem;

// Answers every question with a fixed answer, from a thread of its own, and counts them.
class FixedPrompter final : public AccessPrompter {
 public:
  explicit FixedPrompter(std::optional<bool> answer) : answer_(answer) {}
  // Destroying a thread that is still joinable ends the process, so every answer is waited for
  // first. No lock is taken, so no `ask` may still be running by then.
  ~FixedPrompter() override {
    for (auto& thread : threads_) thread.join();
  }

  // Records the question and hands the answer to a new thread, which runs it without holding the
  // mutex, so the callback may itself call `asked`. The thread owns copies of the callback and the
  // value and does not touch this object.
  void ask(EntityKind kind, PromptAnswer answer) override {
    std::lock_guard lock(mutex_);
    asked_.push_back(kind);
    threads_.emplace_back([answer = std::move(answer), value = answer_] { answer(value); });
  }

  // Returns a copy made under the lock, so the caller can compare it while other questions arrive.
  std::vector<EntityKind> asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  std::optional<bool> answer_;
  // Guards `asked_` and `threads_`. `answer_` needs no guard because it does not change after
  // construction.
  std::mutex mutex_;
  std::vector<EntityKind> asked_;
  std::vector<std::thread> threads_;
};

class PrivacyGateTest : public ::testing::Test {
 protected:
  // The completion's arguments, once it has run.
  static std::pair<bool, std::optional<base::Error>> request(PrivacyGate& gate, EntityKind kind) {
    // Turns the callback into a blocking call: `get` waits until the completion has run, on
    // whichever thread that is. A completion that never comes hangs the test, and a second one
    // would make `set_value` throw.
    std::promise<std::pair<bool, std::optional<base::Error>>> done;
    gate.request(kind, [&](bool granted, std::optional<base::Error> error) {
      done.set_value({granted, std::move(error)});
    });
    return done.get_future().get();
  }

  // Rewrites the file in place rather than replacing it with a new one. The temporary stream
  // closes at the end of the statement, so the contents are on file before a gate reads them.
  void write_file(const std::string& contents) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << contents;
  }

  nlohmann::json file_contents() const {
    std::ifstream in(file);
    return nlohmann::json::parse(in);
  }

  // Members are initialised in the order they are declared, so the folder must stand before the
  // two paths made from it. The `config/pavaro` folders do not exist yet; a gate that remembers
  // something has to create them.
  pavaro::testing::TemporaryFolder scratch_{"pavaro-privacy"};
  const fs::path& directory = scratch_.path();
  fs::path file = directory / "config" / "pavaro" / "access.json";
};

TEST_F(PrivacyGateTest, RemembersAYesOrANoAndNothingWithoutAnAnswer) {
  struct Case {
    const char* name = nullptr;
    std::optional<bool> answer;
    AuthorizationStatus remembered{};
  };
  const Case cases[] = {
      {"yes", true, AuthorizationStatus::full_access},
      {"no", false, AuthorizationStatus::denied},
      {"no answer", std::nullopt, AuthorizationStatus::not_determined},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case remembered, folder included, so each case begins undecided.
    fs::remove_all(file.parent_path());
    auto prompter = std::make_shared<FixedPrompter>(c.answer);
    PrivacyGate gate(file, prompter);
    EXPECT_EQ(gate.status(EntityKind::events), AuthorizationStatus::not_determined);

    const auto [granted, error] = request(gate, EntityKind::events);
    // A prompt without an answer counts as not granted, but it is not an error.
    EXPECT_EQ(granted, c.answer.value_or(false));
    EXPECT_FALSE(error);
    EXPECT_EQ(prompter->asked(), std::vector{EntityKind::events});
    EXPECT_EQ(gate.status(EntityKind::events), c.remembered);
    // The answer about events must not decide anything about reminders.
    EXPECT_EQ(gate.status(EntityKind::reminders), AuthorizationStatus::not_determined);
    // Another gate on the same file, as the next call would have, sees the same.
    EXPECT_EQ(PrivacyGate(file, nullptr).status(EntityKind::events), c.remembered);
    // Without an answer the file is not even created, so a later request can ask again.
    EXPECT_EQ(fs::exists(file), c.answer.has_value());
  }
}

TEST_F(PrivacyGateTest, ReadsTheFileAfreshAndTakesWhatItDoesNotKnowAsNotDetermined) {
  // One gate serves every case, so a decision kept from the previous contents would show up as a
  // wrong status in the next one.
  PrivacyGate gate(file, nullptr);
  // A value counts only if it is exactly one of the known texts: "Full Access" and 3 decide
  // nothing. Contents that do not parse, or are not an object, decide nothing at all. In the last
  // case the grant for events is well formed, but the 100000 nested arrays beside it make the
  // whole file count as undecided.
  const std::tuple<std::string, AuthorizationStatus, AuthorizationStatus> cases[] = {
      {R"({"events":"full access","reminders":"denied"})", AuthorizationStatus::full_access,
       AuthorizationStatus::denied},
      {R"({"events":"denied"})", AuthorizationStatus::denied, AuthorizationStatus::not_determined},
      {R"({"events":"Full Access","reminders":3})", AuthorizationStatus::not_determined,
       AuthorizationStatus::not_determined},
      {R"({"events":"full access",)", AuthorizationStatus::not_determined,
       AuthorizationStatus::not_determined},
      {R"(["full access"])", AuthorizationStatus::not_determined,
       AuthorizationStatus::not_determined},
      {"", AuthorizationStatus::not_determined, AuthorizationStatus::not_determined},
      {R"({"events":"full access","x":)" + std::string(100000, '[') + std::string(100000, ']') +
           "}",
       AuthorizationStatus::not_determined, AuthorizationStatus::not_determined},
  };
  for (const auto& [contents, events, reminders] : cases) {
    SCOPED_TRACE(contents);
    write_file(contents);
    EXPECT_EQ(gate.status(EntityKind::events), events);
    EXPECT_EQ(gate.status(EntityKind::reminders), reminders);
  }
}

// A decisions file that is a link (to grants written elsewhere) or a pipe is not read: nothing is
// decided, and asking never waits on a writer that does not come.
TEST_F(PrivacyGateTest, ALinkOrAPipeInPlaceOfTheFileDecidesNothing) {
  // Grants both kinds, so following the link would show as full access instead of passing
  // unnoticed.
  const fs::path elsewhere = directory / "elsewhere.json";
  std::ofstream(elsewhere) << R"({"events":"full access","reminders":"full access"})";
  for (const bool pipe : {false, true}) {
    SCOPED_TRACE(pipe ? "pipe" : "link");
    fs::create_directories(file.parent_path());
    // Takes away the link left by the first round before the pipe is made. Removing a link leaves
    // its target alone, and removing a path that does not exist is no error.
    fs::remove(file);
    if (pipe) {
      // Opening a pipe for reading normally blocks until a writer opens it, and none does here, so
      // a gate that simply opened the file would hang the test.
      ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    } else {
      fs::create_symlink(elsewhere, file);
    }
    PrivacyGate gate(file, nullptr);
    EXPECT_EQ(gate.status(EntityKind::events), AuthorizationStatus::not_determined);
    EXPECT_EQ(gate.status(EntityKind::reminders), AuthorizationStatus::not_determined);
  }
}

// Statuses come from a cache checked against the file, so edits in place that keep the size
// must still be seen, also when the modification time is set back, as copying tools do.
TEST_F(PrivacyGateTest, SeesEditsInPlaceThatKeepTheFileSize) {
  PrivacyGate gate(file, nullptr);
  write_file(R"({"events":"denied"})");
  EXPECT_EQ(gate.status(EntityKind::events), AuthorizationStatus::denied);
  // "denied" and "nope!!" both have six characters, so the size gives no hint that the contents
  // changed.
  write_file(R"({"events":"nope!!"})");
  EXPECT_EQ(gate.status(EntityKind::events), AuthorizationStatus::not_determined);

  const auto an_hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  write_file(R"({"events":"denied"})");
  fs::last_write_time(file, an_hour_ago);
  EXPECT_EQ(gate.status(EntityKind::events), AuthorizationStatus::denied);
  // The second status is asked with the file untouched and its modification time well in the past,
  // which is when a cached answer may be used.
  EXPECT_EQ(gate.status(EntityKind::events), AuthorizationStatus::denied);
  write_file(R"({"events":"nope!!"})");
  // The new time is still in the past and only one second from the old one, so the change must be
  // noticed without the file looking freshly written.
  fs::last_write_time(file, an_hour_ago + std::chrono::seconds(1));
  EXPECT_EQ(gate.status(EntityKind::events), AuthorizationStatus::not_determined);
}

TEST_F(PrivacyGateTest, ChangesOneDecisionAtATimeAndLeavesNoTemporaryFiles) {
  PrivacyGate gate(file, nullptr);
  ASSERT_TRUE(gate.remember(EntityKind::events, AuthorizationStatus::full_access));
  ASSERT_TRUE(gate.remember(EntityKind::reminders, AuthorizationStatus::denied));
  EXPECT_EQ(file_contents(), (nlohmann::json{{"events", "full access"}, {"reminders", "denied"}}));
  // Remembering `not_determined` removes the entry instead of writing a third kind of value, and
  // leaves the other decision as it was.
  ASSERT_TRUE(gate.remember(EntityKind::events, AuthorizationStatus::not_determined));
  EXPECT_EQ(file_contents(), (nlohmann::json{{"reminders", "denied"}}));
  EXPECT_EQ(gate.status(EntityKind::events), AuthorizationStatus::not_determined);

  // The lock file may stay beside the decisions. Any other name would be a temporary file left
  // over from a write.
  for (const auto& entry : fs::directory_iterator(file.parent_path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "access.json" || name == "access.json.lock") << name;
  }
}

TEST_F(PrivacyGateTest, ConcurrentDecisionsAreAllKept) {
  std::vector<std::thread> threads;
  // Forty threads, each with a gate of its own, so nothing but the file and its lock can
  // coordinate them. Each call changes one entry and must carry the other over. A call that wrote
  // back contents it had read before another call's write could drop that call's entry.
  for (int round = 0; round < 20; ++round) {
    threads.emplace_back([&] {
      EXPECT_TRUE(PrivacyGate(file, nullptr)
                      .remember(EntityKind::events, AuthorizationStatus::full_access));
    });
    threads.emplace_back([&] {
      EXPECT_TRUE(
          PrivacyGate(file, nullptr).remember(EntityKind::reminders, AuthorizationStatus::denied));
    });
  }
  for (auto& thread : threads) thread.join();
  // Threads for the same kind write the same value, so the expected contents do not depend on
  // which one finishes last.
  EXPECT_EQ(file_contents(), (nlohmann::json{{"events", "full access"}, {"reminders", "denied"}}));
}

TEST_F(PrivacyGateTest, AnAnswerThatCannotBeRememberedStillCountsAndCarriesTheError) {
  // The configuration "directory" is a regular file, so nothing can be written below it.
  std::ofstream(directory / "config") << "not a directory";
  PrivacyGate gate(file, std::make_shared<FixedPrompter>(true));
  // The user's yes holds for this request even though it could not be saved; the error travels
  // beside it.
  const auto [granted, error] = request(gate, EntityKind::reminders);
  EXPECT_TRUE(granted);
  ASSERT_TRUE(error);
  EXPECT_FALSE(error->text.empty());
  // Nothing reached the file, so the gate reports the kind as undecided and does not keep the yes
  // in memory.
  EXPECT_EQ(gate.status(EntityKind::reminders), AuthorizationStatus::not_determined);
}

TEST_F(PrivacyGateTest, TheBridgeAsksOnceThenTakesTheRememberedDecision) {
  // The prompter outlives the stores. Every store opened gets a new gate, so a decision can pass
  // from one to the next only through the file, while the questions of all gates are counted in
  // one place.
  auto prompter = std::make_shared<FixedPrompter>(true);
  const bridge::BridgeSettings settings{[&] {
    return std::make_unique<vdir::VdirStore>(directory / "calendars",
                                             std::make_shared<PrivacyGate>(file, prompter));
  }};
  const auto both = bridge::Reply::success(R"({"events":true,"reminders":true})");
  EXPECT_EQ(bridge::dispatch("access", "", settings), both);
  EXPECT_EQ(bridge::dispatch("access", "", settings), both);
  // Two `access` calls, but one question for each kind: the second call found both answers in the
  // file.
  EXPECT_EQ(prompter->asked(), (std::vector{EntityKind::events, EntityKind::reminders}));

  // Withdraws events through a separate gate. The next call must follow the file, and it must not
  // ask again, since a denial is a decision too.
  ASSERT_TRUE(PrivacyGate(file, nullptr).remember(EntityKind::events, AuthorizationStatus::denied));
  EXPECT_EQ(bridge::dispatch("access", "", settings),
            bridge::Reply::success(R"({"events":false,"reminders":true})"));
  // No event has this id, yet the answer is `denied` and not the success that an unknown id would
  // otherwise get.
  EXPECT_EQ(bridge::dispatch("del_event", R"({"id":"x"})", settings),
            bridge::Reply::failure("denied"));
  // Neither the withdrawn access nor the refused deletion led to a third question.
  EXPECT_EQ(prompter->asked().size(), 2u);
}

}  // namespace
}  // namespace pavaro::calendar
