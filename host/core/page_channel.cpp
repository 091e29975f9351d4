#include "host/core/page_channel.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>

namespace pavaro::host {

// What the reading thread and every reply sender share. The socket closes when the last of
// them lets go, so a late reply never writes to a reused descriptor.
struct ReplySender::Shared {
  Shared(base::UniqueFd s, base::UniqueFd w) : socket(std::move(s)), wake(std::move(w)) {}

  // Writes what the socket takes at once; the reading thread writes the rest when it can.
  void send(std::string bytes) {
    const std::lock_guard guard(mutex);
    if (closed) return;
    const bool was_waiting = !outgoing.empty();
    outgoing.push(std::move(bytes));
    if (was_waiting) return;  // the reading thread is on it already
    if (!outgoing.flush(socket.get())) {
      closed = true;
    } else if (outgoing.empty()) {
      return;
    }
    poke();
  }

  void poke() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake.get(), &one, sizeof one);
  }

  const base::UniqueFd socket;
  const base::UniqueFd wake;
  std::mutex mutex;
  wire::OutgoingBytes outgoing;  // guarded by mutex
  bool closed = false;           // guarded by mutex
  std::atomic<bool> stopping{false};
  std::atomic<bool> ended{false};
};

void ReplySender::send(std::uint64_t sequence, std::string_view text) const {
  // Reply texts are made to fit; one that does not is dropped rather than sent cut.
  if (auto bytes = wire::encode(wire::ReplyMessage{sequence, std::string(text)})) {
    shared_->send(std::move(*bytes));
  }
}

PageChannel::PageChannel(base::UniqueFd socket, Receiver receiver)
    : shared_(std::make_shared<ReplySender::Shared>(
          std::move(socket), base::UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)))),
      reader_([this, receiver = std::move(receiver)] { read_loop(receiver); }) {}

PageChannel::~PageChannel() {
  shared_->stopping = true;
  shared_->poke();
  reader_.join();
}

bool PageChannel::ended() const {
  return shared_->ended;
}

void PageChannel::read_loop(const Receiver& receiver) {
  const auto shared = shared_;
  const ReplySender sender(shared);
  wire::MessageReader reader(wire::max_call_message_size);
  for (;;) {
    bool waiting_to_write = false;
    {
      const std::lock_guard guard(shared->mutex);
      if (shared->closed) break;
      waiting_to_write = !shared->outgoing.empty();
    }
    std::array<pollfd, 2> watched{{
        {shared->socket.get(), static_cast<short>(POLLIN | (waiting_to_write ? POLLOUT : 0)), 0},
        {shared->wake.get(), POLLIN, 0},
    }};
    if (::poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (watched[1].revents != 0) {
      std::uint64_t count = 0;
      [[maybe_unused]] const auto got = ::read(shared->wake.get(), &count, sizeof count);
    }
    if (shared->stopping) break;
    if ((watched[0].revents & POLLOUT) != 0) {
      const std::lock_guard guard(shared->mutex);
      if (!shared->outgoing.flush(shared->socket.get())) shared->closed = true;
    }
    if ((watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const bool open = wire::read_available(shared->socket.get(), reader);
      while (auto body = reader.next()) {
        const auto sequence = wire::sequence_of(body->bytes);
        if (!sequence) continue;  // nothing to answer to
        if (body->too_large) {
          receiver(*sequence, base::error("the call is too large"), sender);
        } else if (auto call = wire::decode_call(body->bytes)) {
          receiver(*sequence, std::move(*call), sender);
        } else {
          receiver(*sequence, base::error("the call cannot be read"), sender);
        }
      }
      if (!open) break;
    }
  }
  {
    const std::lock_guard guard(shared->mutex);
    shared->closed = true;
  }
  ::shutdown(shared->socket.get(), SHUT_RDWR);
  shared->ended = true;
}

}  // namespace pavaro::host
