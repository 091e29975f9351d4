#include "host/core/task_runner.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace pavaro::host {

std::string JobCancelled::description() const {
  return "task " + std::to_string(job_number) + " was cancelled";
}

namespace {

// A fixed set of threads draining one queue. On shutdown the queue is handed back unrun.
class ThreadPool {
 public:
  using Job = std::function<void()>;

  explicit ThreadPool(std::size_t threads) {
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
  }

  void push(Job job) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      queue_.push_back(std::move(job));
    }
    wake_.notify_one();
  }

  // Stops taking work, lets running jobs finish, joins, and returns what never ran.
  std::deque<Job> stop() {
    std::deque<Job> left;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      left.swap(queue_);
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
    threads_.clear();
    return left;
  }

 private:
  void run() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

struct TaskRunner::Impl {
  Impl(std::size_t workers, std::size_t blocking) : worker_pool(workers), blocking_pool(blocking) {}

  struct Dropped {
    std::uint64_t number;
    std::function<void(std::uint64_t)> report;
  };

  ThreadPool worker_pool;
  ThreadPool blocking_pool;
  std::mutex mutex;
  std::uint64_t next_job = 1;
  // Reports for blocking jobs not yet started, by job number, so a shutdown can cancel them.
  std::vector<Dropped> pending;
};

TaskRunner::TaskRunner(std::size_t worker_threads, std::size_t blocking_threads)
    : impl_(std::make_unique<Impl>(worker_threads, blocking_threads)) {}

TaskRunner::~TaskRunner() {
  impl_->blocking_pool.stop();
  std::vector<Impl::Dropped> dropped;
  {
    std::lock_guard lock(impl_->mutex);
    dropped.swap(impl_->pending);
  }
  for (auto& job : dropped) job.report(job.number);
  impl_->worker_pool.stop();
}

void TaskRunner::spawn(std::function<void()> task) { impl_->worker_pool.push(std::move(task)); }

std::uint64_t TaskRunner::submit_blocking(std::function<void()> run,
                                          std::function<void(std::uint64_t)> dropped) {
  std::uint64_t number = 0;
  {
    std::lock_guard lock(impl_->mutex);
    number = impl_->next_job++;
    impl_->pending.push_back({number, std::move(dropped)});
  }
  impl_->blocking_pool.push([this, number, run = std::move(run)] {
    {
      std::lock_guard lock(impl_->mutex);
      std::erase_if(impl_->pending, [&](const Impl::Dropped& job) { return job.number == number; });
    }
    run();
  });
  return number;
}

}  // namespace pavaro::host
