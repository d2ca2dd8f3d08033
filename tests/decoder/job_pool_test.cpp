// The job pool on its own: published jobs wait for the drain, each runs exactly once and is done
// when drain returns; the workers run at once (the calling thread's share included) and see the
// client's data as the calling thread left it before the drain, which may move it between drains;
// a batch of one job stays on the calling thread; workers that cannot be made are not counted;
// destruction drains what is published. These tests are also run under valgrind's helgrind
// (tools/test_all.sh).
#include "decoder/job_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/heap.h"
#include "platform/test_seams.h"

namespace zelnar {
namespace test {
namespace {

// Counts the runs of every job and the worker each ran on; run_job may wait at a gate until a
// group of jobs is inside at once.
class CountingClient : public JobPool::Client {
 public:
  explicit CountingClient(size_t jobs) : runs(jobs), workers(jobs, -1) {}

  void run_job(int32_t worker, int32_t job) override {
    std::unique_lock<std::mutex> hold(mutex);
    ++runs[static_cast<size_t>(job)];
    workers[static_cast<size_t>(job)] = worker;
    threads.push_back(std::this_thread::get_id());
    ++inside;
    if (inside > most_inside) most_inside = inside;
    // Arrivals come in groups of `gate`: each waits for the rest of its group.
    const int group_end = gate > 0 ? (arrivals / gate + 1) * gate : 0;
    ++arrivals;
    changed.notify_all();
    changed.wait_for(hold, std::chrono::seconds(20), [&] { return arrivals >= group_end; });
    --inside;
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> runs;
  std::vector<int32_t> workers;
  std::vector<std::thread::id> threads;
  int inside = 0, most_inside = 0, arrivals = 0;
  int gate = 0;  // run_job waits until the `gate` jobs of its group are inside at once (at most 20 s)
};

JobPool *make_pool(JobPool::Client *client, int32_t workers) {
  JobPool *pool = new (std::nothrow) JobPool(client);
  for (int32_t i = 0; i < workers; ++i)
    if (!pool->add_worker()) break;
  return pool;
}

TEST(JobPoolTest, JobsWaitForTheDrainAndRunOnce) {
  CountingClient client(40);
  std::unique_ptr<JobPool> pool(make_pool(&client, 4));
  ASSERT_EQ(pool->count(), 4);
  for (int i = 0; i < 40; ++i) pool->publish();
  EXPECT_EQ(pool->published(), 40);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  {
    std::lock_guard<std::mutex> hold(client.mutex);
    EXPECT_TRUE(client.threads.empty()) << "no job runs before the drain";
  }
  pool->drain();
  EXPECT_EQ(client.runs, std::vector<int>(40, 1));
  for (int32_t worker : client.workers) {
    EXPECT_GE(worker, 0);
    EXPECT_LT(worker, 4);
  }
  EXPECT_EQ(pool->published(), 0) << "the next batch starts again at job 0";
  // Jobs published right after a drain, while the worker threads may still be on their way to
  // sleep, wait for the next drain all the same.
  pool->publish();
  pool->publish();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  {
    std::lock_guard<std::mutex> hold(client.mutex);
    EXPECT_EQ(client.threads.size(), 40u) << "no job runs before the drain";
  }
  pool->drain();
  EXPECT_EQ(client.runs[0], 2);
  EXPECT_EQ(client.runs[1], 2);
  EXPECT_EQ(client.runs[2], 1);
}

// With four workers and jobs that wait until four are inside, all four run at once: three threads
// and the calling thread. A batch of one job wakes no thread.
TEST(JobPoolTest, WorkersRunAtOnceAndOneJobStaysOnTheCallingThread) {
  CountingClient client(8);
  std::unique_ptr<JobPool> pool(make_pool(&client, 4));
  ASSERT_EQ(pool->count(), 4);
  client.gate = 4;
  for (int i = 0; i < 8; ++i) pool->publish();
  const auto start = std::chrono::steady_clock::now();
  pool->drain();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "the gate was never reached";
  EXPECT_EQ(client.most_inside, 4);
  EXPECT_EQ(client.runs, std::vector<int>(8, 1));

  CountingClient alone(1);
  std::unique_ptr<JobPool> second(make_pool(&alone, 4));
  second->publish();
  second->drain();
  ASSERT_EQ(alone.threads.size(), 1u);
  EXPECT_EQ(alone.threads[0], std::this_thread::get_id());
  EXPECT_EQ(alone.workers[0], 0);
}

// A client that moves its data between drains: every batch reads and writes a freshly allocated
// table, freed after the drain, so that a job run outside its drain touches freed memory (the
// sanitizer build) or races the calling thread (helgrind). Batches of 0 to 40 jobs, many times.
class MovingClient : public JobPool::Client {
 public:
  void run_job(int32_t, int32_t job) override {
    int32_t *slot = table + 2 * job;
    slot[1] = slot[0] * 3 + 1;
    done.fetch_add(1, std::memory_order_relaxed);
  }
  int32_t *table = nullptr;
  std::atomic<int> done{0};
};

TEST(JobPoolTest, EveryDrainSeesTheDataOfItsBatch) {
  for (int32_t workers : {1, 2, 4}) {
    SCOPED_TRACE(workers);
    MovingClient client;
    std::unique_ptr<JobPool> pool(make_pool(&client, workers));
    ASSERT_EQ(pool->count(), workers);
    uint32_t seed = 12345;
    for (int round = 0; round < 1500; ++round) {
      seed = seed * 1103515245u + 12345u;
      const int32_t jobs = static_cast<int32_t>((seed >> 16) % 41);
      std::vector<int32_t> table(static_cast<size_t>(2 * jobs + 2));
      for (int32_t j = 0; j < jobs; ++j) table[static_cast<size_t>(2 * j)] = round + j;
      client.table = table.data();
      client.done.store(0);
      for (int32_t j = 0; j < jobs; ++j) pool->publish();
      pool->drain();
      ASSERT_EQ(client.done.load(), jobs);
      for (int32_t j = 0; j < jobs; ++j) ASSERT_EQ(table[static_cast<size_t>(2 * j + 1)], (round + j) * 3 + 1);
      client.table = nullptr;
    }
  }
}

// Workers whose thread or event cannot be made are not counted; the pool works with the others, and
// never holds more than MAX_WORKERS.
TEST(JobPoolTest, WorkersThatCannotBeMadeAreNotCounted) {
  CountingClient client(6);
  JobPool pool(&client);
  ASSERT_TRUE(pool.add_worker());
  ASSERT_TRUE(pool.add_worker());
  // The next worker's record, event or thread (on Linux all from the library's heap) fails.
  int failed = 0;
  for (uint32_t k = 1; k <= 6; ++k) {
    heap_fail_after(k);
    const int32_t before = pool.count();
    if (!pool.add_worker()) {
      ++failed;
      EXPECT_EQ(pool.count(), before);
    }
    heap_fail_after(0);
  }
  EXPECT_GT(failed, 0);
  EXPECT_LE(pool.count(), JobPool::MAX_WORKERS);
  for (int i = 0; i < 6; ++i) pool.publish();
  pool.drain();
  EXPECT_EQ(client.runs, std::vector<int>(6, 1));

  CountingClient none(1);
  JobPool full(&none);
  while (full.add_worker()) {
  }
  EXPECT_EQ(full.count(), JobPool::MAX_WORKERS);
}

TEST(JobPoolTest, DestructionDrainsWhatIsPublished) {
  CountingClient client(5);
  {
    JobPool pool(&client);
    pool.add_worker();
    pool.add_worker();
    for (int i = 0; i < 5; ++i) pool.publish();
  }
  EXPECT_EQ(client.runs, std::vector<int>(5, 1));
}

}  // namespace
}  // namespace test
}  // namespace zelnar
