// The frame converter's engine: format indices, results, level choice, the host's rectangle written
// exactly at every level, null destination planes, variant choice, scratch lines, column bands on worker threads (equal
// to the single-thread result, workers counted), and the failure paths of creation and conversion.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "convert/convert_context.h"
#include "convert/convert_support.h"
#include "convert/drivers.h"
#include "harness/fourcc.h"
#include "platform/cpu_features.h"
#include "platform/heap.h"
#include "platform/simd_state.h"
#include "platform/test_seams.h"

namespace zelnar {
namespace {

using test::Canvas;
using test::fourcc_of;
using test::Random;

bool planar(int format) { return format == CONV_FMT_YV12 || format == CONV_FMT_I420 || format == CONV_FMT_YV16; }

// A source picture and a destination frame around canvases.
struct Frames {
  std::unique_ptr<Canvas> src[3], dst[3];
  OutputFrame source{}, destination{};

  // Source: "YV12" or "YV16" of width x height at the given luma and chroma pitches. Destination:
  // `format` at `dst_pitch` (half of it for planar chroma); its rows' areas are exactly the frame's
  // width x height pixels ((width + 1) / 2 by (height + 1) / 2 chroma samples for 4:2:0), so the
  // canaries between, after and before the rows catch any byte written outside it. Frames made
  // with the same seed hold the same bytes.
  Frames(const char *src_fourcc, int width, int height, int luma_pitch, int chroma_pitch, const char *dst_fourcc,
         int dst_pitch, uint32_t seed, int dst_misalign = 0) {
    Random random(seed);
    const bool yv12 = strcmp(src_fourcc, "YV12") == 0;
    const int chroma_rows = yv12 ? (height + 1) / 2 : height;
    src[0].reset(new Canvas(height, luma_pitch, luma_pitch, 0, random));
    src[1].reset(new Canvas(chroma_rows, chroma_pitch, chroma_pitch, 0, random));
    src[2].reset(new Canvas(chroma_rows, chroma_pitch, chroma_pitch, 0, random));
    source.width = width, source.height = height, source.fourcc = fourcc_of(src_fourcc);
    for (int i = 0; i < 3; ++i) source.plane[i] = src[i]->data(), source.pitch[i] = src[i]->pitch();
    const int d = conv_format_index(fourcc_of(dst_fourcc));
    destination.fourcc = fourcc_of(dst_fourcc);
    destination.width = width, destination.height = height;
    if (d >= 0 && planar(d)) {
      const int rows = d == CONV_FMT_YV16 ? height : (height + 1) / 2;
      dst[0].reset(new Canvas(height, width, dst_pitch, dst_misalign, random));
      dst[1].reset(new Canvas(rows, (width + 1) / 2, dst_pitch / 2, dst_misalign, random));
      dst[2].reset(new Canvas(rows, (width + 1) / 2, dst_pitch / 2, dst_misalign, random));
      for (int i = 0; i < 3; ++i) destination.plane[i] = dst[i]->data(), destination.pitch[i] = dst[i]->pitch();
    } else {
      const int bpp = d >= 0 ? ConvertBitsPerPixel[d] : 32;
      dst[0].reset(new Canvas(height, width * bpp / 8, dst_pitch, dst_misalign, random));
      destination.plane[0] = dst[0]->data();
      destination.pitch[0] = dst_pitch;
    }
    // The areas' bytes do not depend on where the blocks lie.
    for (auto *set : {&src, &dst})
      for (auto &c : *set)
        if (c) c->fill([&](int, int) { return random.byte(); });
  }

  std::vector<uint8_t> output() const {
    std::vector<uint8_t> out;
    for (const auto &c : dst)
      if (c) {
        const auto a = c->area();
        out.insert(out.end(), a.begin(), a.end());
      }
    return out;
  }
  bool untouched() const {
    for (const auto &c : dst)
      if (c)
        for (int r = 0; r < c->rows(); ++r)
          if (!c->row_untouched(r)) return false;
    return true;
  }
  bool intact() const {
    for (const auto &c : dst)
      if (c && !c->canaries_intact()) return false;
    return true;
  }
};

struct Context {
  ConvertContext *context;
  explicit Context(uint32_t features = 0xFFFFFFFFu, int workers = 0) : context(create_convert_context(nullptr)) {
    if (context == nullptr) return;
    if (features != 0xFFFFFFFFu) context->state->cpu_features = features;
    if (workers > 0) {
      // Bands for any work, so that small pictures run the band path too.
      context->state->worker_count = workers;
      context->state->band_work = 0;
    }
  }
  ~Context() { destroy_convert_context(context); }
  int32_t convert(Frames &f, uint32_t flags) {
    const int32_t result = context->convert(context, &f.destination, &f.source, flags);
    clear_mmx_state();
    return result;
  }
};

constexpr uint32_t PLAIN = 0;
constexpr uint32_t MMX = CPU_MMX;
constexpr uint32_t MMX_EXT = CPU_MMX | CPU_MMX_EXT;
constexpr uint32_t SSE2 = CPU_MMX | CPU_MMX_EXT | CPU_SSE | CPU_SSE2;

// What this processor can run of a feature word.
uint32_t runnable(uint32_t features) { return features & processor_cpu_features(); }

TEST(ConvertEngine, FormatIndices) {
  const struct {
    const char *code;
    int index;
  } formats[] = {{"YV12", 0},  {"YV16", 1},  {"I420", 2},  {"UYVY", 3},  {"UyVy", 4},  {"YUY2", 5},  {"YUYV", 5},
                 {"YuYv", 6},  {"VUYA", 7},  {"AYUV", 8},  {"BGRA", 9},  {"BGR4", 9},  {"R32C", 10}, {"ARGB", 11},
                 {"BGR3", 12}, {"R565", 13}, {"R555", 14}, {"yv12", -1}, {"bgra", -1}, {"EXTP", -1}, {"YV24", -1}};
  for (const auto &f : formats) EXPECT_EQ(conv_format_index(fourcc_of(f.code)), f.index) << f.code;
  EXPECT_EQ(conv_format_index(0), -1);
  const uint8_t bits[] = {12, 16, 12, 16, 16, 16, 16, 32, 32, 32, 32, 32, 24, 16, 16};
  for (int i = 0; i < CONV_FORMAT_COUNT; ++i) EXPECT_EQ(ConvertBitsPerPixel[i], bits[i]) << i;
}

TEST(ConvertEngine, RefusedAndUnknownPairsWriteNothing) {
  const uint32_t SEED = 1;
  Context c;
  ASSERT_NE(c.context, nullptr);
  EXPECT_EQ(c.context->convert, convert_frame);
  EXPECT_EQ(c.context->state, &c.context->private_state);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(c.context) % 16, 0u);
  Frames refused("YV12", 64, 16, 64, 32, "YV16", 64, SEED);
  EXPECT_EQ(c.convert(refused, 0), 0);
  EXPECT_TRUE(refused.untouched());
  for (const char *bad : {"yv12", "NONE"}) {
    Frames unknown("YV12", 64, 16, 64, 32, "BGRA", 256, SEED);
    unknown.destination.fourcc = fourcc_of(bad);
    EXPECT_EQ(c.convert(unknown, 0), 1) << bad;
    EXPECT_TRUE(unknown.untouched());
    Frames unknown_source("YV12", 64, 16, 64, 32, "BGRA", 256, SEED);
    unknown_source.source.fourcc = fourcc_of(bad);
    EXPECT_EQ(c.convert(unknown_source, 0), 1);
    EXPECT_TRUE(unknown_source.untouched());
  }
  // A known format that is no source.
  Frames i420("YV12", 64, 16, 64, 32, "BGRA", 256, SEED);
  i420.source.fourcc = fourcc_of("I420");
  EXPECT_EQ(c.convert(i420, 0), 1);
  EXPECT_TRUE(i420.untouched());
  // Empty sizes.
  for (int w : {0, -5}) {
    Frames empty("YV12", 64, 16, 64, 32, "BGRA", 256, SEED);
    empty.source.width = w;
    EXPECT_EQ(c.convert(empty, 0x102), 1);
    EXPECT_TRUE(empty.untouched());
    EXPECT_EQ(empty.source.width, w);
  }
  Frames no_rows("YV12", 64, 16, 64, 32, "BGRA", 256, SEED);
  no_rows.source.height = 0;
  EXPECT_EQ(c.convert(no_rows, 0), 1);
  EXPECT_TRUE(no_rows.untouched());
  EXPECT_EQ(c.context->state->scratch, nullptr);
}

// The level is the first whose alignment tests both frames pass; at every level the width stays
// the source record's and nothing right of it is written, whatever room the pitch leaves.
TEST(ConvertEngine, LevelChoiceKeepsTheWidth) {
  struct Case {
    uint32_t features;
    const char *dst;
    int width, luma_pitch, chroma_pitch, dst_pitch, dst_misalign;
    int level;
  } cases[] = {
      {SSE2, "BGRA", 720, 736, 384, 736 * 4, 0, CONV_LEVEL_SSE2},    // 720 is no multiple of 32
      {SSE2, "BGRA", 720, 736, 368, 736 * 4, 0, CONV_LEVEL_MMXEXT},  // chroma pitch 368: not a multiple of 32
      {MMX_EXT, "BGRA", 720, 736, 368, 736 * 4, 0, CONV_LEVEL_MMXEXT},
      {MMX, "BGRA", 350, 352, 176, 352 * 4, 0, CONV_LEVEL_MMX},
      {SSE2, "BGR3", 170, 192, 96, 528, 0, CONV_LEVEL_MMXEXT},  // 528 bytes = 176 pixels: a multiple of 16, not of 32
      {SSE2, "BGR3", 170, 192, 96, 530, 0, CONV_LEVEL_C},       // not whole pixels: plain level
      {SSE2, "BGRA", 700, 704, 352, 704 * 4, 8, CONV_LEVEL_MMXEXT},  // destination 8- but not 16-aligned
      {SSE2, "BGRA", 700, 704, 352, 704 * 4, 4, CONV_LEVEL_C},       // not 8-aligned: plain
      {SSE2, "R565", 100, 128, 64, 128 * 2, 0, CONV_LEVEL_SSE2},
      {MMX_EXT, "R565", 100, 128, 64, 120 * 2, 0, CONV_LEVEL_MMX},                // 120 pixels: a multiple of 8, not 16
      {PLAIN, "BGRA", 350, 352, 176, 352 * 4, 0, CONV_LEVEL_C},                   // no MMX: plain
      {SSE2 & ~CPU_MMX_EXT, "BGRA", 350, 352, 192, 352 * 4, 0, CONV_LEVEL_SSE2},  // SSE2 tests come first
      {CPU_SSE | CPU_3DNOW | CPU_MMX, "BGRA", 350, 352, 176, 352 * 4, 0,
       CONV_LEVEL_MMX},                                        // 3DNow! and SSE select nothing
      {SSE2, "YV12", 100, 128, 64, 128, 0, CONV_LEVEL_SSE2},   // planar: all three pitches in bytes
      {SSE2, "YV12", 100, 128, 64, 112, 0, CONV_LEVEL_MMX},    // destination pitches 112 and 56: multiples of 8 only
      {SSE2, "YUY2", 301, 320, 160, 640, 0, CONV_LEVEL_SSE2},  // an odd width
  };
  const uint32_t SEED = 2;
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.dst << " " << k.width << " pitch " << k.dst_pitch << " features 0x" << std::hex
                                    << k.features);
    Frames f("YV12", k.width, 8, k.luma_pitch, k.chroma_pitch, k.dst, k.dst_pitch, SEED, k.dst_misalign);
    EXPECT_EQ(conv_frame_level(k.features, &f.destination, &f.source), k.level);
    if (runnable(k.features) != k.features) continue;
    Context c(k.features);
    ASSERT_EQ(c.convert(f, CONV_FLAG_SINGLE_THREAD), 1);
    EXPECT_EQ(f.source.width, k.width);
    EXPECT_TRUE(f.intact());
  }
  Frames unknown("YV12", 64, 8, 64, 32, "BGRA", 256, SEED);
  unknown.destination.fourcc = fourcc_of("bgra");
  EXPECT_EQ(conv_frame_level(SSE2, &unknown.destination, &unknown.source), -1);
}

// The flags pick the variant: the engine's output equals the expected cell's driver on the same job.
TEST(ConvertEngine, VariantChoice) {
  struct Case {
    uint32_t flags;
    int variant, field_select;
  } cases[] = {{0, 0, 0},     {0x100, 1, 0}, {0x1, 2, 0},   {0x401, 2, 1}, {0x102, 3, 0},
               {0x2, 3, 0},   {0x200, 4, 0}, {0x300, 5, 0}, {0x800, 6, 0}, {0x900, 6, 0},
               {0xA00, 4, 0}, {0x3, 0, 0},   {0x503, 1, 0}, {0x1400, 0, 0}};
  const uint32_t SEED = 3;
  for (const char *dst : {"YUY2", "BGRA"}) {
    for (const Case &k : cases) {
      Context c(PLAIN);
      Frames f("YV12", 40, 24, 64, 32, dst, 256, SEED);
      ASSERT_EQ(c.convert(f, k.flags | CONV_FLAG_SINGLE_THREAD), 1);
      // The same picture through the expected driver.
      Frames g("YV12", 40, 24, 64, 32, dst, 256, SEED);
      for (int i = 0; i < 3; ++i)
        memcpy(g.src[i]->data(), f.src[i]->data(), static_cast<size_t>(f.src[i]->rows() * f.src[i]->pitch()));
      const int d = conv_format_index(fourcc_of(dst));
      std::vector<uint8_t> scratch(3 * 64);
      ConvertJob job = {g.source.plane[0],
                        g.source.plane[2],
                        g.source.plane[1],
                        g.destination.plane[0],
                        nullptr,
                        nullptr,
                        40,
                        24,
                        64,
                        32,
                        32,
                        256,
                        0,
                        0,
                        k.field_select,
                        scratch.data(),
                        scratch.data() + 64,
                        scratch.data() + 128};
      ConvertRoutineTable.cell[0][0][d][k.variant](&job);
      EXPECT_EQ(test::first_difference(f.output(), g.output()), -1) << dst << " flags 0x" << std::hex << k.flags;
      // Scratch lines only for a mode or the filter flag.
      const bool needs = (k.flags & 0xFF) != 0 || (k.flags & 0x200) != 0;
      EXPECT_EQ(c.context->state->scratch != nullptr, needs) << std::hex << k.flags;
    }
  }
}

// A counting allocator behind a resolver.
int g_allocs = 0, g_frees = 0, g_fail_next = 0;
void *ZELNAR_CALL counting_malloc(size_t size) {
  if (g_fail_next > 0 && --g_fail_next == 0) return nullptr;
  ++g_allocs;
  return malloc(size);
}
void ZELNAR_CALL counting_free(void *block) {
  ++g_frees;
  free(block);
}
void *ZELNAR_CALL resolve(const char *name) {
  if (strcmp(name, "malloc") == 0) return reinterpret_cast<void *>(counting_malloc);
  if (strcmp(name, "free") == 0) return reinterpret_cast<void *>(counting_free);
  return nullptr;
}
void *ZELNAR_CALL resolve_no_free(const char *name) {
  return strcmp(name, "malloc") == 0 ? reinterpret_cast<void *>(counting_malloc) : nullptr;
}

TEST(ConvertEngine, ScratchLinesAreAllocatedOnceAndRegrown) {
  g_allocs = g_frees = g_fail_next = 0;
  ConvertContext *c = create_convert_context(resolve);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(g_allocs, 1);
  c->state->cpu_features = PLAIN;
  const uint32_t SEED = 4;
  auto call = [&](int width, int pitch, uint32_t flags) {
    Frames f("YV12", width, 8, pitch, pitch / 2, "BGRA", 4 * pitch, SEED);
    const int32_t r = c->convert(c, &f.destination, &f.source, flags | CONV_FLAG_SINGLE_THREAD);
    EXPECT_TRUE(f.intact());
    return r;
  };
  EXPECT_EQ(call(100, 128, CONV_FLAG_INTERLACED), 1);
  EXPECT_EQ(call(100, 128, 0), 1);
  EXPECT_EQ(g_allocs, 1) << "no scratch without a mode or the filter";
  EXPECT_EQ(call(100, 128, CONV_MODE_BLEND), 1);
  EXPECT_EQ(g_allocs, 2);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(c->state->scratch) % 16, 0u);
  EXPECT_EQ(c->state->scratch_width, 100u);
  EXPECT_EQ(call(100, 128, CONV_MODE_BLEND), 1);
  EXPECT_EQ(call(64, 128, CONV_FLAG_FILTER), 1);
  EXPECT_EQ(g_allocs, 2) << "the same or a smaller width keeps the block";
  EXPECT_EQ(call(120, 128, CONV_MODE_BLEND), 1);
  EXPECT_EQ(g_allocs, 3);
  EXPECT_EQ(g_frees, 1);
  // A longer luma pitch at the same width needs longer lines too.
  EXPECT_EQ(call(120, 512, 0x3), 1);
  EXPECT_EQ(g_allocs, 4);
  EXPECT_GE(c->state->scratch_stride, 512u);
  // A failed allocation: result 0, nothing written, no block kept; the next call allocates again.
  g_fail_next = 1;
  Frames f("YV12", 400, 8, 512, 256, "BGRA", 2048, SEED);
  EXPECT_EQ(c->convert(c, &f.destination, &f.source, CONV_MODE_BLEND | CONV_FLAG_SINGLE_THREAD), 0);
  EXPECT_TRUE(f.untouched());
  EXPECT_EQ(c->state->scratch, nullptr);
  EXPECT_EQ(c->state->scratch_width, 0u);
  EXPECT_EQ(call(64, 128, CONV_MODE_BLEND), 1);
  EXPECT_NE(c->state->scratch, nullptr);
  const int allocs = g_allocs;
  destroy_convert_context(c);
  EXPECT_EQ(g_frees, allocs) << "destroy frees the scratch block and the context";
}

TEST(ConvertEngine, CreationFailures) {
  heap_fail_after(1);
  EXPECT_EQ(create_convert_context(nullptr), nullptr);
  heap_fail_after(0);
  g_allocs = g_frees = 0;
  g_fail_next = 1;
  EXPECT_EQ(create_convert_context(resolve), nullptr);
  EXPECT_EQ(create_convert_context(resolve_no_free), nullptr);
  EXPECT_EQ(g_allocs, 0);
  g_fail_next = 0;
  // Created and destroyed at once: no thread starts or stops.
  const int started = conv_worker_threads_started();
  ConvertContext *c = create_convert_context(nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_GE(c->state->worker_count, 1);
  EXPECT_LE(c->state->worker_count, CONV_MAX_WORKERS);
  for (const ConvertWorker &w : c->state->workers) EXPECT_EQ(w.loop, nullptr);
  destroy_convert_context(c);
  EXPECT_EQ(conv_worker_threads_started(), started);
  destroy_convert_context(nullptr);
}

// Banded conversion equals the single-thread conversion, and starts one worker per band beside the
// calling thread, which takes bands too.
struct BandCase {
  const char *dst;
  uint32_t features;
  int workers, width, luma_pitch, chroma_pitch;
  uint32_t flags;
  int expected_bands;  // -1: not checked
};

void check_bands(const BandCase &k, const char *src = "YV12", int height = 20) {
  const uint32_t SEED = k.width * 3 + k.workers;
  const int d = conv_format_index(fourcc_of(k.dst));
  const int dst_pitch = planar(d) ? k.luma_pitch : ((k.luma_pitch * ConvertBitsPerPixel[d] / 8 + 63) & ~63);
  Frames single(src, k.width, height, k.luma_pitch, k.chroma_pitch, k.dst, dst_pitch, SEED);
  Frames banded(src, k.width, height, k.luma_pitch, k.chroma_pitch, k.dst, dst_pitch, SEED);
  for (int i = 0; i < 3; ++i)
    memcpy(banded.src[i]->data(), single.src[i]->data(),
           static_cast<size_t>(single.src[i]->rows() * single.src[i]->pitch()));
  {
    Context one(k.features, k.workers);
    ASSERT_EQ(one.convert(single, k.flags | CONV_FLAG_SINGLE_THREAD), 1);
  }
  const int started = conv_worker_threads_started();
  const int ended = conv_worker_threads_ended();
  {
    Context many(k.features, k.workers);
    ASSERT_EQ(many.convert(banded, k.flags), 1);
    const int threads = conv_worker_threads_started() - started;
    if (k.expected_bands >= 0) {
      EXPECT_EQ(threads, k.expected_bands > 1 ? k.expected_bands - 1 : 0) << k.dst << " width " << k.width;
    }
    int slots = 0;
    for (const ConvertWorker &w : many.context->state->workers) slots += w.loop != nullptr;
    EXPECT_EQ(slots, threads);
    // A second call reuses the started workers.
    ASSERT_EQ(many.convert(banded, k.flags), 1);
    EXPECT_EQ(conv_worker_threads_started() - started, threads);
  }
  EXPECT_EQ(conv_worker_threads_ended() - ended, conv_worker_threads_started() - started)
      << "destroy stops every started worker";
  EXPECT_EQ(banded.source.width, single.source.width);
  EXPECT_EQ(test::first_difference(single.output(), banded.output()), -1)
      << k.dst << " width " << k.width << " workers " << k.workers << " flags 0x" << std::hex << k.flags;
  EXPECT_TRUE(banded.intact());
}

TEST(ConvertEngine, BandsEqualSingleThread) {
  const BandCase cases[] = {
      // The worked geometries: 4 bands of 192, 192, 192, 144; 2 of 368, 352; 5 bands at the plain level.
      {"BGRA", MMX_EXT, 4, 720, 736, 368, 0, 4},
      {"BGRA", MMX_EXT, 2, 720, 736, 368, 0, 2},
      {"BGRA", PLAIN, 16, 720, 736, 368, 0, 5},
      {"UYVY", SSE2, 4, 720, 736, 384, 0, 4},
      // Width 255 at pitch 256: one call at every level (the width is not rounded up to 256); width
      // 256: two bands of 128.
      {"BGRA", PLAIN, 8, 255, 256, 128, 0, 0},
      {"BGRA", MMX, 8, 255, 256, 128, 0, 0},
      {"BGRA", MMX, 8, 256, 256, 128, 0, 2},
      // The last band ends at the width, whatever the step of its level.
      {"YUY2", MMX_EXT, 4, 300, 320, 160, 0, 2},
      {"BGR3", SSE2, 4, 301, 320, 160, CONV_FLAG_INTERLACED, 2},
      // Pitch far above the width: bands past the width are dropped.
      {"BGR3", MMX_EXT, 4, 720, 1024, 512, 0, 3},
      {"R565", MMX_EXT, 16, 2080, 2080, 1040, 0, 15},
      // An odd band width at the plain level (pitch 736, 3 workers: 245) and an odd picture width.
      {"YUY2", PLAIN, 3, 720, 736, 368, 0, 3},
      {"BGRA", PLAIN, 3, 721, 736, 368, 0, 3},
      {"R555", PLAIN, 3, 727, 736, 368, CONV_FLAG_INTERLACED, 3},
      // Variants with scratch lines, planar destinations.
      {"BGRA", SSE2, 4, 720, 736, 384, CONV_MODE_BLEND, 4},
      {"YuYv", MMX, 5, 640, 640, 320, CONV_MODE_FIELD_INTERP | CONV_FLAG_SECOND_FIELD, -1},
      {"UyVy", MMX_EXT, 3, 512, 512, 256, CONV_FLAG_FILTER | CONV_FLAG_INTERLACED, -1},
      {"ARGB", PLAIN, 4, 600, 608, 304, CONV_FLAG_FILTER, -1},
      {"R32C", MMX, 4, 600, 608, 304, CONV_FLAG_FIELD_SWAP, -1},
      {"AYUV", MMX_EXT, 4, 720, 736, 368, CONV_MODE_BLEND, -1},
      {"VUYA", SSE2, 4, 704, 704, 352, CONV_MODE_FIELD_INTERP, -1},
      {"YV12", SSE2, 4, 720, 736, 384, CONV_MODE_BLEND, -1},
      {"I420", MMX_EXT, 4, 720, 736, 368, CONV_MODE_FIELD_INTERP, -1},
      {"YV12", PLAIN, 3, 701, 736, 368, 0, -1},
  };
  for (const BandCase &k : cases) {
    if (runnable(k.features) != k.features) continue;
    check_bands(k);
  }
  for (const char *dst : {"YV12", "I420", "YV16", "BGRA", "YUY2"}) {
    for (uint32_t flags : {0u, 0x100u, 0x2u, 0x1u, 0x800u}) {
      const BandCase k = {dst, runnable(SSE2), 6, 720, 736, 384, flags, -1};
      check_bands(k, "YV16", 17);
    }
  }
}

// Bands only where they pay: a call whose work (conv_frame_work) stays below the context's band work
// converts on the calling thread and starts no worker; one that reaches it is split.
TEST(ConvertEngine, BandsOnlyForWorkThatPays) {
  ASSERT_GT(CONV_BAND_WORK, 0u);
  // The estimate grows with the pixels, the destination's cost and the variant's line work.
  EXPECT_LT(conv_frame_work(CONV_LEVEL_SSE2, CONV_FMT_YUY2, CONV_VAR_FRAME, 720, 576),
            conv_frame_work(CONV_LEVEL_SSE2, CONV_FMT_BGRA, CONV_VAR_FRAME, 720, 576));
  EXPECT_LT(conv_frame_work(CONV_LEVEL_SSE2, CONV_FMT_BGRA, CONV_VAR_FRAME, 720, 576),
            conv_frame_work(CONV_LEVEL_C, CONV_FMT_BGRA, CONV_VAR_FRAME, 720, 576));
  EXPECT_LT(conv_frame_work(CONV_LEVEL_SSE2, CONV_FMT_YUY2, CONV_VAR_FRAME, 720, 576),
            conv_frame_work(CONV_LEVEL_SSE2, CONV_FMT_YUY2, CONV_VAR_BLEND, 720, 576));
  EXPECT_LT(conv_frame_work(CONV_LEVEL_SSE2, CONV_FMT_YUY2, CONV_VAR_FRAME, 720, 576),
            conv_frame_work(CONV_LEVEL_SSE2, CONV_FMT_YUY2, CONV_VAR_FRAME, 720, 1152));
  EXPECT_EQ(conv_frame_work(CONV_LEVEL_SSE2, CONV_FMT_YUY2, CONV_VAR_FRAME, 0, 576), 0u);

  struct Case {
    const char *dst;
    uint32_t features;
    int width, height;
  };
  const Case cases[] = {{"BGRA", PLAIN, 512, 16}, {"YUY2", SSE2, 512, 32}, {"BGRA", PLAIN, 1024, 512}};
  for (const Case &k : cases) {
    const uint32_t features = runnable(k.features);
    const int level = features & CPU_SSE2 ? CONV_LEVEL_SSE2 : CONV_LEVEL_C;
    const int d = conv_format_index(fourcc_of(k.dst));
    const uint32_t work = conv_frame_work(level, d, CONV_VAR_FRAME, k.width, k.height);
    for (const uint32_t band_work : {work, work + 1}) {
      Frames f("YV12", k.width, k.height, k.width, k.width / 2, k.dst, k.width * ConvertBitsPerPixel[d] / 8, 7);
      const int started = conv_worker_threads_started();
      {
        Context c(features, 4);
        c.context->state->band_work = band_work;
        ASSERT_EQ(c.convert(f, 0), 1);
      }
      EXPECT_EQ(conv_worker_threads_started() - started, band_work <= work ? 3 : 0)
          << k.dst << " " << k.width << "x" << k.height << " work " << work << " band work " << band_work;
    }
  }
  // The library's own setting: a small picture converts on the calling thread.
  Frames small("YV12", 320, 48, 320, 160, "BGRA", 1280, 7);
  const int started = conv_worker_threads_started();
  {
    Context c(SSE2);
    c.context->state->worker_count = 4;
    ASSERT_EQ(c.context->state->band_work, CONV_BAND_WORK);
    ASSERT_EQ(c.convert(small, 0), 1);
  }
  EXPECT_EQ(conv_worker_threads_started(), started);
}

// Calls in quick succession whose band counts change every time, on one context: each equals the
// calling thread's result, whichever workers woke in time and whichever were left out.
TEST(ConvertEngine, BandsOfSuccessiveCallsKeepTheirBytes) {
  const int WIDTHS[] = {1024, 256, 896, 384, 1024, 512};
  Context single(runnable(SSE2));
  Context many(runnable(SSE2), 8);
  for (int round = 0; round < 60; ++round) {
    const int width = WIDTHS[round % 6];
    const uint32_t flags = round % 3 == 0 ? CONV_MODE_BLEND : 0;
    Frames one("YV12", width, 8, width, width / 2, "BGRA", width * 4, 40 + round);
    Frames banded("YV12", width, 8, width, width / 2, "BGRA", width * 4, 40 + round);
    ASSERT_EQ(single.convert(one, flags | CONV_FLAG_SINGLE_THREAD), 1);
    ASSERT_EQ(many.convert(banded, flags), 1);
    ASSERT_EQ(test::first_difference(one.output(), banded.output()), -1) << "round " << round << " width " << width;
    // Between calls a worker is idle, or still on its way back from a call that no longer
    // needed it (it touches nothing of the frames): none is dispatched or converting.
    for (const ConvertWorker &w : many.context->state->workers) {
      const int32_t phase = __atomic_load_n(&w.phase, __ATOMIC_ACQUIRE);
      ASSERT_TRUE(phase == CONV_SLOT_IDLE || phase == CONV_SLOT_WITHDRAWN) << "round " << round << " phase " << phase;
    }
  }
}

// Every destination, both sources and every variant at every level, on the calling thread and in
// bands, into frames whose pitch leaves room right of the rectangle (a multiple of 32 pixels, so
// that every level is chosen) for widths that are no multiple of any step, odd ones included: each
// writes every byte of the rectangle (two backgrounds give the same bytes), nothing outside it (the
// canaries), and the bytes of the plain level on the calling thread.
TEST(ConvertEngine, EveryLevelWritesExactlyTheRectangle) {
  const char *DESTINATIONS[] = {"YV12", "YV16", "I420", "UYVY", "UyVy", "YUY2", "YuYv", "VUYA",
                                "AYUV", "BGRA", "R32C", "ARGB", "BGR3", "R565", "R555"};
  const uint32_t FLAGS[] = {0,
                            CONV_FLAG_INTERLACED,
                            CONV_MODE_FIELD_INTERP,
                            CONV_MODE_FIELD_INTERP | CONV_FLAG_SECOND_FIELD,
                            CONV_MODE_BLEND,
                            CONV_FLAG_FILTER,
                            CONV_FLAG_FILTER | CONV_FLAG_INTERLACED,
                            CONV_FLAG_FIELD_SWAP};
  const struct Size { int width, height; } SIZES[] = {{300, 18}, {301, 19}, {45, 7}};
  constexpr int PITCH = 384;  // pixels
  struct Shape {
    const char *src, *dst;
    Size size;
    uint32_t flags;
  };
  std::vector<Shape> shapes;
  for (const char *src : {"YV12", "YV16"}) {
    for (const char *dst : DESTINATIONS) {
      if (strcmp(src, "YV12") == 0 && strcmp(dst, "YV16") == 0) continue;
      for (const Size &size : SIZES) {
        for (uint32_t flags : FLAGS) shapes.push_back({src, dst, size, flags});
      }
    }
  }
  // One context per level and worker count, used for every call.
  std::unique_ptr<Context> contexts[CONV_LEVEL_COUNT][2];
  for (const auto &level : test::CONVERT_LEVELS)
    for (int b = 0; b < 2; ++b) contexts[level.level][b].reset(new Context(level.cpu_bits, b == 0 ? 1 : 4));
  // One round per shape, the plain level first: its bytes on the calling thread are what the
  // others must write.
  std::vector<std::vector<uint8_t>> plain(shapes.size());
  test::check_each_form(test::CONVERT_LEVELS, {1, static_cast<int>(shapes.size())},
                        [&](const test::ConvertLevelForm &form, test::FormRound &r) {
                          const Shape &k = shapes[r.round];
                          const int d = conv_format_index(fourcc_of(k.dst));
                          const int dst_pitch = planar(d) ? PITCH : PITCH * ConvertBitsPerPixel[d] / 8;
                          SCOPED_TRACE(testing::Message() << k.src << " to " << k.dst << " " << k.size.width << "x"
                                                          << k.size.height << " flags 0x" << std::hex << k.flags);
                          const uint32_t seed = static_cast<uint32_t>(d * 1000 + k.size.width + k.flags);
                          auto run = [&](bool banded, uint32_t background) {
                            std::unique_ptr<Frames> f(new Frames(k.src, k.size.width, k.size.height, PITCH, PITCH / 2,
                                                                 k.dst, dst_pitch, seed));
                            Random fill(background);
                            for (auto &c : f->dst)
                              if (c) c->fill([&](int, int) { return fill.byte(); });
                            const uint32_t flags = k.flags | (banded ? 0 : CONV_FLAG_SINGLE_THREAD);
                            EXPECT_EQ(r.call([&] { return contexts[form.level][banded]->convert(*f, flags); }), 1);
                            EXPECT_TRUE(f->intact()) << "written outside the rectangle";
                            EXPECT_EQ(f->source.width, k.size.width);
                            return f;
                          };
                          if (form.level == CONV_LEVEL_C) {
                            const auto first = run(false, 1);
                            plain[r.round] = first->output();
                            ASSERT_EQ(test::first_difference(plain[r.round], run(false, 2)->output()), -1)
                                << "the plain level leaves bytes of the rectangle unwritten";
                            ASSERT_EQ(test::first_difference(plain[r.round], run(true, 3)->output()), -1) << "bands";
                            return;
                          }
                          const std::vector<uint8_t> &want = plain[r.round];
                          ASSERT_FALSE(want.empty()) << "the plain level failed first";
                          for (bool banded : {false, true}) {
                            const auto f = run(banded, 10 + form.level);
                            if (!banded) {
                              ASSERT_EQ(conv_frame_level(form.cpu_bits, &f->destination, &f->source), form.level);
                            }
                            const std::vector<uint8_t> got = f->output();
                            if (d == CONV_FMT_R32C)
                              ASSERT_TRUE(test::r32c_equivalent(want, got)) << (banded ? "bands" : "calling thread");
                            else
                              ASSERT_EQ(test::first_difference(want, got), -1) << (banded ? "bands" : "calling thread");
                          }
                        });
}

// A destination plane that the format needs and that is null: nothing is written, in no plane.
TEST(ConvertEngine, NullDestinationPlanesWriteNothing) {
  const uint32_t SEED = 14;
  const struct Case {
    const char *dst;
    int plane;
  } cases[] = {{"BGRA", 0}, {"YUY2", 0}, {"R565", 0}, {"YV12", 0}, {"YV12", 1}, {"I420", 2}, {"YV16", 1}};
  for (const Case &k : cases) {
    for (uint32_t features : {PLAIN, runnable(SSE2)}) {
      for (uint32_t flags : {0u, 0x102u, 0x1000u}) {
        const char *src = strcmp(k.dst, "YV16") == 0 ? "YV16" : "YV12";
        const int d = conv_format_index(fourcc_of(k.dst));
        Frames f(src, 300, 16, 320, 160, k.dst, planar(d) ? 320 : 320 * ConvertBitsPerPixel[d] / 8, SEED);
        f.destination.plane[k.plane] = nullptr;
        Context c(features, 4);
        EXPECT_EQ(c.convert(f, flags), 1) << k.dst << " plane " << k.plane;
        EXPECT_TRUE(f.untouched()) << k.dst << " plane " << k.plane;
      }
    }
  }
  // Planes a packed format does not use may be null.
  Frames packed("YV12", 64, 8, 64, 32, "BGRA", 256, SEED);
  packed.destination.plane[1] = packed.destination.plane[2] = nullptr;
  Context c(PLAIN);
  EXPECT_EQ(c.convert(packed, 0), 1);
  EXPECT_FALSE(packed.untouched());
}

// Workers that cannot be started: their bands are converted on the calling thread.
TEST(ConvertEngine, WorkerStartFailuresStillConvertEveryBand) {
  const BandCase k = {"BGRA", PLAIN, 4, 720, 736, 368, 0, -1};
  const uint32_t SEED = 11;
  Frames reference("YV12", k.width, 12, k.luma_pitch, k.chroma_pitch, "BGRA", 736 * 4, SEED);
  {
    Context one(PLAIN, 4);
    ASSERT_EQ(one.convert(reference, CONV_FLAG_SINGLE_THREAD), 1);
  }
  for (uint32_t fail = 1; fail <= 12; ++fail) {
    Frames f("YV12", k.width, 12, k.luma_pitch, k.chroma_pitch, "BGRA", 736 * 4, SEED);
    for (int i = 0; i < 3; ++i)
      memcpy(f.src[i]->data(), reference.src[i]->data(),
             static_cast<size_t>(reference.src[i]->rows() * reference.src[i]->pitch()));
    Context c(PLAIN, 4);
    ASSERT_NE(c.context, nullptr);
    heap_fail_after(fail);
    const int32_t result = c.convert(f, 0);
    heap_fail_after(0);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(test::first_difference(reference.output(), f.output()), -1) << "failing allocation " << fail;
    // A later call starts what is missing.
    EXPECT_EQ(c.convert(f, 0), 1);
    EXPECT_EQ(test::first_difference(reference.output(), f.output()), -1);
  }
}

// A negative destination pitch with plane 0 at the last row stores the picture bottom-up.
TEST(ConvertEngine, NegativeDestinationPitch) {
  const uint32_t SEED = 12;
  for (const char *dst : {"BGRA", "YUY2", "YV12"}) {
    const int d = conv_format_index(fourcc_of(dst));
    const int pitch = planar(d) ? 128 : 128 * ConvertBitsPerPixel[d] / 8;
    Frames up("YV12", 100, 10, 128, 64, dst, pitch, SEED);
    Frames down("YV12", 100, 10, 128, 64, dst, -pitch, SEED);
    for (int i = 0; i < 3; ++i)
      memcpy(down.src[i]->data(), up.src[i]->data(), static_cast<size_t>(up.src[i]->rows() * up.src[i]->pitch()));
    Context c(runnable(SSE2));
    ASSERT_EQ(c.convert(up, CONV_FLAG_INTERLACED), 1);
    ASSERT_EQ(c.convert(down, CONV_FLAG_INTERLACED), 1);
    for (int p = 0; p < 3; ++p) {
      if (!up.dst[p]) continue;
      for (int r = 0; r < up.dst[p]->rows(); ++r)
        ASSERT_EQ(memcmp(up.dst[p]->row(r), down.dst[p]->row(r), static_cast<size_t>(up.dst[p]->row_bytes())), 0)
            << dst << " row " << r;
    }
    EXPECT_TRUE(down.intact());
  }
}

// A uniform grey picture gives the same rows in every variant.
TEST(ConvertEngine, GreyIsGreyInEveryVariant) {
  const uint32_t SEED = 13;
  std::vector<uint8_t> first;
  for (uint32_t flags : {0u, 0x100u, 0x1u, 0x401u, 0x2u, 0x200u, 0x300u, 0x800u}) {
    Frames f("YV12", 64, 16, 64, 32, "BGRA", 256, SEED);
    f.src[0]->fill([](int, int) { return 126; });
    f.src[1]->fill([](int, int) { return 128; });
    f.src[2]->fill([](int, int) { return 128; });
    Context c(PLAIN);
    ASSERT_EQ(c.convert(f, flags), 1);
    if (first.empty()) first = f.output();
    EXPECT_EQ(f.output(), first) << std::hex << flags;
  }
  for (size_t i = 0; i < first.size(); i += 4) {
    ASSERT_EQ(first[i], 128);
    ASSERT_EQ(first[i + 3], 255);
  }
}

}  // namespace
}  // namespace zelnar
