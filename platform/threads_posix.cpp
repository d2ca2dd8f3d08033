// POSIX form of the kernel-object wrappers. Each handle points at a heap object that carries a
// tag, its own mutex and condition variable, and a reference count (a running thread holds one
// reference to its own object, so closing the handle of a running thread is safe).
//
// Threads are joinable: a wait that sees a thread finished also joins it, so that when the wait
// returns the thread has left the library's code altogether (its last instructions, after it
// reports itself finished, are still the library's: a host that unloads the library right after
// freeing a stream must not find a worker there). Closing the handle of a thread that was not
// joined detaches it.
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include "platform/heap.h"
#include "platform/threads.h"

namespace zelnar {

static_assert(sizeof(pthread_mutex_t) <= sizeof(CriticalSection), "critical section storage");
static_assert(alignof(pthread_mutex_t) <= alignof(CriticalSection), "critical section alignment");

namespace {

constexpr uint32_t OBJECT_TAG = 0x5A4B4F42;  // marks a live object; cleared when freed

enum class Kind : uint32_t { SEMAPHORE, EVENT, THREAD };

struct KernelObject {
  uint32_t tag;
  Kind kind;
  int32_t references;  // guarded by mutex
  pthread_mutex_t mutex;
  pthread_cond_t cond;
  // Semaphore
  int32_t count;
  int32_t maximum;
  // Event
  bool manual_reset;
  bool signalled;
  // Thread
  bool finished;
  ThreadRoutine routine;
  void *parameter;
  pthread_t thread;
  bool joinable;  // touched only by the handle's owner (start, wait, close)
};

KernelObject *object_create(Kind kind) {
  void *storage = heap_alloc(sizeof(KernelObject));
  if (storage == nullptr) return nullptr;
  KernelObject *object = static_cast<KernelObject *>(storage);
  *object = KernelObject{};
  object->tag = OBJECT_TAG;
  object->kind = kind;
  object->references = 1;
  pthread_mutex_init(&object->mutex, nullptr);
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  pthread_cond_init(&object->cond, &attributes);
  pthread_condattr_destroy(&attributes);
  return object;
}

void object_release(KernelObject *object) {
  pthread_mutex_lock(&object->mutex);
  const int32_t left = --object->references;
  pthread_mutex_unlock(&object->mutex);
  if (left != 0) return;
  object->tag = 0;
  pthread_cond_destroy(&object->cond);
  pthread_mutex_destroy(&object->mutex);
  heap_free(object);
}

KernelObject *object_of(Handle *handle) {
  if (handle == nullptr || *handle == nullptr) return nullptr;
  KernelObject *object = static_cast<KernelObject *>(*handle);
  return object->tag == OBJECT_TAG ? object : nullptr;
}

// True when the object is signalled; consumes the signal of semaphores and auto-reset events.
bool take_signal(KernelObject *object) {
  switch (object->kind) {
    case Kind::SEMAPHORE:
      if (object->count <= 0) return false;
      --object->count;
      return true;
    case Kind::EVENT:
      if (!object->signalled) return false;
      if (!object->manual_reset) object->signalled = false;
      return true;
    case Kind::THREAD:
      return object->finished;
  }
  return false;
}

// Waits until the object is signalled. infinite: no limit; otherwise `milliseconds` at most.
uint32_t wait_object(Handle *handle, bool infinite, uint32_t milliseconds) {
  KernelObject *object = object_of(handle);
  if (object == nullptr) return WAIT_RESULT_TIMEOUT;
  timespec deadline{};
  if (!infinite) {
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    const uint64_t nanoseconds =
        static_cast<uint64_t>(deadline.tv_nsec) + static_cast<uint64_t>(milliseconds % 1000u) * 1000000u;
    deadline.tv_sec += static_cast<time_t>(milliseconds / 1000u + nanoseconds / 1000000000u);
    deadline.tv_nsec = static_cast<long>(nanoseconds % 1000000000u);
  }
  pthread_mutex_lock(&object->mutex);
  uint32_t result = 0;
  while (!take_signal(object)) {
    if (infinite) {
      pthread_cond_wait(&object->cond, &object->mutex);
    } else if (pthread_cond_timedwait(&object->cond, &object->mutex, &deadline) == ETIMEDOUT) {
      result = take_signal(object) ? 0 : WAIT_RESULT_TIMEOUT;
      break;
    }
  }
  pthread_mutex_unlock(&object->mutex);
  return result;
}

void *thread_trampoline(void *argument) {
  KernelObject *object = static_cast<KernelObject *>(argument);
  object->routine(object->parameter);
  pthread_mutex_lock(&object->mutex);
  object->finished = true;
  pthread_cond_broadcast(&object->cond);
  pthread_mutex_unlock(&object->mutex);
  object_release(object);
  return nullptr;
}

}  // namespace

uint32_t processor_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<uint32_t>(count);
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<uint32_t>(online) : 1u;
}

Handle semaphore_create(Handle *handle, int32_t initial_count, int32_t maximum_count) {
  *handle = nullptr;
  if (maximum_count <= 0 || initial_count < 0 || initial_count > maximum_count) return nullptr;
  KernelObject *object = object_create(Kind::SEMAPHORE);
  if (object == nullptr) return nullptr;
  object->count = initial_count;
  object->maximum = maximum_count;
  *handle = object;
  return object;
}

int32_t semaphore_release(Handle *handle, int32_t *previous_count) {
  KernelObject *object = object_of(handle);
  if (object == nullptr || object->kind != Kind::SEMAPHORE) return 0;
  pthread_mutex_lock(&object->mutex);
  int32_t ok = 0;
  if (object->count < object->maximum) {
    if (previous_count != nullptr) *previous_count = object->count;
    ++object->count;
    pthread_cond_signal(&object->cond);
    ok = 1;
  }
  pthread_mutex_unlock(&object->mutex);
  return ok;
}

Handle event_create(Handle *handle, bool manual_reset, bool initially_signalled) {
  *handle = nullptr;
  KernelObject *object = object_create(Kind::EVENT);
  if (object == nullptr) return nullptr;
  object->manual_reset = manual_reset;
  object->signalled = initially_signalled;
  *handle = object;
  return object;
}

int32_t event_set(Handle *handle) {
  KernelObject *object = object_of(handle);
  if (object == nullptr || object->kind != Kind::EVENT) return 0;
  pthread_mutex_lock(&object->mutex);
  object->signalled = true;
  if (object->manual_reset) {
    pthread_cond_broadcast(&object->cond);
  } else {
    pthread_cond_signal(&object->cond);
  }
  pthread_mutex_unlock(&object->mutex);
  return 1;
}

uint32_t wait_handle(Handle *handle, int32_t milliseconds) {
  return wait_object(handle, milliseconds < 0, static_cast<uint32_t>(milliseconds));
}

uint32_t wait_handle_timed(Handle *handle, int32_t milliseconds) {
  const uint32_t timeout = static_cast<uint32_t>(milliseconds);
  return wait_object(handle, timeout == 0xFFFFFFFFu, timeout);
}

int32_t handle_close(Handle *handle) {
  KernelObject *object = object_of(handle);
  if (handle != nullptr) *handle = nullptr;
  if (object == nullptr) return 0;
  if (object->kind == Kind::THREAD && object->joinable) {
    object->joinable = false;
    pthread_detach(object->thread);
  }
  object_release(object);
  return 1;
}

int32_t thread_start(Handle *handle, ThreadRoutine routine, void *parameter, uint32_t *thread_id) {
  *handle = nullptr;
  KernelObject *object = object_create(Kind::THREAD);
  if (object == nullptr) return 0;
  object->routine = routine;
  object->parameter = parameter;
  object->references = 2;  // the handle and the running thread
  pthread_t thread;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_JOINABLE);
  const int error = pthread_create(&thread, &attributes, thread_trampoline, object);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    object->references = 1;
    object_release(object);
    return 0;
  }
  object->thread = thread;
  object->joinable = true;
  *handle = object;
  if (thread_id != nullptr) *thread_id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(object));
  return 0;
}

int32_t thread_wait(Handle *handle, int32_t milliseconds) {
  if (wait_handle_timed(handle, milliseconds) != 0) return 0;
  KernelObject *object = object_of(handle);
  if (object != nullptr && object->kind == Kind::THREAD && object->joinable) {
    object->joinable = false;
    pthread_join(object->thread, nullptr);
  }
  return 0;
}

int32_t thread_close(Handle *handle) {
  handle_close(handle);
  return 0;
}

CriticalSection *critical_section_init(CriticalSection *section) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(reinterpret_cast<pthread_mutex_t *>(section->storage), &attributes);
  pthread_mutexattr_destroy(&attributes);
  return section;
}

void critical_section_delete(CriticalSection *section) {
  pthread_mutex_destroy(reinterpret_cast<pthread_mutex_t *>(section->storage));
}

void critical_section_enter(CriticalSection *section) {
  pthread_mutex_lock(reinterpret_cast<pthread_mutex_t *>(section->storage));
}

void critical_section_leave(CriticalSection *section) {
  pthread_mutex_unlock(reinterpret_cast<pthread_mutex_t *>(section->storage));
}

bool critical_section_try_enter(CriticalSection *section) {
  return pthread_mutex_trylock(reinterpret_cast<pthread_mutex_t *>(section->storage)) == 0;
}

int32_t interlocked_increment(volatile int32_t *value) { return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST); }

int32_t interlocked_decrement(volatile int32_t *value) { return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST); }

}  // namespace zelnar
