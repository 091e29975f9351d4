// The envelope of one page call: its payload and the channel its single reply goes through.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

namespace pavaro::host {

// What the page sent: a JSON value (as a rule an object) or raw bytes.
using Payload = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

// One reply: a JSON value that resolves the call, or one that rejects it.
struct CallReply {
  bool ok = false;
  nlohmann::json value;
};

// Accepts exactly one reply; later ones are ignored. Safe to use from any thread; the
// deliver function decides which thread the reply reaches the page on.
class ReplyChannel {
 public:
  using Deliver = std::function<void(CallReply)>;

  explicit ReplyChannel(Deliver deliver) : state_(std::make_shared<State>(std::move(deliver))) {}

  void resolve(nlohmann::json value) const { send(CallReply{true, std::move(value)}); }
  void reject(nlohmann::json value) const { send(CallReply{false, std::move(value)}); }

  void send(CallReply reply) const {
    if (!state_->sent.exchange(true)) state_->deliver(std::move(reply));
  }

 private:
  struct State {
    explicit State(Deliver d) : deliver(std::move(d)) {}
    Deliver deliver;
    std::atomic<bool> sent{false};
  };
  std::shared_ptr<State> state_;
};

// A command of the application: takes the payload and the reply channel, and must return
// at once (long work goes to the task runner).
using CommandHandler = std::function<void(Payload, ReplyChannel)>;

}  // namespace pavaro::host
