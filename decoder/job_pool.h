// A pool of worker threads that runs batches of numbered jobs for one calling thread. The pool
// knows nothing of what a job is: its client publishes jobs one by one (they are numbered from 0
// in each batch and the client keeps what each number stands for), and drain() has the pool call
// the client's run_job with each job's number, on the calling thread and on the worker threads.
//
// What the pool guarantees:
// - Published jobs wait for the next drain(): no job runs before it. drain() returns when every job
//   published before it has run to its end, each exactly once, on one worker; the next job
//   published is then number 0 of the next batch.
// - Worker 0 is the calling thread's share: it has no thread of its own, and drain() runs jobs on
//   the calling thread as well. Workers 1 .. count() - 1 each have a thread that sleeps on its wake
//   event between drains. A drain wakes as many sleeping workers as jobs wait beyond the one the
//   calling thread takes itself, so a worker thread wakes and sleeps once a drain at most; the
//   calling thread waits for the workers' last jobs, first looking again for a short while, then
//   sleeping on an event until the last one is done.
// - What the calling thread wrote before drain() is seen by every job of that drain, and what the
//   jobs wrote is seen by the calling thread once drain() returns. Between drains no worker reads
//   or writes the client's data, so the client may move or grow it then.
// - Only the calling thread publishes, drains, adds workers and destroys the pool.
//
// Threads cross at four atomic words: the open batch (jobs and the next number to take), the count
// of its jobs done, the set of sleeping workers and whether the calling thread sleeps. A worker's
// command (run or exit) is read and written under its command lock; no other lock is taken.
#ifndef ZELNAR_DECODER_JOB_POOL_H
#define ZELNAR_DECODER_JOB_POOL_H

#include <stdint.h>

#include <atomic>

#include "platform/heap.h"
#include "platform/threads.h"

namespace zelnar {

// Worker commands: what a woken worker thread does.
constexpr int32_t WORKER_EXIT = 1;
constexpr int32_t WORKER_RUN = 2;

class JobPool : public HeapObject {
 public:
  // The most workers of a pool (the calling thread's share included), and of jobs in one batch.
  static constexpr int32_t MAX_WORKERS = 32;
  static constexpr int32_t MAX_BATCH_JOBS = 0x4000;

  // What runs the jobs; it must outlive the pool's threads.
  class Client {
   public:
    // Runs job `job` of the batch being drained on worker `worker` (0: the calling thread).
    virtual void run_job(int32_t worker, int32_t job) = 0;

   protected:
    ~Client() = default;
  };

  explicit JobPool(Client *client);
  // Drains what is published, then stops the threads (each is told to exit and joined).
  ~JobPool();
  JobPool(const JobPool &) = delete;
  JobPool &operator=(const JobPool &) = delete;

  // Adds worker count(): the first one is the calling thread's share and always succeeds; each
  // later one gets a wake event and a thread, which sleeps at once. False, with nothing added,
  // when the event or the thread cannot be made (or MAX_WORKERS are there).
  bool add_worker();
  int32_t count() const { return count_; }

  // Publishes the next job of the batch (number published() before the call); the client keeps
  // published() below MAX_BATCH_JOBS.
  void publish() { ++published_; }
  int32_t published() const { return published_; }
  // Runs every published job (see above) and returns when all are done.
  void drain();

 private:
  struct WorkerThread : HeapObject {
    JobPool *pool = nullptr;
    int32_t index = 0;
    Handle thread = nullptr;
    uint32_t thread_id = 0;
    Handle wake_event = nullptr;  // auto-reset, initially not signalled
    CriticalSection command_lock;
    int32_t command = WORKER_RUN;  // under command_lock
  };

  static uint32_t ZELNAR_THREAD_CALL thread_main(void *parameter);
  // The next job of the open batch, or -1 when none is left (or no batch is open).
  int32_t take();
  // A job taken by a worker thread is done: counted, and the calling thread woken when it sleeps
  // waiting for the last one.
  void worker_job_done();
  // A woken worker thread's part: takes and runs jobs until none is left, then marks itself
  // sleeping (its thread then waits for its wake event).
  void work(int32_t index);
  // Sets a worker thread off; it has been taken out of the sleeping set.
  void wake(WorkerThread *worker);
  // Waits until the open batch's jobs are all done.
  void wait_for_jobs(int32_t jobs);

  Client *client_;
  int32_t count_ = 0;
  int32_t published_ = 0;  // the calling thread's alone
  WorkerThread *threads_[MAX_WORKERS] = {};
  Handle done_event_ = nullptr;  // auto-reset: set when the calling thread sleeps and the last job is done

  // The open batch: its job count in the high 16 bits, the next job number to take in the low 16
  // (taken by incrementing the word, so a thread whose take finds no job leaves it past the count).
  // CLOSED_BATCH between drains: no job, and no take can carry into the count.
  static constexpr uint32_t CLOSED_BATCH = 0x8000;
  std::atomic<uint32_t> batch_{CLOSED_BATCH};
  std::atomic<int32_t> jobs_done_{0};      // of the open batch
  std::atomic<uint32_t> sleeping_{0};      // bit i: worker i waits (or is about to wait) for its wake event
  std::atomic<int32_t> caller_sleeps_{0};  // the calling thread waits on done_event_
};

}  // namespace zelnar

#endif
