// The process-wide asynchronous task runner: a pool of worker threads for short tasks and a
// separate pool for blocking jobs that may wait for minutes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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
  TaskRunner(std::size_t worker_threads, std::size_t blocking_threads);
  ~TaskRunner();  // drops queued work (blocking jobs report JobCancelled) and joins
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;

  // Runs a short task on a worker thread.
  void spawn(std::function<void()> task);

  // Runs `job` on the blocking pool; `then` runs afterwards on a worker thread with the
  // job's result, so no worker waits while the job blocks. A dropped job gives JobCancelled.
  template <class T>
  void spawn_blocking(std::function<T()> job,
                      std::function<void(std::variant<T, JobCancelled>)> then);

 private:
  struct Impl;
  std::uint64_t submit_blocking(std::function<void()> run, std::function<void(std::uint64_t)> dropped);
  std::unique_ptr<Impl> impl_;
};

template <class T>
void TaskRunner::spawn_blocking(std::function<T()> job,
                                std::function<void(std::variant<T, JobCancelled>)> then) {
  auto shared_then = std::make_shared<std::function<void(std::variant<T, JobCancelled>)>>(std::move(then));
  submit_blocking(
      [this, job = std::move(job), shared_then]() mutable {
        auto result = std::make_shared<T>(job());
        spawn([shared_then, result] { (*shared_then)(std::move(*result)); });
      },
      [shared_then](std::uint64_t number) { (*shared_then)(JobCancelled{number}); });
}

}  // namespace pavaro::host
