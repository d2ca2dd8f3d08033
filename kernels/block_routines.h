// Moving one inverse-transformed block between its CoefficientBlock and a picture plane, and
// emptying the block for the next one.
#ifndef ZELNAR_KERNELS_BLOCK_ROUTINES_H
#define ZELNAR_KERNELS_BLOCK_ROUTINES_H

#include <stdint.h>

#include "kernels/coefficient_block.h"
#include "kernels/kernel_form.h"

namespace zelnar {

using ClearBlockRoutine = void (*)(CoefficientBlock *blk);
// Put and add: 8 (or 4) bytes of each of 8 rows at dst + y * stride. The pair routines read block
// A = blk and block B = blk + 1 (64 values later).
using BlockStoreRoutine = void (*)(const CoefficientBlock *blk, uint8_t *dst, int32_t stride);

void clear_block_mmx(CoefficientBlock *blk);
void clear_block_sse(CoefficientBlock *blk);
void clear_block_sse2(CoefficientBlock *blk);

void put_block_8x8_c(const CoefficientBlock *blk, uint8_t *dst, int32_t stride);
void put_block_8x8_mmx(const CoefficientBlock *blk, uint8_t *dst, int32_t stride);
void put_block_8x8_sse2(const CoefficientBlock *blk, uint8_t *dst, int32_t stride);
void add_block_8x8_c(const CoefficientBlock *blk, uint8_t *dst, int32_t stride);
void add_block_8x8_mmx(const CoefficientBlock *blk, uint8_t *dst, int32_t stride);
void add_block_8x8_sse2(const CoefficientBlock *blk, uint8_t *dst, int32_t stride);
void put_block_4x8_mmx(const CoefficientBlock *blk, uint8_t *dst, int32_t stride);
void add_block_4x8_mmx(const CoefficientBlock *blk, uint8_t *dst, int32_t stride);
void put_block_4x8_pair_mmx(const CoefficientBlock *blk, uint8_t *dst, int32_t stride);
void put_block_4x8_pair_sse2(const CoefficientBlock *blk, uint8_t *dst, int32_t stride);
void add_block_4x8_pair_mmx(const CoefficientBlock *blk, uint8_t *dst, int32_t stride);

// The forms of each slot. Tables whose first entry is not plain code come with a plain model in
// the tests.
extern const KernelForm<ClearBlockRoutine> CLEAR_BLOCK_FORMS[3];
extern const KernelForm<BlockStoreRoutine> PUT_BLOCK8X8_FORMS[3];
extern const KernelForm<BlockStoreRoutine> ADD_BLOCK8X8_FORMS[3];
extern const KernelForm<BlockStoreRoutine> PUT_BLOCK4X8_FORMS[1];
extern const KernelForm<BlockStoreRoutine> ADD_BLOCK4X8_FORMS[1];
extern const KernelForm<BlockStoreRoutine> PUT_BLOCK4X8_PAIR_FORMS[2];
extern const KernelForm<BlockStoreRoutine> ADD_BLOCK4X8_PAIR_FORMS[1];

}  // namespace zelnar

#endif
