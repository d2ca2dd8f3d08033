// The plain block routines and the form tables.
#include "kernels/block_routines.h"

#include "zelnar.h"

namespace zelnar {

namespace {
// Plain stores and adds walk eight rows of a CoefficientBlock, clamp each result to 0..255 and
// step the destination by stride bytes. The tables then pair routines with the CPU flags they need
// and the conditions for picking them. Entries run from the plain or MMX form towards the SSE2
// one, and the plain forms are kept out of installation.
inline uint8_t clamp_sample(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }
}  // namespace

void put_block_8x8_c(const CoefficientBlock *blk, uint8_t *dst, int32_t stride) {
  for (int y = 0; y < 8; ++y, dst += stride) {
    for (int x = 0; x < 8; ++x) dst[x] = clamp_sample(blk->value[8 * y + x]);
  }
}

void add_block_8x8_c(const CoefficientBlock *blk, uint8_t *dst, int32_t stride) {
  for (int y = 0; y < 8; ++y, dst += stride) {
    // The destination byte is promoted to int before the addition, so the sum cannot wrap before
    // it is clamped: 250 + 10 gives 260 and stores 255, while 5 + -9 gives -4 and stores 0.
    for (int x = 0; x < 8; ++x) dst[x] = clamp_sample(dst[x] + blk->value[8 * y + x]);
  }
}

// clear_block_sse is the CPU_MMX_EXT candidate, and uses SSE moves: it needs CPU_SSE as well.
const KernelForm<ClearBlockRoutine> CLEAR_BLOCK_FORMS[3] = {
    {"clear_block_mmx", clear_block_mmx, CPU_MMX, {RECON_FLOOR, 0, 0}},
    {"clear_block_sse", clear_block_sse, CPU_MMX | CPU_SSE, {RECON_ON_MMX_EXT, CPU_MMX_EXT | CPU_SSE, 0}},
    {"clear_block_sse2", clear_block_sse2, CPU_SSE2, {RECON_ON_SSE2, CPU_SSE2, 0}},
};
const KernelForm<BlockStoreRoutine> PUT_BLOCK8X8_FORMS[3] = {
    {"put_block_8x8_c", put_block_8x8_c, 0},  // never installed
    {"put_block_8x8_mmx", put_block_8x8_mmx, CPU_MMX, {RECON_FLOOR, 0, 0}},
    {"put_block_8x8_sse2", put_block_8x8_sse2, CPU_SSE2, {RECON_ON_SSE2, CPU_SSE2, 0}},
};
const KernelForm<BlockStoreRoutine> ADD_BLOCK8X8_FORMS[3] = {
    {"add_block_8x8_c", add_block_8x8_c, 0},  // never installed
    {"add_block_8x8_mmx", add_block_8x8_mmx, CPU_MMX, {RECON_FLOOR, 0, 0}},
    {"add_block_8x8_sse2", add_block_8x8_sse2, CPU_SSE2, {RECON_ON_SSE2, CPU_SSE2, 0}},
};
// The array bound here must match the extern declaration in the header, so adding a form means
// changing both.
const KernelForm<BlockStoreRoutine> PUT_BLOCK4X8_FORMS[1] = {
    {"put_block_4x8_mmx", put_block_4x8_mmx, CPU_MMX, {RECON_FLOOR, 0, 0}},
};
const KernelForm<BlockStoreRoutine> ADD_BLOCK4X8_FORMS[1] = {
    {"add_block_4x8_mmx", add_block_4x8_mmx, CPU_MMX, {RECON_FLOOR, 0, 0}},
};
// The MPEG-2 half-width class chooses from this table; the MPEG-1 one keeps the MMX form.
const KernelForm<BlockStoreRoutine> PUT_BLOCK4X8_PAIR_FORMS[2] = {
    {"put_block_4x8_pair_mmx", put_block_4x8_pair_mmx, CPU_MMX, {RECON_FLOOR, 0, 0}},
    {"put_block_4x8_pair_sse2", put_block_4x8_pair_sse2, CPU_SSE2, {RECON_ON_SSE2, CPU_SSE2, 0}},
};
// With a single entry, pair additions stay on MMX even where the pair store has an SSE2 form.
const KernelForm<BlockStoreRoutine> ADD_BLOCK4X8_PAIR_FORMS[1] = {
    {"add_block_4x8_pair_mmx", add_block_4x8_pair_mmx, CPU_MMX, {RECON_FLOOR, 0, 0}},
};

}  // namespace zelnar
