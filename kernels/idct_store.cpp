// The forms of one block's reconstruction that call a transform, a store and a clear in turn, and
// the tables of every form (the SSE2 forms, one pass each, are in idct_sse2.cpp).
#include "kernels/idct_store.h"

#include <string.h>

#include "kernels/idct_reference.h"
#include "zelnar.h"

namespace zelnar {

namespace {

void clear_plain(CoefficientBlock *blk) { memset(blk, 0, sizeof *blk); }

template <IdctRoutine TRANSFORM, BlockStoreRoutine STORE, ClearBlockRoutine CLEAR>
inline void transform_store_clear(CoefficientBlock *blk, uint8_t *dst, int32_t stride) {
  TRANSFORM(blk);
  STORE(blk, dst, stride);
  CLEAR(blk);
}

}  // namespace

void idct_put_8x8_c(CoefficientBlock *blk, uint8_t *dst, int32_t stride) {
  transform_store_clear<idct_8x8_c, put_block_8x8_c, clear_plain>(blk, dst, stride);
}
void idct_put_8x8_mmx(CoefficientBlock *blk, uint8_t *dst, int32_t stride) {
  transform_store_clear<idct_8x8_mmx, put_block_8x8_mmx, clear_block_mmx>(blk, dst, stride);
}
void idct_put_8x8_mmxext(CoefficientBlock *blk, uint8_t *dst, int32_t stride) {
  transform_store_clear<idct_8x8_mmxext, put_block_8x8_mmx, clear_block_mmx>(blk, dst, stride);
}
void idct_put_8x8_3dnow(CoefficientBlock *blk, uint8_t *dst, int32_t stride) {
  transform_store_clear<idct_8x8_3dnow, put_block_8x8_mmx, clear_block_mmx>(blk, dst, stride);
}
// The reference transform runs on the floating-point unit; its store and clear are plain code.
void idct_put_8x8_reference(CoefficientBlock *blk, uint8_t *dst, int32_t stride) {
  transform_store_clear<idct_8x8_reference, put_block_8x8_c, clear_plain>(blk, dst, stride);
}
void idct_add_8x8_c(CoefficientBlock *blk, uint8_t *dst, int32_t stride) {
  transform_store_clear<idct_8x8_c, add_block_8x8_c, clear_plain>(blk, dst, stride);
}
void idct_add_8x8_mmx(CoefficientBlock *blk, uint8_t *dst, int32_t stride) {
  transform_store_clear<idct_8x8_mmx, add_block_8x8_mmx, clear_block_mmx>(blk, dst, stride);
}
void idct_add_8x8_mmxext(CoefficientBlock *blk, uint8_t *dst, int32_t stride) {
  transform_store_clear<idct_8x8_mmxext, add_block_8x8_mmx, clear_block_mmx>(blk, dst, stride);
}
void idct_add_8x8_3dnow(CoefficientBlock *blk, uint8_t *dst, int32_t stride) {
  transform_store_clear<idct_8x8_3dnow, add_block_8x8_mmx, clear_block_mmx>(blk, dst, stride);
}
void idct_add_8x8_reference(CoefficientBlock *blk, uint8_t *dst, int32_t stride) {
  transform_store_clear<idct_8x8_reference, add_block_8x8_c, clear_plain>(blk, dst, stride);
}
void idct_put_4x8_halfwidth(CoefficientBlock *blk, uint8_t *dst, int32_t stride) {
  transform_store_clear<idct_halfwidth_mmx, put_block_4x8_mmx, clear_block_mmx>(blk, dst, stride);
}
void idct_add_4x8_halfwidth(CoefficientBlock *blk, uint8_t *dst, int32_t stride) {
  transform_store_clear<idct_halfwidth_mmx, add_block_4x8_mmx, clear_block_mmx>(blk, dst, stride);
}

const uint8_t IDCT_SSE2_ORDER[64] = {
    0,  2,  1,  3,  4,  6,  5,  7,  8,  10, 9,  11, 12, 14, 13, 15, 16, 18, 17, 19, 20, 22,
    21, 23, 24, 26, 25, 27, 28, 30, 29, 31, 32, 34, 33, 35, 36, 38, 37, 39, 40, 42, 41, 43,
    44, 46, 45, 47, 48, 50, 49, 51, 52, 54, 53, 55, 56, 58, 57, 59, 60, 62, 61, 63,
};

namespace {

// What the put and the add form of one transform share: the bits it needs, when the processor's
// choice installs it (the rank of the transform in IDCT8X8_FORMS), the transform itself and the
// order in which it reads the block.
struct TransformLevel {
  uint32_t cpu_bits;
  FormChoice choice;
  IdctRoutine transform;
  const uint8_t *order;
};
constexpr TransformLevel PLAIN = {0, {}, idct_8x8_c, nullptr};  // never installed
constexpr TransformLevel MMX = {CPU_MMX, {RECON_FLOOR, 0, 0}, idct_8x8_mmx, nullptr};
constexpr TransformLevel MMX_EXT = {
    CPU_MMX | CPU_MMX_EXT, {RECON_ON_MMX_EXT, CPU_MMX_EXT, 0}, idct_8x8_mmxext, nullptr};
constexpr TransformLevel THREE_DNOW = {CPU_MMX | CPU_3DNOW, {RECON_ON_3DNOW, CPU_3DNOW, 0}, idct_8x8_3dnow, nullptr};
constexpr TransformLevel SSE2 = {CPU_SSE2, {RECON_ON_SSE2, CPU_SSE2, 0}, idct_8x8_sse2, IDCT_SSE2_ORDER};
constexpr TransformLevel REFERENCE = {0, {}, idct_8x8_reference, nullptr};
constexpr TransformLevel HALF_WIDTH = {CPU_MMX, {RECON_FLOOR, 0, 0}, idct_halfwidth_mmx, nullptr};

constexpr IdctStoreForm store_form(const char *name, IdctStoreRoutine routine, const TransformLevel &level,
                                   BlockStoreRoutine store) {
  return {name, routine, level.cpu_bits, level.choice, level.transform, store, level.order};
}

}  // namespace

// The form of one operation (put, add), size and level: its name and routine are
// idct_<op>_<size>_<level>, its store <op>_block_<size>_<store level>.
#define ZELNAR_IDCT_STORE_FORM(op, size, level, transform_level, store_level)                 \
  store_form("idct_" #op "_" #size "_" #level, idct_##op##_##size##_##level, transform_level, \
             op##_block_##size##_##store_level),
// The full-size levels in table order, the plain one first, the reference transform's last.
#define ZELNAR_IDCT_STORE_8X8_LEVELS(X, op) \
  X(op, 8x8, c, PLAIN, c)                   \
  X(op, 8x8, mmx, MMX, mmx)                 \
  X(op, 8x8, mmxext, MMX_EXT, mmx)          \
  X(op, 8x8, 3dnow, THREE_DNOW, mmx)        \
  X(op, 8x8, sse2, SSE2, sse2)              \
  X(op, 8x8, reference, REFERENCE, c)
const IdctStoreForm IDCT_PUT8X8_FORMS[6] = {ZELNAR_IDCT_STORE_8X8_LEVELS(ZELNAR_IDCT_STORE_FORM, put)};
const IdctStoreForm IDCT_ADD8X8_FORMS[6] = {ZELNAR_IDCT_STORE_8X8_LEVELS(ZELNAR_IDCT_STORE_FORM, add)};
const IdctStoreForm IDCT_PUT4X8_FORMS[1] = {ZELNAR_IDCT_STORE_FORM(put, 4x8, halfwidth, HALF_WIDTH, mmx)};
const IdctStoreForm IDCT_ADD4X8_FORMS[1] = {ZELNAR_IDCT_STORE_FORM(add, 4x8, halfwidth, HALF_WIDTH, mmx)};
#undef ZELNAR_IDCT_STORE_8X8_LEVELS
#undef ZELNAR_IDCT_STORE_FORM

}  // namespace zelnar
