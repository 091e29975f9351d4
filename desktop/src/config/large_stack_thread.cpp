/*
 * Runs one job to completion on a new pthread whose stack size is set through an attribute object,
 * something std::thread gives no way to choose. The caller blocks in the join, so from outside
 * this is an ordinary synchronous call and the job can be passed by address. A failure of any
 * pthread step that returns a checked error ends in a fault, so a normal return means the job has
 * run.
 */
#include "desktop/src/config/large_stack_thread.h"

#include <pthread.h>

#include <cstring>
#include <string>

#include "base/fault.h"

namespace pavaro::config {
namespace {

// Takes the code itself because pthread functions return their error instead of setting errno.
[[noreturn]] void thread_fault(int error) {
  base::fault(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
}

class ThreadAttributes {
 public:
  ThreadAttributes() {
    if (const int error = pthread_attr_init(&attributes_); error != 0) thread_fault(error);
  }
  ~ThreadAttributes() { pthread_attr_destroy(&attributes_); }
  ThreadAttributes(const ThreadAttributes&) = delete;
  ThreadAttributes& operator=(const ThreadAttributes&) = delete;
  pthread_attr_t* get() { return &attributes_; }

 private:
  pthread_attr_t attributes_{};
};

void* run_job(void* job) {
  (*static_cast<const std::function<void()>*>(job))();
  return nullptr;
}

}  // namespace

void run_on_large_stack(const std::function<void()>& job) {
  ThreadAttributes attributes;
  if (const int error = pthread_attr_setstacksize(attributes.get(), large_stack_bytes);
      error != 0) {
    thread_fault(error);
  }
  pthread_t thread{};
  // pthread hands the job back as void*; it is only read.
  void* job_pointer = const_cast<std::function<void()>*>(&job);
  // Passing the address of the caller's job is sound only because the join below keeps this frame
  // in place until the thread has ended.
  if (const int error = pthread_create(&thread, attributes.get(), run_job, job_pointer);
      error != 0) {
    thread_fault(error);
  }
  if (const int error = pthread_join(thread, nullptr); error != 0) {
    base::fault(std::string("unable to wait for the configuration thread: ") +
                std::strerror(error));
  }
}

}  // namespace pavaro::config
