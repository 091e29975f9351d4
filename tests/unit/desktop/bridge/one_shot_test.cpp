/*
 * Checks a channel that carries at most one value from a sender to a receiver waiting with a
 * deadline. The first send wins, and the receiver gets nullopt when the deadline passes or the
 * sender is destroyed unsent. Either end may move to another owner or thread, and an end that was
 * moved from answers with false or nullopt.
 */
#include "desktop/src/bridge/one_shot.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

namespace pavaro::bridge {
namespace {

using namespace std::chrono_literals;

// An hour away, so a nullopt in these tests comes from a lost or empty sender and not from the
// deadline.
auto far_future() {
  return std::chrono::steady_clock::now() + std::chrono::hours(1);
}

TEST(OneShot, HoldsAValueSentBeforeTheWaitAndTakesOnlyTheFirst) {
  auto [sender, receiver] = OneShot<std::string>::make();
  EXPECT_TRUE(sender.send("first"));
  EXPECT_FALSE(sender.send("second"));
  EXPECT_EQ(receiver.receive_until(far_future()), "first");
}

TEST(OneShot, ASenderGoneWithoutSendingEndsTheWaitAtOnce) {
  auto [sender, receiver] = OneShot<int>::make();
  std::thread drop([sender = std::move(sender)]() mutable {
    auto gone = std::move(sender);  // destroyed here, on another thread
  });
  EXPECT_EQ(receiver.receive_until(far_future()), std::nullopt);
  drop.join();
}

TEST(OneShot, ASendAfterTheReceiverIsGoneFailsQuietlyAndDropsTheValue) {
  auto [sender, receiver] = OneShot<std::shared_ptr<int>>::make();
  // Nothing was sent and the sender still lives, so this wait ends by its deadline.
  EXPECT_EQ(receiver.receive_until(std::chrono::steady_clock::now() + 1ms), std::nullopt);
  { auto gone = std::move(receiver); }
  auto value = std::make_shared<int>(7);
  EXPECT_FALSE(sender.send(value));
  EXPECT_EQ(value.use_count(), 1);  // not kept anywhere
}

TEST(OneShot, MovedFromEndsAreHarmless) {
  auto [sender, receiver] = OneShot<int>::make();
  auto other_sender = std::move(sender);
  auto other_receiver = std::move(receiver);
  EXPECT_FALSE(sender.send(1));  // NOLINT(bugprone-use-after-move): checked on purpose
  EXPECT_EQ(receiver.receive_until(far_future()), std::nullopt);  // NOLINT
  EXPECT_TRUE(other_sender.send(2));
  EXPECT_EQ(other_receiver.receive_until(far_future()), 2);
}

}  // namespace
}  // namespace pavaro::bridge
