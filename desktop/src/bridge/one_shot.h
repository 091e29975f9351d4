// A one-shot hand-off between a store completion (any thread) and the call waiting for it.
// The sender may send before the receiver waits; a send after the receiver is gone is
// dropped quietly, and the value is destroyed on the sender's thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace pavaro::bridge {

template <class T>
class OneShot {
  struct State {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<T> value;
    bool sender_gone = false;
    bool receiver_gone = false;
  };

 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
      if (this != &other) {
        close();
        state_ = std::move(other.state_);
      }
      return *this;
    }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    ~Sender() { close(); }

    // Returns false (and drops the value) when the receiver is gone or a value was sent.
    bool send(T value) {
      if (!state_) return false;
      {
        std::lock_guard lock(state_->mutex);
        if (state_->receiver_gone || state_->value) return false;
        state_->value.emplace(std::move(value));
      }
      state_->ready.notify_all();
      return true;
    }

   private:
    void close() {
      if (!state_) return;
      {
        std::lock_guard lock(state_->mutex);
        state_->sender_gone = true;
      }
      state_->ready.notify_all();
      state_.reset();
    }
    std::shared_ptr<State> state_;
  };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
      if (this != &other) {
        close();
        state_ = std::move(other.state_);
      }
      return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    // The value when it arrives by `deadline` (monotonic clock); none on time-out or when the
    // sender went away without sending.
    std::optional<T> receive_until(std::chrono::steady_clock::time_point deadline) {
      if (!state_) return std::nullopt;
      std::unique_lock lock(state_->mutex);
      state_->ready.wait_until(lock, deadline,
                               [&] { return state_->value.has_value() || state_->sender_gone; });
      return std::exchange(state_->value, std::nullopt);
    }

   private:
    // From here on a send is refused; a value already sent is dropped with the state.
    void close() {
      if (!state_) return;
      std::lock_guard lock(state_->mutex);
      state_->receiver_gone = true;
    }
    std::shared_ptr<State> state_;
  };

  static std::pair<Sender, Receiver> make() {
    auto state = std::make_shared<State>();
    return {Sender(state), Receiver(state)};
  }
};

}  // namespace pavaro::bridge
