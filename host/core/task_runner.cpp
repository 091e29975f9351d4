#include "host/core/task_runner.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace pavaro::host {

std::string JobCancelled::description() const {
  return "task " + std::to_string(job_number) + " was cancelled";
}

namespace {

// Short tasks: a fixed set of threads draining one queue. Stopping runs what is queued
// (tasks may queue more while it does) before the threads end.
class WorkerPool {
 public:
  using Task = std::function<void()>;

  explicit WorkerPool(std::size_t threads) {
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
  }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool() { stop(); }

  void push(Task task) {
    {
      std::lock_guard lock(mutex_);
      if (joined_) return;  // too late: nothing would run it
      queue_.push_back(std::move(task));
    }
    wake_.notify_one();
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
    std::lock_guard lock(mutex_);
    joined_ = true;
    queue_.clear();
  }

 private:
  void run() {
    for (;;) {
      Task task;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping, and nothing left to run
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> queue_;
  bool stopping_ = false;
  bool joined_ = false;
  std::vector<std::thread> threads_;
};

// Blocking jobs: threads are started when a job finds none idle, up to a maximum. Stopping
// hands back the jobs that never started.
class BlockingPool {
 public:
  struct Job {
    std::uint64_t number = 0;
    std::function<void()> run;
    std::function<void(std::uint64_t)> dropped;
  };

  explicit BlockingPool(std::size_t max_threads)
      : max_threads_(max_threads == 0 ? 1 : max_threads) {}
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;
  ~BlockingPool() { stop(); }

  // False when the pool has stopped; the job is handed back untouched then.
  bool push(Job& job) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return false;
      queue_.push_back(std::move(job));
      if (idle_ < queue_.size() && threads_.size() < max_threads_) {
        // A thread that cannot be started is a fault: std::thread throws and nothing catches.
        threads_.emplace_back([this] { run(); });
      }
    }
    wake_.notify_one();
    return true;
  }

  bool stopped() {
    std::lock_guard lock(mutex_);
    return stopping_;
  }

  // Stops taking jobs, waits for running ones and returns the jobs that never started.
  std::deque<Job> stop() {
    std::deque<Job> left;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      left.swap(queue_);
    }
    wake_.notify_all();
    // No thread is added once stopping_ is set, so the list is stable here.
    for (auto& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
    return left;
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      --idle_;
      if (stopping_) return;
      Job job = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      job.run();
      job = {};  // release what the job holds before waiting again
      lock.lock();
    }
  }

  const std::size_t max_threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

struct TaskRunner::Impl {
  Impl(std::size_t workers, std::size_t blocking)
      : worker_pool(workers == 0 ? 1 : workers), blocking_pool(blocking) {}

  // Declared first so that it is destroyed last: blocking jobs end by spawning tasks.
  WorkerPool worker_pool;
  BlockingPool blocking_pool;
  std::mutex numbers_mutex;
  std::uint64_t next_job = 1;
};

TaskRunner::TaskRunner(std::size_t worker_threads, std::size_t blocking_threads)
    : impl_(std::make_unique<Impl>(worker_threads, blocking_threads)) {}

TaskRunner::~TaskRunner() {
  for (auto& job : impl_->blocking_pool.stop()) job.dropped(job.number);
  impl_->worker_pool.stop();
}

bool TaskRunner::shutting_down() const {
  return impl_->blocking_pool.stopped();
}

void TaskRunner::spawn(std::function<void()> task) {
  impl_->worker_pool.push(std::move(task));
}

std::uint64_t TaskRunner::run_blocking(std::function<void()> job,
                                       std::function<void(JobCancelled)> dropped) {
  return submit_blocking(std::move(job), [dropped = std::move(dropped)](std::uint64_t number) {
    dropped(JobCancelled{number});
  });
}

std::uint64_t TaskRunner::submit_blocking(std::function<void()> run,
                                          std::function<void(std::uint64_t)> dropped) {
  std::uint64_t number = 0;
  {
    std::lock_guard lock(impl_->numbers_mutex);
    number = impl_->next_job++;
  }
  BlockingPool::Job job{number, std::move(run), std::move(dropped)};
  if (!impl_->blocking_pool.push(job)) job.dropped(number);
  return number;
}

}  // namespace pavaro::host
