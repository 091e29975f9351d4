/*
 * Exercises a TaskRunner built from a number of workers and a limit on simultaneous blocking jobs.
 * Plain tasks go to the workers; a blocking job runs on a thread of its own pool, and its outcome
 * is then handed to a callback. Promises and a latch hold jobs at known points, so the tests of
 * limits and shutdown do not depend on timing.
 */
#include "host/core/task_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace pavaro::host {
namespace {

TEST(TaskRunner, RunsEveryTaskSpawnedFromManyThreads) {
  // Declared outside the block so that it outlives the runner, whose shutdown still runs tasks
  // that use it.
  std::atomic<int> ran{0};
  {
    TaskRunner runner(3, 2);
    std::vector<std::thread> spawners;
    spawners.reserve(4);
    for (int t = 0; t < 4; ++t) {
      spawners.emplace_back([&] {
        for (int i = 0; i < 250; ++i) runner.spawn([&] { ran.fetch_add(1); });
      });
    }
    for (auto& spawner : spawners) spawner.join();
  }  // shutting down runs what is still queued
  EXPECT_EQ(ran.load(), 1000);
}

TEST(TaskRunner, BlockingJobsRunAtOnceUpToTheLimitAndHandTheirResultToAWorker) {
  constexpr int jobs = 6;
  TaskRunner runner(1, jobs);
  // Every job waits for all the others, so this ends only if all six run at the same time.
  std::latch all_running(jobs);
  std::mutex mutex;
  std::set<std::thread::id> job_threads;
  // One promise for each job, picked by the job's result, so a wrong or repeated result would not
  // fulfil them all.
  std::vector<std::promise<std::thread::id>> continued(jobs);
  for (int i = 0; i < jobs; ++i) {
    runner.spawn_blocking<int>(
        [&, i] {
          {
            std::lock_guard lock(mutex);
            job_threads.insert(std::this_thread::get_id());
          }
          all_running.arrive_and_wait();
          return i;
        },
        [&](std::variant<int, JobCancelled> outcome) {
          ASSERT_TRUE(std::holds_alternative<int>(outcome));
          continued[static_cast<std::size_t>(std::get<int>(outcome))].set_value(
              std::this_thread::get_id());
        });
  }
  for (auto& promise : continued) {
    // job_threads is read without the lock: a callback runs only after its job has passed the
    // latch, and by then all six have added their ids.
    EXPECT_EQ(job_threads.count(promise.get_future().get()), 0u);  // a worker, not a job thread
  }
  // Six different ids, since no thread could take a second job while the latch held its first.
  EXPECT_EQ(job_threads.size(), static_cast<std::size_t>(jobs));
}

TEST(TaskRunner, ShutdownCancelsQueuedJobsAndWaitsForRunningOnes) {
  // With room for one blocking job, the first occupies the pool and the three after it must queue.
  auto runner = std::make_unique<TaskRunner>(1, 1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<std::variant<int, JobCancelled>> first;
  std::vector<std::promise<std::variant<int, JobCancelled>>> queued(3);

  std::promise<void> started;
  const auto first_number = runner->spawn_blocking<int>(
      [&] {
        started.set_value();
        released.wait();
        return 7;
      },
      [&](std::variant<int, JobCancelled> outcome) { first.set_value(outcome); });
  // Without this wait the shutdown could find the first job still queued and cancel it too.
  started.get_future().wait();
  std::vector<std::uint64_t> numbers;
  numbers.reserve(queued.size());
  std::atomic<int> ran{0};
  for (auto& promise : queued) {
    numbers.push_back(runner->spawn_blocking<int>(
        [&] { return ++ran; },
        [&promise](std::variant<int, JobCancelled> outcome) { promise.set_value(outcome); }));
  }

  // reset() empties the pointer before it destroys the runner, so the test needs its own copy to
  // watch. The runner stays alive meanwhile because its shutdown waits for the job held by
  // `release`.
  TaskRunner* raw = runner.get();
  std::thread shutdown([&] { runner.reset(); });
  while (!raw->shutting_down()) std::this_thread::yield();
  // Let go only once shutdown has begun; earlier, a queued job could start and count in `ran`.
  release.set_value();
  shutdown.join();

  EXPECT_EQ(std::get<int>(first.get_future().get()), 7);
  EXPECT_EQ(ran.load(), 0);
  for (std::size_t i = 0; i < queued.size(); ++i) {
    const auto outcome = queued[i].get_future().get();
    ASSERT_TRUE(std::holds_alternative<JobCancelled>(outcome));
    EXPECT_EQ(std::get<JobCancelled>(outcome).job_number, numbers[i]);
    EXPECT_EQ(std::get<JobCancelled>(outcome).description(),
              "task " + std::to_string(numbers[i]) + " was cancelled");
  }
  // Numbers start at 1 and follow the order of spawning, and a cancelled job reports the number
  // its caller was given.
  EXPECT_EQ(first_number, 1u);
  EXPECT_EQ(numbers, (std::vector<std::uint64_t>{2, 3, 4}));
}

TEST(TaskRunner, ARunBlockingJobRunsOnTheBlockingPoolAndADroppedOneIsReported) {
  auto runner = std::make_unique<TaskRunner>(1, 1);
  std::promise<void> started;
  std::promise<void> release;
  std::thread::id job_thread;
  // This form has no result to hand on; its second function is called only for a job dropped
  // before it ran.
  runner->run_blocking(
      [&] {
        job_thread = std::this_thread::get_id();
        started.set_value();
        release.get_future().wait();
      },
      [](const JobCancelled&) { ADD_FAILURE() << "a running job is never dropped"; });
  started.get_future().wait();
  std::atomic<bool> ran{false};
  std::promise<JobCancelled> dropped;
  const auto number = runner->run_blocking(
      [&] { ran = true; }, [&](const JobCancelled& cancelled) { dropped.set_value(cancelled); });

  TaskRunner* raw = runner.get();
  std::thread shutdown([&] { runner.reset(); });
  while (!raw->shutting_down()) std::this_thread::yield();
  release.set_value();
  shutdown.join();

  // job_thread can be read now because joining the shutdown thread means the job has ended.
  EXPECT_NE(job_thread, std::this_thread::get_id());
  EXPECT_FALSE(ran);
  EXPECT_EQ(dropped.get_future().get().job_number, number);
  EXPECT_EQ(number, 2u);
}

}  // namespace
}  // namespace pavaro::host
