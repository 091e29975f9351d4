/*
 * Checks the framing of calls and replies between a web process and the host, first on byte
 * strings alone and then over a real socket pair. A message is a four-byte little-endian length
 * and a body that begins with an eight-byte sequence number; MessageReader turns a stream cut
 * anywhere back into bodies. In the socket tests the fixture plays the web process: open() hands
 * one end to a PageChannel, write_all() sends calls, the channel's thread records them under a
 * mutex, and replies sent through the saved ReplySender are read back from the other end.
 */
#include "host/core/page_channel.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace pavaro::host {
namespace {

using wire::CallMessage;
using wire::ReplyMessage;

// Feeds the stream in pieces of `step` bytes, which must not be zero, and takes out every finished
// body after each piece, since one piece may complete several messages or none.
std::vector<std::string> bodies_of(const std::string& bytes, std::size_t step) {
  wire::MessageReader reader;
  std::vector<std::string> bodies;
  for (std::size_t at = 0; at < bytes.size(); at += step) {
    reader.append(bytes.data() + at, std::min(step, bytes.size() - at));
    while (auto body = reader.next()) bodies.push_back(body->bytes);
  }
  return bodies;
}

TEST(PageWireTest, MessagesSurviveAnySplitOfTheStream) {
  const CallMessage first{7, true, "https://pavaro.test/beta/?a=1", "https://pavaro.test",
                          R"({"cmd":"apple"})"};
  const CallMessage second{8, false, "", "", ""};
  // The explicit length of 16 (11 + 1 + 4) keeps the NUL and what follows it; a plain literal
  // would stop at the NUL.
  const ReplyMessage third{7, std::string("{\"ok\":true}\0tail", 16)};
  const std::string stream = *encode(first) + *encode(second) + *encode(third);
  // Steps of 1 and 3 cut even the four-byte length apart; the last step delivers all three
  // messages in a single append.
  for (const std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{13}, stream.size()}) {
    const auto bodies = bodies_of(stream, step);
    ASSERT_EQ(bodies.size(), 3U) << "step " << step;
    const auto a = wire::decode_call(bodies[0]);
    const auto b = wire::decode_call(bodies[1]);
    const auto c = wire::decode_reply(bodies[2]);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->sequence, 7U);
    EXPECT_TRUE(a->main_frame);
    EXPECT_EQ(a->frame_url, first.frame_url);
    EXPECT_EQ(a->frame_origin, first.frame_origin);
    EXPECT_EQ(a->call, first.call);
    EXPECT_EQ(b->sequence, 8U);
    EXPECT_FALSE(b->main_frame);
    EXPECT_TRUE(b->frame_url.empty() && b->call.empty());
    EXPECT_EQ(c->sequence, 7U);
    EXPECT_EQ(c->text, third.text);
  }
}

TEST(PageWireTest, MalformedBodiesAreRefused) {
  // Dropping the four length bytes leaves the body: the number in bytes 0 to 7, the frame flag at
  // 8, the address length at 9 to 12, the 15 address bytes from 13, and the origin length at 28.
  // The offsets below depend on this address, so changing it moves the origin length.
  std::string valid =
      encode(CallMessage{1, false, "https://a.test/", "https://a.test", "{}"})->substr(4);
  std::string bad_flag = valid;
  bad_flag[8] = '\2';
  std::string long_url = valid;
  long_url[9] = '\x7f';  // the address would run past the end of the body
  std::string long_origin = valid;
  long_origin[28] = '\x7f';  // the origin would run past the end of the body
  // Twelve bytes end inside the address length, so this body breaks off before any text begins.
  for (const auto& body : {std::string(), valid.substr(0, 12), bad_flag, long_url, long_origin}) {
    EXPECT_FALSE(wire::decode_call(body)) << body.size();
  }
  // One byte short of the sequence number.
  EXPECT_FALSE(wire::decode_reply(std::string(7, '\0')));
}

TEST(PageWireTest, AMessageOverTheLimitIsPassedOverAndTheStreamGoesOn) {
  const std::uint32_t limit = 64;
  // The length counts the body without itself: 0x1000 is 4096, made of the 8 number bytes below
  // and 4088 bytes of filler.
  std::string oversized("\x00\x10\x00\x00", 4);  // 4 KiB, over the limit
  for (int i = 0; i < 8; ++i) oversized.push_back(static_cast<char>(i == 0 ? 42 : 0));
  oversized += std::string(4096 - 8, 'x');
  const std::string stream = oversized + *encode(ReplyMessage{43, "after"});
  for (const std::size_t step :
       {std::size_t{1}, std::size_t{7}, std::size_t{1000}, stream.size()}) {
    wire::MessageReader reader(limit);
    std::vector<wire::Body> bodies;
    for (std::size_t at = 0; at < stream.size(); at += step) {
      reader.append(stream.data() + at, std::min(step, stream.size() - at));
      while (auto body = reader.next()) bodies.push_back(std::move(*body));
    }
    // The oversized message still yields one body, in its place in the order, and the reader finds
    // the start of the next message after it.
    ASSERT_EQ(bodies.size(), 2U) << "step " << step;
    EXPECT_TRUE(bodies[0].too_large);
    // The number is kept although the rest is passed over, so that the refusal can be tied to its
    // call.
    EXPECT_EQ(wire::sequence_of(bodies[0].bytes), 42U);
    EXPECT_FALSE(bodies[1].too_large);
    EXPECT_EQ(wire::decode_reply(bodies[1].bytes)->text, "after");
  }
}

TEST(PageWireTest, EncodingRefusesWhatTheLengthCannotCarry) {
  CallMessage call{1, true, "https://pavaro.test/", "https://pavaro.test", {}};
  // The call text alone takes up the whole limit, so the number, flag, address and origin push the
  // message over it.
  call.call.assign(wire::max_call_message_size, 'x');
  EXPECT_FALSE(encode(call));
  call.call.resize(1000);
  EXPECT_TRUE(encode(call));
}

// A channel with the web process's end held by the test.
class PageChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::array<int, 2> ends{};
    // Both ends are non-blocking, which is why write_all() and read_replies() wait with poll().
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends.data()), 0);
    host_end_ = base::UniqueFd(ends[0]);
    peer_ = base::UniqueFd(ends[1]);
  }

  // Moves host_end_ into the channel, so it can be called once in a test. The callback runs on the
  // channel's thread and shares its results with the test through mutex_.
  void open() {
    channel_ = std::make_unique<PageChannel>(
        std::move(host_end_),
        [this](std::uint64_t sequence, base::Result<CallMessage> call, const ReplySender& sender) {
          const std::lock_guard guard(mutex_);
          // A failed call is stored as a message whose text is "!" and the error, so one list
          // shows calls and failures in the order they came.
          calls_.push_back(call ? std::move(*call)
                                : CallMessage{sequence, false, "", "", "!" + call.error().text});
          // Kept so that the test can reply from its own threads, even after the channel is gone.
          sender_ = sender;
          reader_thread_ = std::this_thread::get_id();
          arrived_.notify_all();
        });
  }

  // Returns false if the calls have not come within ten seconds. The callback fills calls_,
  // sender_ and reader_thread_ under one lock, so once this returns true all three are set.
  bool wait_for_calls(std::size_t count) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::seconds(10),
                             [&] { return calls_.size() >= count; });
  }

  void write_all(const std::string& bytes) const {
    std::size_t at = 0;
    while (at < bytes.size()) {
      // MSG_NOSIGNAL makes a closed channel an error here; SIGPIPE would end the whole test
      // program.
      const auto sent = ::send(peer_.get(), bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (sent > 0) {
        at += static_cast<std::size_t>(sent);
      } else {
        // The socket is full: wait up to a second for room, then try the rest again.
        pollfd writable{peer_.get(), POLLOUT, 0};
        ::poll(&writable, 1, 1000);
      }
    }
  }

  // Reads replies until `count` have come, or nothing comes for a few seconds.
  std::vector<ReplyMessage> read_replies(std::size_t count) const {
    // One reader serves all rounds, because a read may end inside a message and the next must
    // carry on from there.
    wire::MessageReader reader;
    std::vector<ReplyMessage> replies;
    while (replies.size() < count) {
      pollfd readable{peer_.get(), POLLIN, 0};
      if (::poll(&readable, 1, 5000) <= 0) break;
      if (!wire::read_available(peer_.get(), reader)) break;
      while (auto body = reader.next()) replies.push_back(*wire::decode_reply(body->bytes));
    }
    return replies;
  }

  // Empty once open() has passed it to the channel.
  base::UniqueFd host_end_;
  base::UniqueFd peer_;
  std::unique_ptr<PageChannel> channel_;
  // Guards calls_, sender_ and reader_thread_, which the channel's thread writes.
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<CallMessage> calls_;
  std::optional<ReplySender> sender_;
  std::thread::id reader_thread_;
};

TEST_F(PageChannelTest, CallsArriveInOrderOnTheChannelsThreadAndRepliesFromManyThreadsStayWhole) {
  open();
  std::string stream;
  for (std::uint64_t n = 1; n <= 50; ++n) {
    stream += *encode(CallMessage{n, n % 2 == 0, "https://pavaro.test/", "https://pavaro.test",
                                  "call " + std::to_string(n)});
  }
  // In two pieces, the cut inside a message.
  write_all(stream.substr(0, stream.size() / 2 + 3));
  write_all(stream.substr(stream.size() / 2 + 3));
  ASSERT_TRUE(wait_for_calls(50));
  EXPECT_NE(reader_thread_, std::this_thread::get_id());
  for (std::uint64_t n = 1; n <= 50; ++n) EXPECT_EQ(calls_[n - 1].sequence, n);

  std::vector<std::thread> repliers;
  repliers.reserve(4);
  // Each thread repeats a letter of its own and makes the length depend on the number, so bytes of
  // two replies mixed together would show as a second letter or a wrong length.
  for (int t = 0; t < 4; ++t) {
    repliers.emplace_back([&, t] {
      for (std::uint64_t n = 0; n < 100; ++n)
        sender_->send(n, std::string(1000 + n, static_cast<char>('a' + t)));
    });
  }
  for (auto& thread : repliers) thread.join();
  // Nothing has been read until now, so some 420 kB of replies were sent without waiting for the
  // peer.
  const auto replies = read_replies(400);
  ASSERT_EQ(replies.size(), 400U);
  for (const auto& reply : replies) {
    EXPECT_EQ(reply.text.size(), 1000 + reply.sequence);
    EXPECT_EQ(reply.text.find_first_not_of(reply.text[0]), std::string::npos);
  }
}

TEST_F(PageChannelTest, AReplyLargerThanTheSocketTakesDoesNotBlockAndArrivesBeforeTheNext) {
  open();
  write_all(*encode(CallMessage{1, true, "https://pavaro.test/", "https://pavaro.test", "{}"}));
  ASSERT_TRUE(wait_for_calls(1));
  const std::string big(8 << 20, 'x');
  const auto started = std::chrono::steady_clock::now();
  sender_->send(1, big);  // the peer is not reading yet
  sender_->send(2, "small");
  // A send that waited for the peer would hang, because this same thread does the reading
  // afterwards.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  const auto replies = read_replies(2);
  ASSERT_EQ(replies.size(), 2U);
  // The small reply could fit where the big one did not, but it must not overtake it or land in
  // its middle.
  EXPECT_EQ(replies[0].sequence, 1U);
  EXPECT_EQ(replies[0].text, big);
  EXPECT_EQ(replies[1].text, "small");
}

// Whatever a web process writes, each message it starts is handed on by its number, and the
// channel stays open for the next call: an oversized one (passed over as it streams in, never
// held whole) and ones whose body cannot be read.
TEST_F(PageChannelTest, MessagesThatCannotBeTakenAreReportedAndTheChannelStaysOpen) {
  open();
  std::string oversized(4 + 8, '\0');
  // One byte over the limit, the smallest size that is refused.
  const std::uint32_t size = wire::max_call_message_size + 1;
  for (int i = 0; i < 4; ++i)
    oversized[static_cast<std::size_t>(i)] = static_cast<char>(size >> (8 * i));
  // The lowest byte of the sequence number, which makes it 5.
  oversized[4] = 5;
  write_all(oversized);
  // Streamed in pieces, as a large call would come, while the channel keeps reading.
  const std::string piece(1 << 20, 'x');
  // Counting starts at 8 because the number is already sent and belongs to the body. The last
  // piece is cut to fit; one byte more or less would shift the start of the next message.
  for (std::uint32_t sent = 8; sent < size; sent += static_cast<std::uint32_t>(piece.size())) {
    write_all(piece.substr(0, std::min<std::size_t>(piece.size(), size - sent)));
  }
  // A body of nine bytes: the number 6 and a flag of 7, which is neither true nor false.
  std::string unreadable("\x09\x00\x00\x00", 4);
  unreadable += std::string("\x06\x00\x00\x00\x00\x00\x00\x00\x07", 9);  // bad frame flag
  write_all(unreadable);
  write_all(*encode(CallMessage{7, true, "https://pavaro.test/", "https://pavaro.test", "next"}));
  ASSERT_TRUE(wait_for_calls(3));
  EXPECT_EQ(calls_[0].sequence, 5U);
  EXPECT_EQ(calls_[0].call, "!the call is too large");
  EXPECT_EQ(calls_[1].sequence, 6U);
  EXPECT_EQ(calls_[1].call, "!the call cannot be read");
  EXPECT_EQ(calls_[2].call, "next");
  EXPECT_FALSE(channel_->ended());
}

TEST_F(PageChannelTest, APeerThatLeavesEndsTheChannel) {
  open();
  peer_.reset();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The channel's thread notices the closed end in its own time, so the test asks repeatedly, for
  // ten seconds at most.
  while (!channel_->ended() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(channel_->ended());
}

TEST_F(PageChannelTest, RepliesAfterTheChannelIsGoneAreDropped) {
  open();
  write_all(*encode(CallMessage{1, true, "https://pavaro.test/", "https://pavaro.test", "{}"}));
  ASSERT_TRUE(wait_for_calls(1));
  channel_.reset();  // the peer is still there: closing must not wait for it
  sender_->send(1, "late");
  pollfd readable{peer_.get(), POLLIN, 0};
  // A closed end makes the socket readable too, so poll() returns 1 here without any data; the
  // recv() below tells the two apart, as 0 bytes mean the end of the stream.
  ASSERT_EQ(::poll(&readable, 1, 5000), 1);
  std::array<char, 16> byte{};
  EXPECT_EQ(::recv(peer_.get(), byte.data(), byte.size(), 0), 0);  // closed, nothing written
}

}  // namespace
}  // namespace pavaro::host
