// Times every processor form of the reconstruction kernel families that this processor can run:
// the inverse DCTs, the reconstruction of a block in one call (transform, store, clear), the
// block routines and the 96 motion-compensation routines. Prints nanoseconds
// per call (the median of several runs).
//
//   kernel_bench [name-substring]
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "harness/call_timer.h"
#include "harness/random.h"
#include "kernels/block_routines.h"
#include "kernels/idct.h"
#include "kernels/idct_store.h"
#include "kernels/motion_compensation.h"
#include "platform/cpu_features.h"
#include "platform/simd_state.h"

namespace {

using namespace zelnar;

test::Random g_random(0x2468ACE1u);
uint32_t next_random() { return g_random.next(); }

const char *g_filter = nullptr;
uint32_t g_features = 0;

bool selected(const char *name, uint32_t bits) {
  if (g_filter != nullptr && strstr(name, g_filter) == nullptr) return false;
  if ((bits & g_features) != bits) {
    printf("%-28s (not on this processor)\n", name);
    return false;
  }
  return true;
}

// Blocks with the sparsity of real ones: a few low-frequency coefficients.
struct BlockPool {
  static constexpr int COUNT = 256;
  std::vector<CoefficientBlock> blocks;
  BlockPool() : blocks(COUNT) {
    for (auto &b : blocks) {
      memset(&b, 0, sizeof b);
      const int count = 1 + next_random() % 10;
      for (int i = 0; i < count; ++i) {
        const int v = next_random() % 4, u = next_random() % 4;
        b.value[8 * v + u] = static_cast<int16_t>(static_cast<int>(next_random() % 601) - 300);
      }
    }
  }
};

// The time of the block copy alone that every timed call below makes before its routine.
double block_copy_ns(const BlockPool &pool, CoefficientBlock *work, int calls) {
  return test::time_calls(calls, [&](int i) {
    memcpy(work, &pool.blocks[i & (BlockPool::COUNT - 1)], sizeof *work);
    __asm__ __volatile__("" ::: "memory");
  });
}

void bench_idct(const BlockPool &pool) {
  alignas(16) static CoefficientBlock work;
  const int calls = 200000;
  const double copy_only = block_copy_ns(pool, &work, calls);
  auto run = [&](const KernelForm<IdctRoutine> &form) {
    if (!selected(form.name, form.cpu_bits)) return;
    const double t = test::time_calls(calls, [&](int i) {
      memcpy(&work, &pool.blocks[i & (BlockPool::COUNT - 1)], sizeof work);
      form.routine(&work);
    });
    printf("%-28s %8.1f ns\n", form.name, t - copy_only);
  };
  printf("inverse DCTs (block copy of %.1f ns taken off)\n", copy_only);
  for (const auto &form : IDCT8X8_FORMS) run(form);
  for (const auto &form : IDCT_HALF_WIDTH_FORMS) run(form);
}

// The reconstruction of one block (transform, store, clear) as the decoder calls it.
void bench_reconstruction(const BlockPool &pool) {
  printf("\nreconstruction of a block (transform, store, clear; block copy taken off)\n");
  alignas(16) static CoefficientBlock work;
  alignas(16) static uint8_t plane[64 * 64];
  const int calls = 200000;
  const double copy_only = block_copy_ns(pool, &work, calls);
  auto run = [&](const IdctStoreForm &form) {
    if (!selected(form.name, form.cpu_bits)) return;
    const double t = test::time_calls(calls, [&](int i) {
      memcpy(&work, &pool.blocks[i & (BlockPool::COUNT - 1)], sizeof work);
      form.routine(&work, plane + (i & 7) * 8, 64);
    });
    printf("%-28s %8.1f ns\n", form.name, t - copy_only);
  };
  for (const auto &form : IDCT_PUT8X8_FORMS) run(form);
  for (const auto &form : IDCT_ADD8X8_FORMS) run(form);
  for (const auto &form : IDCT_PUT4X8_FORMS) run(form);
  for (const auto &form : IDCT_ADD4X8_FORMS) run(form);
}

void bench_blocks(const BlockPool &pool) {
  printf("\nblock routines\n");
  alignas(16) static uint8_t plane[64 * 64];
  const int calls = 400000;
  auto store = [&](const KernelForm<BlockStoreRoutine> &form) {
    if (!selected(form.name, form.cpu_bits)) return;
    const double t = test::time_calls(
        calls, [&](int i) { form.routine(&pool.blocks[(i & (BlockPool::COUNT - 2))], plane + (i & 7) * 8, 64); });
    printf("%-28s %8.1f ns\n", form.name, t);
  };
  for (const auto &f : PUT_BLOCK8X8_FORMS) store(f);
  for (const auto &f : ADD_BLOCK8X8_FORMS) store(f);
  for (const auto &f : PUT_BLOCK4X8_FORMS) store(f);
  for (const auto &f : ADD_BLOCK4X8_FORMS) store(f);
  for (const auto &f : PUT_BLOCK4X8_PAIR_FORMS) store(f);
  for (const auto &f : ADD_BLOCK4X8_PAIR_FORMS) store(f);
  alignas(16) static CoefficientBlock scratch;
  for (const auto &form : CLEAR_BLOCK_FORMS) {
    if (!selected(form.name, form.cpu_bits)) continue;
    const double t = test::time_calls(calls, [&](int) {
      form.routine(&scratch);
      __asm__ __volatile__("" ::: "memory");
    });
    printf("%-28s %8.1f ns\n", form.name, t);
  }
}

void bench_motion_compensation() {
  printf("\nmotion compensation (16 rows wide, 8 rows narrow; ns per call)\n");
  constexpr int STRIDE = 768;  // a picture pitch (720 rounded up), not a power of two
  alignas(16) static uint8_t src[STRIDE * 64 + 64], dst[STRIDE * 32];
  for (uint8_t &b : src) b = static_cast<uint8_t>(next_random());
  const int calls = 200000;
  for (int index = 0; index < MC_SET_COUNT * 16; ++index) {
    const auto &form = MC_ROUTINE_FORMS[index];
    if (!selected(form.name, form.cpu_bits)) continue;
    const int rows = (index % 16) & MC_NARROW ? 8 : 16;
    const double t = test::time_calls(calls, [&](int i) {
      // Sources at every alignment; destinations 16-byte aligned as in a picture.
      form.routine(rows, dst + (i & 31) * 16, src + (i & 31) * 17 + ((i >> 5) & 7) * STRIDE, STRIDE);
    });
    printf("%-28s %8.1f ns\n", form.name, t);
  }
}

}  // namespace

int main(int argc, char **argv) {
  g_filter = argc > 1 ? argv[1] : nullptr;
  g_features = processor_cpu_features();
  BlockPool pool;
  bench_idct(pool);
  bench_reconstruction(pool);
  bench_blocks(pool);
  bench_motion_compensation();
  return 0;
}
