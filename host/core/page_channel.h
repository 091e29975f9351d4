// The host's end of one web process's private channel. A thread of the channel's own reads the
// calls as they arrive and hands each to the receiver on that thread; replies may be sent from
// any thread, and go straight out unless the socket is full. Calls over the call size limit are
// passed over as they arrive, never held whole, and answered like any other.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <thread>

#include "base/result.h"
#include "base/unique_fd.h"
#include "host/core/page_wire.h"

namespace pavaro::host {

// Sends replies on one channel; cheap to copy, and safe to keep after the channel has closed
// (sending does nothing then).
class ReplySender {
 public:
  struct Shared;
  explicit ReplySender(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  void send(std::uint64_t sequence, std::string_view text) const;

 private:
  std::shared_ptr<Shared> shared_;
};

class PageChannel {
 public:
  // Gets every message that comes in, in order: a call, or the error that says why a message
  // cannot be taken (too large, malformed). Each is to be answered by its number.
  using Receiver = std::function<void(std::uint64_t sequence, base::Result<wire::CallMessage>,
                                      const ReplySender&)>;

  // Takes over a connected stream socket.
  PageChannel(base::UniqueFd socket, Receiver receiver);
  PageChannel(const PageChannel&) = delete;
  PageChannel& operator=(const PageChannel&) = delete;
  // Stops reading and waits for the reading thread. Not from within the receiver.
  ~PageChannel();

  // The peer has closed the stream. A message that cannot be taken never closes it.
  bool ended() const;

 private:
  void read_loop(const Receiver& receiver);

  std::shared_ptr<ReplySender::Shared> shared_;
  std::thread reader_;
};

}  // namespace pavaro::host
