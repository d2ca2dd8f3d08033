// Motion-compensation routine sets: the prediction of one block from a reference plane, at full-
// or half-sample position, stored into the destination or averaged into it.
//
// Every routine has the signature (rows, dst, src, stride): rows is 4, 8 or 16; W bytes of each of
// rows rows are written at dst + r * stride; src is the reference sample at the integer part of the
// vector. A routine with MC_HALF_Y reads source rows 0..rows, otherwise 0..rows-1.
#ifndef ZELNAR_KERNELS_MOTION_COMPENSATION_H
#define ZELNAR_KERNELS_MOTION_COMPENSATION_H

#include <stdint.h>

#include "kernels/kernel_form.h"

namespace zelnar {

using McRoutine = void (*)(int32_t rows, uint8_t *dst, const uint8_t *src, int32_t stride);

// Slot index = 8 * MC_AVG + 4 * MC_NARROW + 2 * MC_HALF_Y + MC_HALF_X, each flag 0 or 1.
enum McSlotBits : int32_t {
  MC_HALF_X = 1,  // horizontal half-sample position
  MC_HALF_Y = 2,  // vertical half-sample position
  MC_NARROW = 4,  // 8 samples wide instead of 16 (the half-width set: 4 instead of 8)
  MC_AVG = 8,     // average the prediction into the destination instead of storing it
};

// Slots 0..7 store (the put half), slots 8..15 average (the avg half).
struct McRoutineSet {
  McRoutine routine[16];
};

// Positions in MC_ROUTINE_SETS.
enum McSetPosition : int32_t {
  MC_SET_C = 0,          // plain integer code, the exact rule in every slot
  MC_SET_MMX = 1,        // MMX, exact
  MC_SET_MMXEXT = 2,     // MMX extensions (PAVGB, MOVNTQ); slot 0 uses SSE moves
  MC_SET_SSE2 = 3,       // SSE2 for the 16-wide slots, MMX with PAVGB for the 8-wide ones
  MC_SET_3DNOW = 4,      // the bytes of MC_SET_MMXEXT; slot 0 is a plain MMX copy
  MC_SET_HALFWIDTH = 5,  // MMX, exact, 8 and 4 wide
  MC_SET_COUNT = 6
};

extern const McRoutineSet MC_ROUTINE_SETS[MC_SET_COUNT];

// Alignment and reads:
// - The destination of mc_put_16_full_mmxext and of MC_SET_SSE2 slots 0, 1, 2, 8, 9, 10 and 11 must
//   be 16-byte aligned; every other routine takes any destination, and no routine needs an aligned
//   source.
// - The shifted-load routines (every MC_HALF_X slot of MC_SET_MMX and MC_SET_HALFWIDTH, slots 1, 3,
//   9 and 11 of MC_SET_MMXEXT and MC_SET_3DNOW) read whole aligned 8-byte groups from src rounded
//   down to a multiple of 8, and only groups that hold at least one sample they need (two groups per
//   row for width 8, three for width 16, one or two for width 4): up to 7 bytes before src and 7
//   after the last sample needed. Such reads never cross into a page that holds none of the samples,
//   but they leave a buffer whose ends are not multiples of 8. Every other routine reads exactly
//   columns 0..W-1 (and W with MC_HALF_X).
// - mc_put_8_full_sse2 moves four rows per step: rows must be a multiple of 4 (as it is everywhere).

// The one list of routines: X(set, slot, op, width, half) for the 16 slots of a set whose widths
// are `wide` and `narrow`.
#define ZELNAR_MC_SLOTS(X, set, wide, narrow) \
  X(set, 0, put, wide, full)                  \
  X(set, 1, put, wide, x)                     \
  X(set, 2, put, wide, y)                     \
  X(set, 3, put, wide, xy)                    \
  X(set, 4, put, narrow, full)                \
  X(set, 5, put, narrow, x)                   \
  X(set, 6, put, narrow, y)                   \
  X(set, 7, put, narrow, xy)                  \
  X(set, 8, avg, wide, full)                  \
  X(set, 9, avg, wide, x)                     \
  X(set, 10, avg, wide, y)                    \
  X(set, 11, avg, wide, xy)                   \
  X(set, 12, avg, narrow, full)               \
  X(set, 13, avg, narrow, x)                  \
  X(set, 14, avg, narrow, y)                  \
  X(set, 15, avg, narrow, xy)

// The six sets in table order.
#define ZELNAR_MC_SETS(S) S(c, 16, 8) S(mmx, 16, 8) S(mmxext, 16, 8) S(sse2, 16, 8) S(3dnow, 16, 8) S(halfwidth, 8, 4)

// mc_<op>_<width>_<half>_<set>, for example mc_avg_8_xy_sse2 or mc_put_4_full_halfwidth.
#define ZELNAR_MC_NAME(set, slot, op, width, half) mc_##op##_##width##_##half##_##set

#define ZELNAR_MC_DECLARE(set, slot, op, width, half) \
  void ZELNAR_MC_NAME(set, slot, op, width, half)(int32_t rows, uint8_t * dst, const uint8_t *src, int32_t stride);
#define ZELNAR_MC_DECLARE_SET(set, wide, narrow) ZELNAR_MC_SLOTS(ZELNAR_MC_DECLARE, set, wide, narrow)
ZELNAR_MC_SETS(ZELNAR_MC_DECLARE_SET)
#undef ZELNAR_MC_DECLARE_SET
#undef ZELNAR_MC_DECLARE

// Every routine by its name, set by set in table order and slot by slot, with the CPU_* bits its
// set needs; and the sets themselves by name ("MC_SET_C" ...).
extern const KernelForm<McRoutine> MC_ROUTINE_FORMS[MC_SET_COUNT * 16];
extern const KernelForm<const McRoutineSet *> MC_SET_FORMS[MC_SET_COUNT];

}  // namespace zelnar

#endif
