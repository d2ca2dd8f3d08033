// Calling-convention helpers for the library's entry points.
#ifndef ZELNAR_PLATFORM_ABI_H
#define ZELNAR_PLATFORM_ABI_H

// Entry points that a host or the kernel calls (the exports, the StreamObject entries, thread start
// routines) realign the stack to 16 bytes: a host may call them with a stack aligned to 4 only,
// and the SSE2 forms keep 16-byte values on the stack.
#define ZELNAR_REALIGN_STACK __attribute__((force_align_arg_pointer))

#if defined(_WIN32)
#define ZELNAR_THREAD_CALL __stdcall
#else
#define ZELNAR_THREAD_CALL
#endif

#endif
