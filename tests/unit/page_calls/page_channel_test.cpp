/*
 * Exercises the framed messages that web process and host exchange, first as plain bytes and then
 * over a socket pair. The wire tests encode messages and feed them to a MessageReader in pieces.
 * In the channel tests PageChannel owns one end of the pair and the test plays the web process on
 * the other. Calls arrive on the channel's own thread, which stores them under a mutex and wakes
 * the test; the ReplySender stored with them carries answers back. A test therefore opens the
 * channel, writes a call and waits for it before it uses sender_.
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

// Feeds the stream in pieces of `step` bytes and empties the reader after each, as one piece may
// complete no message or several. With a step of the whole size, all messages come out of a single
// append.
std::vector<std::string> bodies_of(const std::string& bytes, std::size_t step) {
  wire::MessageReader reader;
  std::vector<std::string> bodies;
  for (std::size_t at = 0; at < bytes.size(); at += step) {
    reader.append(bytes.data() + at, std::min(step, bytes.size() - at));
    while (auto body = reader.next()) bodies.push_back(*body);
  }
  return bodies;
}

TEST(PageWireTest, MessagesSurviveAnySplitOfTheStream) {
  const CallMessage first{7, true, "https://pavaro.test/beta/?a=1", R"({"cmd":"apple"})"};
  // Empty texts must come back empty and not be taken for a malformed body.
  const CallMessage second{8, false, "", ""};
  // The explicit length keeps the zero byte and what follows: 11 characters of JSON, the zero and
  // "tail" make 16. Built from the literal alone, the string would end after 11.
  const ReplyMessage third{7, std::string("{\"ok\":true}\0tail", 16)};
  const std::string stream = encode(first) + encode(second) + encode(third);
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
    EXPECT_EQ(a->call, first.call);
    EXPECT_EQ(b->sequence, 8U);
    EXPECT_FALSE(b->main_frame);
    EXPECT_TRUE(b->frame_url.empty() && b->call.empty());
    EXPECT_EQ(c->sequence, 7U);
    EXPECT_EQ(c->text, third.text);
  }
}

TEST(PageWireTest, MalformedBodiesAreRefused) {
  // Drops the four length bytes, as decode_call takes only the body. The body begins with eight
  // bytes of sequence number, so the flag is at index 8 and the address's length starts at 9.
  std::string valid = encode(CallMessage{1, false, "https://a.test/", "{}"}).substr(4);
  std::string bad_flag = valid;
  bad_flag[8] = '\2';
  std::string long_url = valid;
  long_url[9] = '\x7f';  // the address would run past the end of the body
  for (const auto& body : {std::string(), valid.substr(0, 12), bad_flag, long_url}) {
    EXPECT_FALSE(wire::decode_call(body)) << body.size();
  }
  // One byte short of the eight that a sequence number takes.
  EXPECT_FALSE(wire::decode_reply(std::string(7, '\0')));
}

// The length alone, 0x7fffffff with the low byte first, is enough to refuse the stream; the reader
// does not wait for a body. It stays broken even when a well-formed message follows, since the
// start of the next message can no longer be found.
TEST(PageWireTest, ALengthOverTheLimitBreaksTheStream) {
  wire::MessageReader reader;
  const std::string huge = "\xff\xff\xff\x7f";
  reader.append(huge.data(), huge.size());
  EXPECT_FALSE(reader.next());
  EXPECT_TRUE(reader.broken());
  const std::string more = encode(ReplyMessage{1, "x"});
  reader.append(more.data(), more.size());
  EXPECT_FALSE(reader.next());
}

// A channel with the web process's end held by the test.
class PageChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both ends are non-blocking, which is why the helpers below poll before they read or after a
    // failed write.
    std::array<int, 2> ends{};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends.data()), 0);
    host_end_ = UniqueFd(ends[0]);
    peer_ = UniqueFd(ends[1]);
  }

  // Gives host_end_ away, so each call needs a SetUp before it. The callback runs on the channel's
  // thread; the lock covers what it shares with the test. sender_ is a copy and may outlive the
  // channel.
  void open() {
    channel_ = std::make_unique<PageChannel>(std::move(host_end_),
                                             [this](CallMessage call, const ReplySender& sender) {
                                               const std::lock_guard guard(mutex_);
                                               calls_.push_back(std::move(call));
                                               sender_ = sender;
                                               reader_thread_ = std::this_thread::get_id();
                                               arrived_.notify_all();
                                             });
  }

  // Returns false after ten seconds. The predicate also covers calls that came before the wait
  // began.
  bool wait_for_calls(std::size_t count) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::seconds(10),
                             [&] { return calls_.size() >= count; });
  }

  void write_all(const std::string& bytes) const {
    std::size_t at = 0;
    while (at < bytes.size()) {
      // The socket may take only part of the bytes, so the loop goes on from what was sent.
      // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the
      // test program.
      const auto sent = ::send(peer_.get(), bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (sent > 0) {
        at += static_cast<std::size_t>(sent);
      } else {
        pollfd writable{peer_.get(), POLLOUT, 0};
        ::poll(&writable, 1, 1000);
      }
    }
  }

  // Reads replies until `count` have come, or nothing comes for a few seconds.
  std::vector<ReplyMessage> read_replies(std::size_t count) const {
    wire::MessageReader reader;
    std::vector<ReplyMessage> replies;
    while (replies.size() < count) {
      pollfd readable{peer_.get(), POLLIN, 0};
      // The five seconds start anew with each wait, so a long stream is not cut off while it
      // flows. Callers check how many replies they got.
      if (::poll(&readable, 1, 5000) <= 0) break;
      if (!wire::read_available(peer_.get(), reader)) break;
      while (auto body = reader.next()) replies.push_back(*wire::decode_reply(*body));
    }
    return replies;
  }

  UniqueFd host_end_;
  UniqueFd peer_;
  std::unique_ptr<PageChannel> channel_;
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
    stream +=
        encode(CallMessage{n, n % 2 == 0, "https://pavaro.test/", "call " + std::to_string(n)});
  }
  // In two pieces, the cut inside a message.
  write_all(stream.substr(0, stream.size() / 2 + 3));
  write_all(stream.substr(stream.size() / 2 + 3));
  // Only fifty calls were written, so nothing adds to calls_ after this and the loop below reads
  // it without the lock.
  ASSERT_TRUE(wait_for_calls(50));
  EXPECT_NE(reader_thread_, std::this_thread::get_id());
  for (std::uint64_t n = 1; n <= 50; ++n) EXPECT_EQ(calls_[n - 1].sequence, n);

  std::vector<std::thread> repliers;
  repliers.reserve(4);
  for (int t = 0; t < 4; ++t) {
    // Each thread fills its replies with its own letter and gives reply n a length of 1000 + n:
    // number 5 from the third thread is 1005 times 'c'. Replies mixed on the way would show a
    // foreign letter or a wrong length.
    repliers.emplace_back([&, t] {
      for (std::uint64_t n = 0; n < 100; ++n)
        sender_->send(n, std::string(1000 + n, static_cast<char>('a' + t)));
    });
  }
  // All 400 replies, about 420,000 bytes of text, are handed over before any is read, so a send
  // that waited for the peer could hang here.
  for (auto& thread : repliers) thread.join();
  const auto replies = read_replies(400);
  ASSERT_EQ(replies.size(), 400U);
  for (const auto& reply : replies) {
    EXPECT_EQ(reply.text.size(), 1000 + reply.sequence);
    EXPECT_EQ(reply.text.find_first_not_of(reply.text[0]), std::string::npos);
  }
}

TEST_F(PageChannelTest, AReplyLargerThanTheSocketTakesDoesNotBlockAndArrivesBeforeTheNext) {
  open();
  write_all(encode(CallMessage{1, true, "https://pavaro.test/", "{}"}));
  ASSERT_TRUE(wait_for_calls(1));
  // 8 MiB, far more than a socket normally buffers, so the channel has to keep the rest itself.
  // The small reply must queue behind it and not slip into the gap.
  const std::string big(8 << 20, 'x');
  const auto started = std::chrono::steady_clock::now();
  sender_->send(1, big);  // the peer is not reading yet
  sender_->send(2, "small");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  const auto replies = read_replies(2);
  ASSERT_EQ(replies.size(), 2U);
  EXPECT_EQ(replies[0].sequence, 1U);
  EXPECT_EQ(replies[0].text, big);
  EXPECT_EQ(replies[1].text, "small");
}

TEST_F(PageChannelTest, APeerThatLeavesOrBreaksTheFormatEndsTheChannel) {
  for (const bool garbage : {false, true}) {
    // Makes a fresh pair for each round, as the round before has used up both ends.
    SetUp();
    open();
    if (garbage)
      write_all("\xff\xff\xff\xff");
    else
      peer_.reset();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The end is noticed on the channel's thread some time later, so it is polled for.
    while (!channel_->ended() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(channel_->ended()) << (garbage ? "garbage" : "closed");
    channel_.reset();
  }
}

TEST_F(PageChannelTest, RepliesAfterTheChannelIsGoneAreDropped) {
  open();
  write_all(encode(CallMessage{1, true, "https://pavaro.test/", "{}"}));
  ASSERT_TRUE(wait_for_calls(1));
  channel_.reset();  // the peer is still there: closing must not wait for it
  // The copied sender outlives its channel; sending on it must do nothing.
  sender_->send(1, "late");
  pollfd readable{peer_.get(), POLLIN, 0};
  // A closed peer also makes the socket readable. recv then returns 0 for the end of the stream,
  // where a reply written late would give a positive count.
  ASSERT_EQ(::poll(&readable, 1, 5000), 1);
  std::array<char, 16> byte{};
  EXPECT_EQ(::recv(peer_.get(), byte.data(), byte.size(), 0), 0);  // closed, nothing written
}

}  // namespace
}  // namespace pavaro::host
