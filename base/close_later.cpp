#include "base/close_later.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace pavaro::base {
namespace {

struct Closer {
  std::mutex mutex;
  std::condition_variable waiting;
  std::vector<UniqueFd> queued;  // guarded by mutex
  bool started = false;          // guarded by mutex

  void run() {
    std::vector<UniqueFd> closing;
    for (;;) {
      {
        std::unique_lock lock(mutex);
        waiting.wait(lock, [this] { return !queued.empty(); });
        closing.swap(queued);
      }
      closing.clear();
    }
  }
};

// Never destroyed: its thread runs until the process ends, which closes what is still queued.
Closer& closer() {
  static Closer* const instance = new Closer;
  return *instance;
}

}  // namespace

void close_later(UniqueFd fd) {
  if (!fd) return;
  Closer& shared = closer();
  {
    const std::lock_guard lock(shared.mutex);
    shared.queued.push_back(std::move(fd));
    if (!shared.started) {
      try {
        std::thread([&shared] { shared.run(); }).detach();
        shared.started = true;
      } catch (const std::system_error&) {
        shared.queued.clear();  // no thread to be had: closed here and now
        return;
      }
    }
  }
  shared.waiting.notify_one();
}

}  // namespace pavaro::base
