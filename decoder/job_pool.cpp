#include "decoder/job_pool.h"

#include "platform/race_check.h"

namespace zelnar {

namespace {

// How long the calling thread, waiting for the workers' last jobs, looks again before it sleeps:
// rounds of SPIN_PAUSES pauses, each round ending with a look at the count of jobs done.
constexpr int32_t SPIN_ROUNDS = 16;
constexpr int32_t SPIN_PAUSES = 128;

void pause_a_while() {
  for (int32_t i = 0; i < SPIN_PAUSES; ++i) processor_pause();
}

}  // namespace

JobPool::JobPool(Client *client) : client_(client) {
  ZELNAR_ATOMIC_VARIABLE(&batch_, sizeof batch_);
  ZELNAR_ATOMIC_VARIABLE(&jobs_done_, sizeof jobs_done_);
  ZELNAR_ATOMIC_VARIABLE(&sleeping_, sizeof sleeping_);
  ZELNAR_ATOMIC_VARIABLE(&caller_sleeps_, sizeof caller_sleeps_);
}

JobPool::~JobPool() {
  if (published_ > 0) drain();
  for (int32_t i = 1; i < count_; ++i) {
    WorkerThread *worker = threads_[i];
    critical_section_enter(&worker->command_lock);
    worker->command = WORKER_EXIT;
    critical_section_leave(&worker->command_lock);
    event_set(&worker->wake_event);
    thread_wait(&worker->thread, -1);
    thread_close(&worker->thread);
    handle_close(&worker->wake_event);
    critical_section_delete(&worker->command_lock);
    delete worker;
    threads_[i] = nullptr;
  }
  if (done_event_) handle_close(&done_event_);
}

bool JobPool::add_worker() {
  if (count_ >= MAX_WORKERS) return false;
  if (count_ == 0) {
    count_ = 1;
    return true;
  }
  if (!done_event_ && !event_create(&done_event_, false, false)) return false;
  WorkerThread *worker = new (std::nothrow) WorkerThread;
  if (!worker) return false;
  worker->pool = this;
  worker->index = count_;
  critical_section_init(&worker->command_lock);
  if (event_create(&worker->wake_event, false, false)) {
    // The thread waits for its wake event at once: it counts as sleeping from the start.
    sleeping_.fetch_or(1u << worker->index, std::memory_order_relaxed);
    thread_start(&worker->thread, thread_main, worker, &worker->thread_id);
  }
  if (!worker->thread) {
    sleeping_.fetch_and(~(1u << worker->index), std::memory_order_relaxed);
    if (worker->wake_event) handle_close(&worker->wake_event);
    critical_section_delete(&worker->command_lock);
    delete worker;
    return false;
  }
  threads_[count_++] = worker;
  return true;
}

ZELNAR_REALIGN_STACK uint32_t ZELNAR_THREAD_CALL JobPool::thread_main(void *parameter) {
  WorkerThread *worker = static_cast<WorkerThread *>(parameter);
  for (;;) {
    if (wait_handle(&worker->wake_event, -1) != 0) continue;
    critical_section_enter(&worker->command_lock);
    const int32_t command = worker->command;
    critical_section_leave(&worker->command_lock);
    if (command == WORKER_EXIT) return 0;
    if (command == WORKER_RUN) worker->pool->work(worker->index);
  }
}

int32_t JobPool::take() {
  // Acquire: the job's data, which the calling thread wrote before it opened the batch.
  const uint32_t batch = batch_.fetch_add(1, std::memory_order_acquire);
  const uint32_t next = batch & 0xFFFFu;
  if (next >= (batch >> 16)) return -1;
  ZELNAR_HAPPENS_AFTER(&batch_);
  return static_cast<int32_t>(next);
}

void JobPool::worker_job_done() {
  ZELNAR_HAPPENS_BEFORE(&jobs_done_);
  // Sequentially consistent with the calling thread's caller_sleeps_ store and its look at the
  // count after it: either the calling thread sees this job done, or this thread sees it sleep.
  // (Once the last job is counted the calling thread may close the batch and open the next before
  // the batch is read here: a signal that comes of it only makes the calling thread look again.)
  const int32_t done = jobs_done_.fetch_add(1, std::memory_order_seq_cst) + 1;
  if (done == static_cast<int32_t>(batch_.load(std::memory_order_relaxed) >> 16) &&
      caller_sleeps_.exchange(0, std::memory_order_seq_cst) != 0) {
    event_set(&done_event_);
  }
}

void JobPool::work(int32_t index) {
  for (int32_t job = take(); job >= 0; job = take()) {
    client_->run_job(index, job);
    worker_job_done();
  }
  // No job is published while a batch is open: a worker without one sleeps until the next drain.
  // A drain that looked at the sleeping set before this bit came simply does without it.
  sleeping_.fetch_or(1u << index, std::memory_order_relaxed);
}

void JobPool::wake(WorkerThread *worker) {
  critical_section_enter(&worker->command_lock);
  worker->command = WORKER_RUN;
  critical_section_leave(&worker->command_lock);
  event_set(&worker->wake_event);
}

void JobPool::wait_for_jobs(int32_t jobs) {
  for (int32_t round = 0; round < SPIN_ROUNDS; ++round) {
    if (jobs_done_.load(std::memory_order_acquire) == jobs) return;
    pause_a_while();
  }
  while (jobs_done_.load(std::memory_order_seq_cst) != jobs) {
    caller_sleeps_.store(1, std::memory_order_seq_cst);
    if (jobs_done_.load(std::memory_order_seq_cst) == jobs) break;
    // A signal left over from an earlier batch ends the wait early: the loop looks again.
    wait_handle(&done_event_, -1);
  }
  caller_sleeps_.store(0, std::memory_order_relaxed);
}

void JobPool::drain() {
  const int32_t jobs = published_;
  if (jobs == 0) return;
  jobs_done_.store(0, std::memory_order_relaxed);
  // Release: the jobs' data, and the count just cleared, for every thread that takes a job.
  ZELNAR_HAPPENS_BEFORE(&batch_);
  batch_.store(static_cast<uint32_t>(jobs) << 16, std::memory_order_release);
  // Every sleeping worker that a waiting job can keep busy is woken (the calling thread takes a job
  // itself).
  uint32_t sleeping = sleeping_.load(std::memory_order_relaxed);
  uint32_t woken;
  do {
    woken = 0;
    uint32_t left = sleeping;
    for (int32_t waiting = jobs - 1; waiting > 0 && left != 0; --waiting) {
      const uint32_t lowest = left & (0u - left);
      woken |= lowest;
      left &= ~lowest;
    }
  } while (woken != 0 && !sleeping_.compare_exchange_weak(sleeping, sleeping & ~woken, std::memory_order_relaxed));
  for (uint32_t left = woken; left != 0; left &= left - 1) wake(threads_[__builtin_ctz(left)]);

  int32_t done = 0;
  for (int32_t job = take(); job >= 0; job = take()) {
    client_->run_job(0, job);
    ++done;
  }
  if (done > 0) jobs_done_.fetch_add(done, std::memory_order_seq_cst);
  wait_for_jobs(jobs);
  ZELNAR_HAPPENS_AFTER(&jobs_done_);
  // Every job is done: a worker that takes from here on finds none until the next drain.
  batch_.store(CLOSED_BATCH, std::memory_order_relaxed);
  published_ = 0;
}

}  // namespace zelnar
