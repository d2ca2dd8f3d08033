// What valgrind's helgrind needs to judge code that orders its threads with atomic operations.
// Helgrind sees the order that locks, condition variables and thread starts make between threads,
// not the order of atomic operations: without a word from the code it takes the atomic variables,
// and everything they order, for data races. Where valgrind's header is at hand (Linux builds on a
// machine with valgrind) these macros tell it; elsewhere they are empty. Outside valgrind they cost
// a few instructions that change nothing (valgrind's client-request sequence).
//
// - ZELNAR_HAPPENS_BEFORE(address), just before a release operation on the atomic at address:
//   what the thread did so far happens before what another thread does after
// - ZELNAR_HAPPENS_AFTER(address), just after an acquire operation that read that release (or a
//   later value of the same atomic).
// - ZELNAR_ATOMIC_VARIABLE(address, size): the bytes of an atomic variable, whose accesses are not
//   judged (every one is an atomic operation).
#ifndef ZELNAR_PLATFORM_RACE_CHECK_H
#define ZELNAR_PLATFORM_RACE_CHECK_H

#if !defined(_WIN32) && defined(__has_include)
#if __has_include(<valgrind/helgrind.h>)
#include <valgrind/helgrind.h>
#define ZELNAR_HAPPENS_BEFORE(address) ANNOTATE_HAPPENS_BEFORE(address)
#define ZELNAR_HAPPENS_AFTER(address) ANNOTATE_HAPPENS_AFTER(address)
#define ZELNAR_ATOMIC_VARIABLE(address, size) VALGRIND_HG_DISABLE_CHECKING(address, size)
#endif
#endif

#ifndef ZELNAR_HAPPENS_BEFORE
#define ZELNAR_HAPPENS_BEFORE(address) static_cast<void>(address)
#define ZELNAR_HAPPENS_AFTER(address) static_cast<void>(address)
#define ZELNAR_ATOMIC_VARIABLE(address, size) static_cast<void>(address)
#endif

#endif
