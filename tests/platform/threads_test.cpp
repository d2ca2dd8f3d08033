/*
 * Checks the thread layer through its own calls: counted and event waits, their time-outs, thread
 * start, wait and close, mutual exclusion and atomic counts. Handles are passed by address, so
 * creating an object fills the variable and closing it sets it back to null. Tests that need a
 * second thread mostly run set_later, which sleeps, counts its run and signals an event that the
 * test waits on. The records handed to threads live on the test's stack, so they must outlast the
 * thread's use of them.
 */
#include "platform/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace zelnar {
namespace {

using Clock = std::chrono::steady_clock;

// Counts whole milliseconds, rounded down. The steady clock is unaffected by changes to the system
// time.
int64_t elapsed_ms(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(Threads, ProcessorCount) { EXPECT_GE(processor_count(), 1u); }

// The count goes 1, 0, then a time-out; two releases bring it to 2, the third fails at the
// maximum, and two waits drain it again before the last one times out.
TEST(Threads, SemaphoreCountsAndMaximum) {
  Handle semaphore = nullptr;
  ASSERT_NE(semaphore_create(&semaphore, 1, 2), nullptr);
  EXPECT_NE(semaphore, nullptr);
  EXPECT_EQ(wait_handle(&semaphore, 0), 0u);
  EXPECT_EQ(wait_handle(&semaphore, 0), WAIT_RESULT_TIMEOUT);
  // Starts at -1, so the 0 expected below must have been written by the release.
  int32_t previous = -1;
  EXPECT_NE(semaphore_release(&semaphore, &previous), 0);
  EXPECT_EQ(previous, 0);
  EXPECT_NE(semaphore_release(&semaphore, nullptr), 0);
  EXPECT_EQ(semaphore_release(&semaphore, &previous), 0) << "beyond the maximum";
  EXPECT_EQ(wait_handle(&semaphore, 10), 0u);
  EXPECT_EQ(wait_handle_timed(&semaphore, 10), 0u);
  EXPECT_EQ(wait_handle_timed(&semaphore, 10), WAIT_RESULT_TIMEOUT);
  EXPECT_NE(handle_close(&semaphore), 0);
  EXPECT_EQ(semaphore, nullptr);
}

TEST(Threads, EventResetModes) {
  Handle automatic = nullptr, manual = nullptr, preset = nullptr;
  // The second argument selects manual reset, the third the initial state.
  ASSERT_NE(event_create(&automatic, false, false), nullptr);
  ASSERT_NE(event_create(&manual, true, false), nullptr);
  ASSERT_NE(event_create(&preset, false, true), nullptr);
  EXPECT_EQ(wait_handle(&automatic, 0), WAIT_RESULT_TIMEOUT);
  EXPECT_EQ(wait_handle(&preset, 0), 0u);
  EXPECT_EQ(wait_handle(&preset, 0), WAIT_RESULT_TIMEOUT) << "an auto-reset event resets on a wait";
  EXPECT_NE(event_set(&automatic), 0);
  EXPECT_EQ(wait_handle(&automatic, 0), 0u);
  EXPECT_EQ(wait_handle(&automatic, 0), WAIT_RESULT_TIMEOUT);
  EXPECT_NE(event_set(&manual), 0);
  EXPECT_EQ(wait_handle(&manual, 0), 0u);
  EXPECT_EQ(wait_handle(&manual, 0), 0u) << "a manual-reset event stays signalled";
  handle_close(&automatic);
  handle_close(&manual);
  handle_close(&preset);
  EXPECT_EQ(automatic, nullptr);
}

TEST(Threads, TimeoutsWaitTheirTime) {
  Handle event = nullptr;
  ASSERT_NE(event_create(&event, false, false), nullptr);
  auto start = Clock::now();
  EXPECT_EQ(wait_handle(&event, 50), WAIT_RESULT_TIMEOUT);
  // The bound is 40 for a 50 ms wait, which tolerates a coarse timer. There is no upper bound, so
  // a busy machine cannot fail the test.
  EXPECT_GE(elapsed_ms(start), 40);
  start = Clock::now();
  EXPECT_EQ(wait_handle_timed(&event, 50), WAIT_RESULT_TIMEOUT);
  EXPECT_GE(elapsed_ms(start), 40);
  handle_close(&event);
}

// A null handle gives the same result as an object that is not signalled, so the caller cannot
// tell the two apart.
TEST(Threads, InvalidHandleWaitsReportTimeout) {
  Handle none = nullptr;
  EXPECT_EQ(wait_handle(&none, 0), WAIT_RESULT_TIMEOUT);
  EXPECT_EQ(wait_handle_timed(&none, 0), WAIT_RESULT_TIMEOUT);
}

// The parameter of set_later. It borrows the event, and its count is atomic because the thread
// writes it while the test reads it.
struct Signaller {
  Handle *event;
  std::atomic<int> runs{0};
};

ZELNAR_REALIGN_STACK uint32_t ZELNAR_THREAD_CALL set_later(void *parameter) {
  Signaller *s = static_cast<Signaller *>(parameter);
  // Give the waiter time to block first.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // Counted before the event is set, so a waiter woken by the event already finds the run
  // recorded.
  s->runs.fetch_add(1);
  event_set(s->event);
  // The tests expect 0 from thread_wait after this routine, so that result is not the routine's
  // return value.
  return 7;
}

TEST(Threads, NegativeTimeoutsWaitWithoutLimit) {
  // wait_handle takes any negative time-out as no limit; wait_handle_timed takes -1 as no limit.
  for (int round = 0; round < 2; ++round) {
    Handle event = nullptr;
    ASSERT_NE(event_create(&event, false, false), nullptr);
    Signaller signaller{&event};
    Handle thread = nullptr;
    uint32_t id = 0;
    EXPECT_EQ(thread_start(&thread, set_later, &signaller, &id), 0);
    ASSERT_NE(thread, nullptr);
    if (round == 0) {
      EXPECT_EQ(wait_handle(&event, -5), 0u);
    } else {
      EXPECT_EQ(wait_handle_timed(&event, -1), 0u);
    }
    // Joining before the event is closed matters: the waiter can wake while the thread is still
    // inside event_set.
    EXPECT_EQ(thread_wait(&thread, -1), 0);
    EXPECT_EQ(wait_handle(&thread, 0), 0u) << "a finished thread is signalled";
    EXPECT_EQ(thread_close(&thread), 0);
    EXPECT_EQ(thread, nullptr);
    EXPECT_EQ(signaller.runs.load(), 1);
    handle_close(&event);
  }
}

TEST(Threads, TimedWaitPassesOtherNegativesOn) {
  // -5 is an unsigned time-out of about 49 days, not "no limit" and not an immediate time-out:
  // the wait ends only when the object is signalled.
  Handle event = nullptr;
  ASSERT_NE(event_create(&event, false, false), nullptr);
  Signaller signaller{&event};
  Handle thread = nullptr;
  thread_start(&thread, set_later, &signaller, nullptr);
  ASSERT_NE(thread, nullptr);
  const auto start = Clock::now();
  EXPECT_EQ(wait_handle_timed(&event, -5), 0u);
  // The clock starts after the thread does, so part of its 30 ms sleep may already be over; 20
  // allows for that yet rules out an immediate return.
  EXPECT_GE(elapsed_ms(start), 20);
  thread_wait(&thread, -1);
  thread_close(&thread);
  handle_close(&event);
}

TEST(Threads, ThreadWaitTimesOut) {
  Handle event = nullptr;
  ASSERT_NE(event_create(&event, true, false), nullptr);
  Signaller signaller{&event};
  Handle thread = nullptr;
  thread_start(&thread, set_later, &signaller, nullptr);
  ASSERT_NE(thread, nullptr);
  // Relies on the thread still being in its 30 ms sleep.
  EXPECT_EQ(wait_handle(&thread, 0), WAIT_RESULT_TIMEOUT) << "still running";
  EXPECT_EQ(thread_wait(&thread, 5000), 0);
  EXPECT_EQ(wait_handle(&thread, 0), 0u);
  // Closing the handle of a thread that ran to its end, and of one still running, is safe.
  thread_close(&thread);
  Handle second = nullptr;
  thread_start(&second, set_later, &signaller, nullptr);
  ASSERT_NE(second, nullptr);
  thread_close(&second);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(wait_handle(&event, 5000), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  handle_close(&event);
}

// Set by a thread's last act, the destructor of its thread-local record, which runs after its
// routine has returned and the wrapper has marked it finished.
std::atomic<bool> g_thread_gone{false};

// The sleep widens the gap between the routine's return and the thread's real end, so a wait that
// returned too early would find g_thread_gone still false.
struct LastAct {
  bool used = false;
  ~LastAct() {
    if (!used) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    g_thread_gone = true;
  }
};

uint32_t ZELNAR_THREAD_CALL return_at_once(void *) {
  static thread_local LastAct last_act;
  // Reaching the record constructs it for this thread, which makes its destructor run at thread
  // exit.
  last_act.used = true;
  return 0;
}

// When a wait for a thread returns, the thread is gone, not just past its routine: a host may
// unload the library (and its code) right after freeing a stream whose workers it waited for.
TEST(Threads, AThreadWaitedForHasExited) {
  for (int i = 0; i < 5; ++i) {
    // Cleared before each start, or the previous round's true would satisfy the check.
    g_thread_gone = false;
    Handle thread = nullptr;
    thread_start(&thread, return_at_once, nullptr, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread_wait(&thread, -1), 0);
    EXPECT_TRUE(g_thread_gone) << "round " << i << ": the thread still runs after the wait";
    thread_close(&thread);
  }
}

TEST(Threads, CriticalSectionIsRecursiveAndExcludes) {
  CriticalSection section;
  EXPECT_EQ(critical_section_init(&section), &section);
  critical_section_enter(&section);
  critical_section_enter(&section);  // recursive, like the kernel's
  critical_section_leave(&section);
  critical_section_leave(&section);

  struct Shared {
    CriticalSection *section;
    int counter = 0;
  } shared{&section};
  auto body = [](void *p) -> uint32_t {
    Shared *s = static_cast<Shared *>(p);
    for (int i = 0; i < 20000; ++i) {
      CriticalSectionLock lock(s->section);
      // Read and write are separate steps on a plain int: without the lock, two threads could read
      // the same value and lose an increment.
      const int v = s->counter;
      s->counter = v + 1;
    }
    return 0;
  };
  // Adapts the plain function to the calling convention of a thread routine. Slot 0 of the array
  // holds the address of the function pointer, slot 1 the argument to pass it.
  struct Entry {
    static ZELNAR_REALIGN_STACK uint32_t ZELNAR_THREAD_CALL run(void *p) {
      return (*static_cast<uint32_t (**)(void *)>(static_cast<void **>(p)[0]))(static_cast<void **>(p)[1]);
    }
  };
  uint32_t (*fn)(void *) = body;
  void *args[2] = {&fn, &shared};
  Handle threads[4] = {};
  for (Handle &t : threads) thread_start(&t, Entry::run, args, nullptr);
  // All four threads share args, fn and shared, so each is waited for before the total is read and
  // the section deleted.
  for (Handle &t : threads) {
    ASSERT_NE(t, nullptr);
    thread_wait(&t, -1);
    thread_close(&t);
  }
  // 4 threads times 20000 rounds.
  EXPECT_EQ(shared.counter, 80000);
  critical_section_delete(&section);
}

// Both calls return the new value, not the old one, and the count passes below zero to -1.
TEST(Threads, InterlockedCounts) {
  volatile int32_t count = 0;
  EXPECT_EQ(interlocked_increment(&count), 1);
  EXPECT_EQ(interlocked_increment(&count), 2);
  EXPECT_EQ(interlocked_decrement(&count), 1);
  EXPECT_EQ(interlocked_decrement(&count), 0);
  EXPECT_EQ(interlocked_decrement(&count), -1);
}

}  // namespace
}  // namespace zelnar
