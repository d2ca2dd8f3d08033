// Threads and synchronisation: thin wrappers of the Windows kernel services. On Linux the same
// contract is built on POSIX threads: handles are words the caller owns, waits return 0 when the
// object was signalled and 258 (the kernel's time-out code) for every other outcome.
#ifndef ZELNAR_PLATFORM_THREADS_H
#define ZELNAR_PLATFORM_THREADS_H

#include <stdint.h>

#include "platform/abi.h"

namespace zelnar {

// A kernel object handle; the wrappers take the address of the caller's handle word.
using Handle = void *;

// The wait result of a time-out, an abandoned object or a failure.
constexpr uint32_t WAIT_RESULT_TIMEOUT = 258;

// A thread's start routine. Define it with ZELNAR_REALIGN_STACK.
using ThreadRoutine = uint32_t(ZELNAR_THREAD_CALL *)(void *parameter);

// Storage of a critical section (a recursive lock), large enough for either platform's own.
struct CriticalSection {
  alignas(8) unsigned char storage[48];
};

uint32_t processor_count();

Handle semaphore_create(Handle *handle, int32_t initial_count, int32_t maximum_count);
int32_t semaphore_release(Handle *handle, int32_t *previous_count);

Handle event_create(Handle *handle, bool manual_reset, bool initially_signalled);
int32_t event_set(Handle *handle);

// Waits without limit for any negative time-out.
uint32_t wait_handle(Handle *handle, int32_t milliseconds);
// Passes the time-out on unchanged: -1 waits without limit, other values are unsigned milliseconds.
uint32_t wait_handle_timed(Handle *handle, int32_t milliseconds);
int32_t handle_close(Handle *handle);

// Starts a thread at once; a failed start leaves a null handle. Always returns 0.
int32_t thread_start(Handle *handle, ThreadRoutine routine, void *parameter, uint32_t *thread_id);
int32_t thread_wait(Handle *handle, int32_t milliseconds);
int32_t thread_close(Handle *handle);

CriticalSection *critical_section_init(CriticalSection *section);
void critical_section_delete(CriticalSection *section);
void critical_section_enter(CriticalSection *section);
void critical_section_leave(CriticalSection *section);
// Enters the section when no other thread holds it; false (without waiting) otherwise.
bool critical_section_try_enter(CriticalSection *section);

// A hint inside a busy-wait loop (the PAUSE instruction, a plain no-op on older processors).
inline void processor_pause() { __builtin_ia32_pause(); }

// Holds a critical section for a scope; a null section holds nothing (for state that only one
// thread can reach in the case at hand).
class CriticalSectionLock {
 public:
  explicit CriticalSectionLock(CriticalSection *section) : section_(section) {
    if (section_) critical_section_enter(section_);
  }
  ~CriticalSectionLock() {
    if (section_) critical_section_leave(section_);
  }
  CriticalSectionLock(const CriticalSectionLock &) = delete;
  CriticalSectionLock &operator=(const CriticalSectionLock &) = delete;

 private:
  CriticalSection *section_;
};

// Atomic reference counts: the new value.
int32_t interlocked_increment(volatile int32_t *value);
int32_t interlocked_decrement(volatile int32_t *value);

}  // namespace zelnar

#endif
