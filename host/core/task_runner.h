// The process-wide asynchronous task runner: a pool of worker threads for short tasks and a
// separate pool for blocking jobs that may wait for minutes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>

namespace pavaro::host {

// The job was dropped by the runner before it ran (the runner shut down).
struct JobCancelled {
  std::uint64_t job_number = 0;
  std::string description() const;  // "task N was cancelled"
};

class TaskRunner {
 public:
  // `blocking_threads` is the most blocking jobs that run at once; the blocking pool starts
  // threads as jobs need them, so that a job waiting for minutes never holds up another.
  TaskRunner(std::size_t worker_threads, std::size_t blocking_threads);
  // Drops blocking jobs that have not started (they report JobCancelled), waits for running
  // ones, runs the tasks still queued, and joins every thread.
  ~TaskRunner();
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;

  // True once the destructor has begun; blocking jobs still queued then are dropped.
  bool shutting_down() const;

  // Runs a short task on a worker thread.
  void spawn(std::function<void()> task);

  // Runs `job` on the blocking pool; `then` runs afterwards on a worker thread with the
  // job's result, so no worker waits while the job blocks. A dropped job gives JobCancelled.
  // Returns the job's number.
  template <class T>
  std::uint64_t spawn_blocking(std::function<T()> job,
                               std::function<void(std::variant<T, JobCancelled>)> then);

  // Runs `job` on the blocking pool, where it also does whatever follows (a reply, say), so no
  // other thread is woken for it. A dropped job gives `dropped` its JobCancelled instead, on
  // the thread that stops the runner. Returns the job's number.
  std::uint64_t run_blocking(std::function<void()> job, std::function<void(JobCancelled)> dropped);

 private:
  struct Impl;
  std::uint64_t submit_blocking(std::function<void()> run,
                                std::function<void(std::uint64_t)> dropped);
  std::unique_ptr<Impl> impl_;
};

template <class T>
std::uint64_t TaskRunner::spawn_blocking(std::function<T()> job,
                                         std::function<void(std::variant<T, JobCancelled>)> then) {
  using Then = std::function<void(std::variant<T, JobCancelled>)>;
  auto shared_then = std::make_shared<Then>(std::move(then));
  return submit_blocking(
      [this, job = std::move(job), shared_then] {
        auto result = std::make_shared<T>(job());
        spawn([shared_then, result] { (*shared_then)(std::move(*result)); });
      },
      [this, shared_then](std::uint64_t number) {
        spawn([shared_then, number] { (*shared_then)(JobCancelled{number}); });
      });
}

}  // namespace pavaro::host
