/*
 * Wraps Win32 semaphores, events, threads, critical sections and interlocked arithmetic behind the
 * program's own types. Kernel objects are created into a caller's Handle slot, then waited on and
 * closed through it, and closing also nulls the slot. A critical section instead lives in the
 * caller's own storage, so it must be initialised before it is entered and deleted before that
 * storage goes away.
 */
#include <windows.h>

#include "platform/threads.h"

namespace zelnar {

static_assert(sizeof(CRITICAL_SECTION) <= sizeof(CriticalSection), "critical section storage");
static_assert(alignof(CRITICAL_SECTION) <= alignof(CriticalSection), "critical section alignment");

namespace {
// The system structure is overlaid on the caller's bytes, which the asserts above prove large and
// aligned enough; once initialised, it must not be copied or moved.
CRITICAL_SECTION *native(CriticalSection *section) { return reinterpret_cast<CRITICAL_SECTION *>(section->storage); }
}  // namespace

uint32_t processor_count() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors;
}

Handle semaphore_create(Handle *handle, int32_t initial_count, int32_t maximum_count) {
  *handle = CreateSemaphoreA(nullptr, initial_count, maximum_count, nullptr);
  return *handle;
}

int32_t semaphore_release(Handle *handle, int32_t *previous_count) {
  LONG previous = 0;
  // A release that would pass the semaphore's maximum fails, and previous_count is then left
  // untouched.
  const BOOL ok = ReleaseSemaphore(*handle, 1, previous_count != nullptr ? &previous : nullptr);
  if (ok && previous_count != nullptr) *previous_count = previous;
  return ok;
}

Handle event_create(Handle *handle, bool manual_reset, bool initially_signalled) {
  *handle = CreateEventA(nullptr, manual_reset, initially_signalled, nullptr);
  return *handle;
}

int32_t event_set(Handle *handle) { return SetEvent(*handle); }

uint32_t wait_handle(Handle *handle, int32_t milliseconds) {
  const DWORD timeout = milliseconds < 0 ? INFINITE : static_cast<DWORD>(milliseconds);
  // A failed wait also gives WAIT_RESULT_TIMEOUT, not just an elapsed one.
  return WaitForSingleObject(*handle, timeout) == WAIT_OBJECT_0 ? 0 : WAIT_RESULT_TIMEOUT;
}

uint32_t wait_handle_timed(Handle *handle, int32_t milliseconds) {
  // Unlike wait_handle, only -1 waits forever here, since it casts to 0xFFFFFFFF, which is
  // INFINITE; -2 becomes 4294967294 ms.
  return WaitForSingleObject(*handle, static_cast<DWORD>(milliseconds)) == WAIT_OBJECT_0 ? 0 : WAIT_RESULT_TIMEOUT;
}

int32_t handle_close(Handle *handle) {
  const BOOL result = CloseHandle(*handle);
  *handle = nullptr;
  return result;
}

int32_t thread_start(Handle *handle, ThreadRoutine routine, void *parameter, uint32_t *thread_id) {
  DWORD id = 0;
  *handle = CreateThread(nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(routine), parameter, 0, &id);
  if (thread_id != nullptr) *thread_id = id;
  return 0;
}

int32_t thread_wait(Handle *handle, int32_t milliseconds) {
  WaitForSingleObject(*handle, static_cast<DWORD>(milliseconds));
  return 0;
}

int32_t thread_close(Handle *handle) {
  CloseHandle(*handle);
  *handle = nullptr;
  return 0;
}

CriticalSection *critical_section_init(CriticalSection *section) {
  InitializeCriticalSection(native(section));
  return section;
}

void critical_section_delete(CriticalSection *section) { DeleteCriticalSection(native(section)); }
void critical_section_enter(CriticalSection *section) { EnterCriticalSection(native(section)); }
void critical_section_leave(CriticalSection *section) { LeaveCriticalSection(native(section)); }
bool critical_section_try_enter(CriticalSection *section) { return TryEnterCriticalSection(native(section)) != 0; }

int32_t interlocked_increment(volatile int32_t *value) {
  // The result is the value after the increment, so 0 gives 1.
  return InterlockedIncrement(reinterpret_cast<volatile LONG *>(value));
}

int32_t interlocked_decrement(volatile int32_t *value) {
  return InterlockedDecrement(reinterpret_cast<volatile LONG *>(value));
}

}  // namespace zelnar
