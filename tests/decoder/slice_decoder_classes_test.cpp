// The slice decoder classes: their flags, the reconstruction routines each installs for a feature
// word, the inverse DCT chosen again at every picture from the decoder's options, and the
// coefficient block inside the object.
#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "decoder/decode_control.h"
#include "decoder/decode_status.h"
#include "decoder/mpeg1_slice_decoder.h"
#include "decoder/mpeg2_slice_decoder.h"
#include "decoder/picture.h"
#include "decoder/video_decoder.h"
#include "decoder_harness.h"
#include "harness/random.h"
#include "kernels/idct_reference.h"
#include "platform/simd_state.h"
#include "platform/test_seams.h"
#include "support/oracle.h"
#include "zelnar.h"

namespace zelnar {
namespace {

template <class F>
std::string name_of(F routine, const KernelForm<F> *forms, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (forms[i].routine == routine) return forms[i].name;
  }
  return "?";
}

std::string idct_name(IdctRoutine r) {
  if (r == idct_halfwidth_mmx) return "idct_halfwidth_mmx";
  if (r == idct_8x8_reference) return "idct_8x8_reference";
  return name_of(r, IDCT8X8_FORMS, 5);
}
std::string clear_name(ClearBlockRoutine r) { return name_of(r, CLEAR_BLOCK_FORMS, 3); }
std::string put_name(BlockStoreRoutine r) { return name_of(r, PUT_BLOCK8X8_FORMS, 3); }
std::string add_name(BlockStoreRoutine r) { return name_of(r, ADD_BLOCK8X8_FORMS, 3); }
std::string pair_name(BlockStoreRoutine r) { return name_of(r, PUT_BLOCK4X8_PAIR_FORMS, 2); }
std::string mc_name(const McRoutineSet &set) {
  for (const auto &form : MC_SET_FORMS) {
    bool same = true;
    for (int k = 0; k < 16; ++k) same = same && form.routine->routine[k] == set.routine[k];
    if (same) return form.name;
  }
  return "?";
}

// The two reconstruction slots of a decoder are the forms made of its own transform and, at full
// width, its own stores (the reference transform's forms store with the plain routines, which
// write the same bytes).
const IdctStoreForm *store_form_of(IdctStoreRoutine routine, const IdctStoreForm (&forms)[6]) {
  for (const IdctStoreForm &form : forms) {
    if (form.routine == routine) return &form;
  }
  return nullptr;
}
// The block decoders place the coefficients in the order that both slots read.
void expect_slots_of_its_routines(const ReconSliceDecoder *r, bool half_width, const std::string &what) {
  if (half_width) {
    EXPECT_EQ(r->idct_put, idct_put_4x8_halfwidth) << what;
    EXPECT_EQ(r->idct_add, idct_add_4x8_halfwidth) << what;
    EXPECT_EQ(r->coefficient_order, IDCT_PUT4X8_FORMS[0].order) << what;
    return;
  }
  const IdctStoreForm *put = store_form_of(r->idct_put, IDCT_PUT8X8_FORMS);
  const IdctStoreForm *add = store_form_of(r->idct_add, IDCT_ADD8X8_FORMS);
  ASSERT_TRUE(put && add) << what;
  EXPECT_EQ(r->coefficient_order, put->order) << what;
  EXPECT_EQ(r->coefficient_order, add->order) << what;
  EXPECT_EQ(put->transform, r->idct_8x8) << what;
  EXPECT_EQ(add->transform, r->idct_8x8) << what;
  if (r->idct_8x8 != idct_8x8_reference) {
    EXPECT_EQ(put->store, r->put_block_8x8) << what;
    EXPECT_EQ(add->store, r->add_block_8x8) << what;
  }
}

std::unique_ptr<SliceDecoder> make(VideoDecoder *d, int32_t flags) {
  return std::unique_ptr<SliceDecoder>(create_slice_decoder(d, nullptr, flags));
}

TEST(SliceDecoderClasses, FactoryMakesTheClassOfTheFlags) {
  VideoDecoder d(1, false);
  for (int32_t flags : {SLICE_DECODER_MPEG1, SLICE_DECODER_MPEG1 | SLICE_DECODER_HALF_WIDTH, SLICE_DECODER_MPEG2,
                        SLICE_DECODER_MPEG2 | SLICE_DECODER_HALF_WIDTH}) {
    auto s = make(&d, flags);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->class_flags(), flags);
    const bool half = (flags & SLICE_DECODER_HALF_WIDTH) != 0;
    if (flags & SLICE_DECODER_MPEG2) {
      EXPECT_EQ(half, static_cast<Mpeg2SliceDecoder *>(s.get())->idct_8x8 == idct_halfwidth_mmx);
    }
  }
  EXPECT_EQ(SLICE_DECODER_MPEG1, 1);
  EXPECT_EQ(SLICE_DECODER_MPEG2, 2);
  EXPECT_EQ(SLICE_DECODER_HALF_WIDTH, 4);
}

TEST(SliceDecoderClasses, AllocationFailureGivesNull) {
  VideoDecoder d(1, false);
  heap_fail_after(1);
  SliceDecoder *s = create_slice_decoder(&d, nullptr, SLICE_DECODER_MPEG2);
  heap_fail_after(0);
  EXPECT_EQ(s, nullptr);
}

// Which routine lands in each slot for each feature word that matters.
TEST(SliceDecoderClasses, RoutineInstallationByFeatureWord) {
  constexpr uint32_t MMX = CPU_MMX, EXT = CPU_MMX_EXT, SSE = CPU_SSE, SSE2 = CPU_SSE2, K3D = CPU_3DNOW,
                     K3DX = CPU_3DNOW_EXT;
  struct Case {
    const char *what;
    uint32_t features;
    const char *clear, *idct, *put, *add, *mc;
  } cases[] = {
      {"no bits: the MMX floor", 0, "clear_block_mmx", "idct_8x8_mmx", "put_block_8x8_mmx", "add_block_8x8_mmx",
       "MC_SET_MMX"},
      {"MMX", MMX, "clear_block_mmx", "idct_8x8_mmx", "put_block_8x8_mmx", "add_block_8x8_mmx", "MC_SET_MMX"},
      {"MMX extensions without SSE: no SSE moves", MMX | EXT, "clear_block_mmx", "idct_8x8_mmxext", "put_block_8x8_mmx",
       "add_block_8x8_mmx", "MC_SET_MMX"},
      {"MMX extensions and SSE", MMX | EXT | SSE, "clear_block_sse", "idct_8x8_mmxext", "put_block_8x8_mmx",
       "add_block_8x8_mmx", "MC_SET_MMXEXT"},
      {"3DNow! alone: no PAVGB", MMX | K3D, "clear_block_mmx", "idct_8x8_3dnow", "put_block_8x8_mmx",
       "add_block_8x8_mmx", "MC_SET_MMX"},
      {"3DNow! and its extensions", MMX | K3D | K3DX, "clear_block_mmx", "idct_8x8_3dnow", "put_block_8x8_mmx",
       "add_block_8x8_mmx", "MC_SET_3DNOW"},
      {"Athlon: MMX extensions and 3DNow!, no SSE", MMX | EXT | K3D | K3DX, "clear_block_mmx", "idct_8x8_3dnow",
       "put_block_8x8_mmx", "add_block_8x8_mmx", "MC_SET_3DNOW"},
      {"Athlon XP: MMX extensions, SSE and 3DNow!", MMX | EXT | SSE | K3D, "clear_block_sse", "idct_8x8_3dnow",
       "put_block_8x8_mmx", "add_block_8x8_mmx", "MC_SET_3DNOW"},
      {"... and SSE2: every SSE2 form", MMX | EXT | SSE | K3D | K3DX | SSE2, "clear_block_sse2", "idct_8x8_sse2",
       "put_block_8x8_sse2", "add_block_8x8_sse2", "MC_SET_SSE2"},
      {"Pentium 4", MMX | EXT | SSE | SSE2, "clear_block_sse2", "idct_8x8_sse2", "put_block_8x8_sse2",
       "add_block_8x8_sse2", "MC_SET_SSE2"},
      {"SSE2 alone", SSE2, "clear_block_sse2", "idct_8x8_sse2", "put_block_8x8_sse2", "add_block_8x8_sse2",
       "MC_SET_SSE2"},
      {"this processor's word with every other bit", 0xF677, "clear_block_sse2", "idct_8x8_sse2", "put_block_8x8_sse2",
       "add_block_8x8_sse2", "MC_SET_SSE2"},
  };
  for (const Case &c : cases) {
    VideoDecoder d(1, false);
    d.cpu_features = c.features;
    for (int32_t flags : {SLICE_DECODER_MPEG1, SLICE_DECODER_MPEG2}) {
      auto s = make(&d, flags);
      auto *r = static_cast<ReconSliceDecoder *>(s.get());
      const std::string what = std::string(c.what) + (flags == SLICE_DECODER_MPEG1 ? " (MPEG-1)" : " (MPEG-2)");
      EXPECT_EQ(clear_name(r->clear_block), c.clear) << what;
      EXPECT_EQ(idct_name(r->idct_8x8), c.idct) << what;
      EXPECT_EQ(put_name(r->put_block_8x8), c.put) << what;
      EXPECT_EQ(add_name(r->add_block_8x8), c.add) << what;
      EXPECT_EQ(mc_name(r->mc), c.mc) << what;
      expect_slots_of_its_routines(r, false, what);
      // The plain forms are never left installed.
      EXPECT_NE(r->idct_8x8, idct_8x8_c);
      EXPECT_NE(r->put_block_8x8, put_block_8x8_c);
      EXPECT_NE(mc_name(r->mc), "MC_SET_C");
    }
    // The half-width classes: the same clear_block, their own transform, set and 4x8 routines on
    // every processor; only the MPEG-2 one takes the SSE2 pair store.
    for (int32_t flags :
         {SLICE_DECODER_MPEG1 | SLICE_DECODER_HALF_WIDTH, SLICE_DECODER_MPEG2 | SLICE_DECODER_HALF_WIDTH}) {
      auto s = make(&d, flags);
      auto *r = static_cast<ReconSliceDecoder *>(s.get());
      const bool mpeg2 = (flags & SLICE_DECODER_MPEG2) != 0;
      const std::string what = std::string(c.what) + (mpeg2 ? " (MPEG-2 half width)" : " (MPEG-1 half width)");
      EXPECT_EQ(clear_name(r->clear_block), c.clear) << what;
      EXPECT_EQ(idct_name(r->idct_8x8), "idct_halfwidth_mmx") << what;
      EXPECT_EQ(mc_name(r->mc), "MC_SET_HALFWIDTH") << what;
      expect_slots_of_its_routines(r, true, what);
      BlockStoreRoutine pair, put4, addpair, add4;
      if (mpeg2) {
        auto *h = static_cast<Mpeg2HalfWidthSliceDecoder *>(r);
        pair = h->put_block_4x8_pair, put4 = h->put_block_4x8, addpair = h->add_block_4x8_pair, add4 = h->add_block_4x8;
      } else {
        auto *h = static_cast<Mpeg1HalfWidthSliceDecoder *>(r);
        pair = h->put_block_4x8_pair, put4 = h->put_block_4x8, addpair = h->add_block_4x8_pair, add4 = h->add_block_4x8;
      }
      EXPECT_EQ(pair_name(pair), mpeg2 && (c.features & SSE2) ? "put_block_4x8_pair_sse2" : "put_block_4x8_pair_mmx")
          << what;
      EXPECT_EQ(put4, put_block_4x8_mmx) << what;
      EXPECT_EQ(addpair, add_block_4x8_pair_mmx) << what;
      EXPECT_EQ(add4, add_block_4x8_mmx) << what;
    }
  }
}

// OPTION_REFERENCE_IDCT reaches every full-width decoder at its next picture, whether it existed
// when the option changed or was made later, and whatever OPTIONS_CHANGED says.
TEST(SliceDecoderClasses, ReferenceIdctFollowsTheOptionAtEveryPicture) {
  VideoDecoder d(1, false);
  d.cpu_features = CPU_MMX | CPU_MMX_EXT | CPU_SSE | CPU_SSE2;
  auto early = make(&d, SLICE_DECODER_MPEG2);
  auto early_half = make(&d, SLICE_DECODER_MPEG2 | SLICE_DECODER_HALF_WIDTH);
  auto *e = static_cast<ReconSliceDecoder *>(early.get());
  auto *eh = static_cast<ReconSliceDecoder *>(early_half.get());

  d.reference_idct = true;
  d.option_change |= OPTIONS_CHANGED;
  EXPECT_TRUE(e->begin_picture());
  EXPECT_EQ(d.option_change & OPTIONS_CHANGED, 0u) << "begin_picture consumes the change bit";
  EXPECT_EQ(idct_name(e->idct_8x8), "idct_8x8_reference");
  expect_slots_of_its_routines(e, false, "with the option");

  // Made after the change bit was consumed: a later decoder, a worker's decoder, another class.
  for (int32_t flags : {SLICE_DECODER_MPEG2, SLICE_DECODER_MPEG1}) {
    auto later = make(&d, flags);
    auto *l = static_cast<ReconSliceDecoder *>(later.get());
    EXPECT_EQ(idct_name(l->idct_8x8), "idct_8x8_sse2") << "construction chooses by processor";
    EXPECT_TRUE(l->begin_picture());
    EXPECT_EQ(idct_name(l->idct_8x8), "idct_8x8_reference") << flags;
    expect_slots_of_its_routines(l, false, "made after the change");
  }
  // The half-width classes keep their own transform, and still clear the change bit.
  d.option_change |= OPTIONS_CHANGED;
  EXPECT_TRUE(eh->begin_picture());
  EXPECT_EQ(idct_name(eh->idct_8x8), "idct_halfwidth_mmx");
  expect_slots_of_its_routines(eh, true, "half width with the option");
  EXPECT_EQ(d.option_change & OPTIONS_CHANGED, 0u);

  // Turning the option off brings the processor's form back at the next picture.
  d.reference_idct = false;
  EXPECT_TRUE(e->begin_picture());
  EXPECT_EQ(idct_name(e->idct_8x8), "idct_8x8_sse2");
  expect_slots_of_its_routines(e, false, "the option off again");
}

// Through the decode control: the slice decoder it makes for a stream, and the one it makes again
// after a change of stream kind, both use the reference transform while the option is set.
TEST(SliceDecoderClasses, ReferenceIdctReachesTheDecodeControlsDecoders) {
  const std::string dir = std::string(ZELNAR_SOURCE_DIR) + "/tests/data/";
  std::vector<uint8_t> mpeg2, mpeg1;
  ASSERT_TRUE(test::read_file(dir + "mpeg2_tiny_16x16.m2v", &mpeg2));
  ASSERT_TRUE(test::read_file(dir + "mpeg1_odd_90x58.m1v", &mpeg1));
  test::TestDecoder t;
  t.decoder->reference_idct = true;
  t.decoder->option_change &= ~OPTIONS_CHANGED;  // the change bit was consumed long ago
  test::feed_units(t.decoder, mpeg2);
  SliceDecoder *s = t.decoder->decode_control->slice_decoder;
  ASSERT_TRUE(s);
  EXPECT_EQ(s->class_flags(), SLICE_DECODER_MPEG2);
  EXPECT_EQ(idct_name(static_cast<ReconSliceDecoder *>(s)->idct_8x8), "idct_8x8_reference");
  test::feed_units(t.decoder, mpeg1);
  s = t.decoder->decode_control->slice_decoder;
  ASSERT_TRUE(s);
  EXPECT_EQ(s->class_flags(), SLICE_DECODER_MPEG1);
  EXPECT_EQ(idct_name(static_cast<ReconSliceDecoder *>(s)->idct_8x8), "idct_8x8_reference");
}

TEST(SliceDecoderClasses, BeginPictureTakesTheCurrentPicture) {
  VideoDecoder d(1, false);
  PicturePool *pool = PicturePool::create(1);
  ASSERT_TRUE(pool);
  Picture *p = pool->acquire_picture();
  uint8_t planes[3][16];
  p->y = planes[0];
  p->cb = planes[1];
  p->cr = planes[2];
  d.current = p;
  auto s = make(&d, SLICE_DECODER_MPEG1);
  auto *r = static_cast<ReconSliceDecoder *>(s.get());
  EXPECT_TRUE(r->begin_picture());
  EXPECT_EQ(r->current_picture, p);
  EXPECT_EQ(r->current_planes[0], planes[0]);
  EXPECT_EQ(r->current_planes[1], planes[1]);
  EXPECT_EQ(r->current_planes[2], planes[2]);
  d.current = nullptr;
  EXPECT_TRUE(r->begin_picture());
  EXPECT_EQ(r->current_planes[0], nullptr);
  p->y = p->cb = p->cr = nullptr;
  p->release();
  delete pool;
}

TEST(SliceDecoderClasses, CoefficientBlockIsAlignedInsideTheObject) {
  VideoDecoder d(1, false);
  // Objects at many heap addresses: every block is 16-byte aligned and it and the block after it
  // lie inside the object.
  std::vector<std::unique_ptr<SliceDecoder>> objects;
  std::vector<std::unique_ptr<char[]>> spacers;
  for (int i = 0; i < 32; ++i) {
    spacers.emplace_back(new char[1 + i * 4]);
    for (int32_t flags : {1, 2, 5, 6}) {
      objects.push_back(make(&d, flags));
      auto *r = static_cast<ReconSliceDecoder *>(objects.back().get());
      const uintptr_t block = reinterpret_cast<uintptr_t>(r->coefficient_block);
      const uintptr_t object = reinterpret_cast<uintptr_t>(r);
      EXPECT_EQ(block % 16, 0u);
      EXPECT_GE(block, object);
      EXPECT_LE(block + 2 * sizeof(CoefficientBlock), object + sizeof(ReconSliceDecoder));
      // Both blocks are usable: the routines write them whole.
      r->clear_block(r->coefficient_block);
      r->clear_block(r->coefficient_block + 1);
    }
  }
  clear_mmx_state();
}

// ---------------------------------------------------------------------------------------------
// The reference inverse DCT

CoefficientBlock block_of(std::initializer_list<std::pair<int, int16_t>> values) {
  CoefficientBlock b = {};
  for (const auto &v : values) b.value[v.first] = v.second;
  return b;
}

TEST(ReferenceIdct, WorkedValues) {
  struct Case {
    CoefficientBlock in;
    std::vector<int16_t> row;  // every row
  } cases[] = {
      {block_of({{0, 8}}), {1, 1, 1, 1, 1, 1, 1, 1}},
      {block_of({{0, -8}}), {-1, -1, -1, -1, -1, -1, -1, -1}},
      {block_of({{0, 24}}), {3, 3, 3, 3, 3, 3, 3, 3}},
      {block_of({{1, 100}}), {17, 15, 10, 3, -3, -10, -15, -17}},
      {block_of({}), {0, 0, 0, 0, 0, 0, 0, 0}},
      {block_of({{0, 2047}}), {256, 256, 256, 256, 256, 256, 256, 256}},
      {block_of({{0, -2048}}), {-256, -256, -256, -256, -256, -256, -256, -256}},
  };
  for (Case &c : cases) {
    idct_8x8_reference(&c.in);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) EXPECT_EQ(c.in.value[8 * y + x], c.row[x]) << "row " << y << " column " << x;
    }
  }
}

// The defining formula in long double, independently of the library's table.
long double exact(const CoefficientBlock &in, int y, int x) {
  static long double basis[8][8];  // C(u) / 2 * cos((2x + 1) u pi / 16), by [x][u]
  static bool filled = false;
  if (!filled) {
    const long double pi = 3.141592653589793238462643383279502884L;
    for (int p = 0; p < 8; ++p)
      for (int u = 0; u < 8; ++u) basis[p][u] = (u == 0 ? 1 / sqrtl(2.0L) : 1) / 2 * cosl((2 * p + 1) * u * pi / 16);
    filled = true;
  }
  long double s = 0;
  for (int v = 0; v < 8; ++v) {
    for (int u = 0; u < 8; ++u) s += in.value[8 * v + u] * basis[x][u] * basis[y][v];
  }
  return s;
}

TEST(ReferenceIdct, MatchesTheDefiningFormula) {
  test::Random random(1180);
  int compared = 0;
  for (int round = 0; round < 300; ++round) {
    CoefficientBlock in = {};
    const int range = round % 3 == 0 ? 2047 : (round % 3 == 1 ? 300 : 5);
    for (int i = 0; i < 64; ++i) {
      if (round % 2 == 0 || random.next() % 4 == 0) in.value[i] = static_cast<int16_t>(random.range(-range - 1, range));
    }
    CoefficientBlock out = in;
    idct_8x8_reference(&out);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        const long double e = exact(in, y, x);
        const long double frac = fabsl(e - floorl(e));
        if (fabsl(frac - 0.5L) < 1e-9L) continue;  // a tie: double rounding may go either way
        const long double rounded = e < 0 ? -floorl(-e + 0.5L) : floorl(e + 0.5L);
        ASSERT_EQ(out.value[8 * y + x], static_cast<int>(rounded)) << "round " << round << " at " << y << "," << x;
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 19000);
}

TEST(ReferenceIdct, LeavesTheFloatingPointStateAsItWas) {
  uint16_t before, after;
  __asm__ __volatile__("fnstcw %0" : "=m"(before));
  CoefficientBlock b = block_of({{0, 100}, {9, -37}});
  idct_8x8_reference(&b);
  __asm__ __volatile__("fnstcw %0" : "=m"(after));
  EXPECT_EQ(before, after);
  // MMX state left by a routine before it does not disturb the transform.
  CoefficientBlock c = block_of({{0, 8}});
  clear_block_mmx(&b);
  idct_8x8_reference(&c);
  EXPECT_EQ(c.value[63], 1);
  init_reference_idct_table();  // filling again changes nothing
  CoefficientBlock e = block_of({{1, 100}});
  idct_8x8_reference(&e);
  EXPECT_EQ(e.value[0], 17);
}

}  // namespace
}  // namespace zelnar
