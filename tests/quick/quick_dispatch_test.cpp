// quick_convert_frame's choice: the FOURCC list, the converter by chroma format, mode and processor
// build (on a list of spy converters), the arguments converters and the host's EXTP routine get, and
// the FOURCCs that write nothing.
#include <gtest/gtest.h>
#include <string.h>

#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "harness/fourcc.h"
#include "harness/random.h"
#include "harness/runs_on.h"
#include "platform/simd_state.h"
#include "quick/quick_bgr3.h"
#include "quick/quick_output.h"
#include "quick/quick_rgb16.h"
#include "quick/quick_rgb32.h"
#include "quick/quick_yuv.h"

namespace zelnar {
namespace {

using test::fourcc_of;

// The member tables of every family.
struct MemberTable {
  const QuickMemberRecord *members;
  int count;
};
const MemberTable MEMBER_TABLES[] = {{QUICK_YUV_CONVERTERS, QUICK_YUV_CONVERTER_COUNT},
                                     {QUICK_RGB32_CONVERTERS, QUICK_RGB32_CONVERTER_COUNT},
                                     {QUICK_RGB16_CONVERTERS, QUICK_RGB16_CONVERTER_COUNT},
                                     {QUICK_BGR3_CONVERTERS, QUICK_BGR3_CONVERTER_COUNT}};

// ---- Spy converters -----------------------------------------------------------------------------

enum Slot { HALF, HALF_FIELDS, FULL_INTERP, HALF422, NO_CALL };
const char *const SLOT_NAMES[] = {"half", "half_fields", "full_interp", "half_422", "none"};

struct ConverterCall {
  int count = 0;
  int family = -1;
  int slot = NO_CALL;
  int build = -1;
  uint8_t *dst = nullptr;
  int32_t dst_pitch = 0;
  const SourcePitches *pitches = nullptr;
  const SourcePlanes *planes = nullptr;
  int32_t width = 0, height = 0;
  uint32_t value = 0;
};
ConverterCall g_call;

void record(int family, int slot, int build, uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches,
            const SourcePlanes *planes, int32_t width, int32_t height) {
  ++g_call.count;
  g_call.family = family;
  g_call.slot = slot;
  g_call.build = build;
  g_call.dst = dst;
  g_call.dst_pitch = dst_pitch;
  g_call.pitches = pitches;
  g_call.planes = planes;
  g_call.width = width;
  g_call.height = height;
}

template <int Family, int SlotIndex, int Build>
void spy(uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches, const SourcePlanes *planes, int32_t width,
         int32_t height) {
  record(Family, SlotIndex, Build, dst, dst_pitch, pitches, planes, width, height);
}

template <int Family, int Build>
void spy_fields(uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches, const SourcePlanes *planes,
                int32_t width, int32_t height, uint32_t value) {
  record(Family, HALF_FIELDS, Build, dst, dst_pitch, pitches, planes, width, height);
  g_call.value = value;
}

template <int F>
constexpr QuickConverterFamily spy_family() {
  return {{spy<F, HALF, 0>, spy<F, HALF, 1>, spy<F, HALF, 2>},
          {spy_fields<F, 0>, spy_fields<F, 1>, spy_fields<F, 2>},
          {spy<F, FULL_INTERP, 0>, spy<F, FULL_INTERP, 1>, spy<F, FULL_INTERP, 2>},
          {spy<F, HALF422, 0>, spy<F, HALF422, 1>, spy<F, HALF422, 2>}};
}
const QuickConverterFamily SPY_FAMILY0 = spy_family<0>();
const QuickConverterFamily SPY_FAMILY1 = spy_family<1>();

// A list like the real one, with spies in the converter families; "YUY2" and "YUYV" share one.
const QuickFormat SPY_FORMATS[] = {
    {fourcc_of("I420"), QUICK_OUTPUT_PLANAR_CB_FIRST, nullptr},
    {fourcc_of("EXTP"), QUICK_OUTPUT_CALLBACK, nullptr},
    {fourcc_of("YUY2"), QUICK_OUTPUT_CONVERTER, &SPY_FAMILY0},
    {fourcc_of("YUYV"), QUICK_OUTPUT_CONVERTER, &SPY_FAMILY0},
    {fourcc_of("R565"), QUICK_OUTPUT_CONVERTER, &SPY_FAMILY1},
    {fourcc_of("R555"), QUICK_OUTPUT_CONVERTER, nullptr},  // a family not built yet
};
const int32_t SPY_FORMAT_COUNT = sizeof SPY_FORMATS / sizeof SPY_FORMATS[0];

// A frame whose plane 0 and pitch 0 are distinct from planes 1 and 2 and their pitches, and whose
// unread words hold rubbish.
struct Frame {
  uint8_t buffer[256];
  OutputFrame frame;
  Frame(uint32_t code, int32_t width, int32_t height) {
    test::Random random(code);
    for (uint8_t &b : buffer) b = random.byte();
    memset(&frame, 0x5A, sizeof frame);
    frame.fourcc = code;
    frame.width = width;
    frame.height = height;
    frame.plane[0] = buffer + 16;
    frame.plane[1] = buffer + 96;
    frame.plane[2] = buffer + 160;
    frame.pitch[0] = 40;
    frame.pitch[1] = 20;
    frame.pitch[2] = 24;
    frame.extp_cell = nullptr;
  }
};

const SourcePlanes PLANES = {reinterpret_cast<const uint8_t *>(0x1000), reinterpret_cast<const uint8_t *>(0x2000),
                             reinterpret_cast<const uint8_t *>(0x3000)};
const SourcePitches PITCHES = {736, 384, 384};

// ---- The converter choice -----------------------------------------------------------------------

TEST(QuickDispatch, ConverterByChromaFormatModeAndBuild) {
  struct Case {
    int32_t chroma_format, mode;
    int slot;
  } const modes[] = {
      {1, QUICK_HALF, HALF},
      {1, QUICK_HALF_FIELDS, HALF_FIELDS},
      {1, QUICK_FULL_INTERP, FULL_INTERP},
      {1, 3, HALF},
      {1, -1, HALF},
      {2, QUICK_HALF, HALF422},
      {2, QUICK_HALF_FIELDS, HALF422},
      {2, QUICK_FULL_INTERP, HALF422},
      {2, 7, HALF422},
      {3, QUICK_HALF, NO_CALL},
      {3, QUICK_FULL_INTERP, NO_CALL},
      {0, QUICK_HALF, NO_CALL},
      {4, QUICK_HALF_FIELDS, NO_CALL},
      {-1, QUICK_HALF, NO_CALL},
  };
  struct Build {
    uint32_t features;
    int build;
  } const builds[] = {
      {0, QUICK_BUILD_PLAIN},
      {CPU_MMX, QUICK_BUILD_PLAIN},
      {CPU_MMX | CPU_SSE2, QUICK_BUILD_PLAIN},
      {CPU_3DNOW, QUICK_BUILD_3DNOW},
      {CPU_MMX | CPU_3DNOW, QUICK_BUILD_3DNOW},
      {CPU_3DNOW_EXT, QUICK_BUILD_MMXEXT},
      {CPU_3DNOW | CPU_3DNOW_EXT, QUICK_BUILD_MMXEXT},
      {CPU_3DNOW | CPU_MMX_EXT, QUICK_BUILD_MMXEXT},
      {CPU_MMX_EXT, QUICK_BUILD_MMXEXT},
      {0xFFFFFFFFu, QUICK_BUILD_MMXEXT},
  };
  const uint32_t value = 0x31;
  for (const Case &m : modes) {
    for (const Build &b : builds) {
      SCOPED_TRACE(testing::Message() << "chroma_format " << m.chroma_format << " mode " << m.mode << " features 0x"
                                      << std::hex << b.features);
      Frame f(fourcc_of("R565"), 360, 288);
      const Frame before = f;
      g_call = ConverterCall();
      const uint32_t features = b.features;
      quick_dispatch(SPY_FORMATS, SPY_FORMAT_COUNT, &f.frame, &PLANES, &PITCHES, m.chroma_format, m.mode, value,
                     &features);
      if (m.slot == NO_CALL) {
        EXPECT_EQ(g_call.count, 0);
        continue;
      }
      ASSERT_EQ(g_call.count, 1);
      EXPECT_EQ(g_call.family, 1);
      EXPECT_STREQ(SLOT_NAMES[g_call.slot], SLOT_NAMES[m.slot]);
      EXPECT_EQ(g_call.build, b.build);
      EXPECT_EQ(g_call.dst, f.frame.plane[0]);
      EXPECT_EQ(g_call.dst_pitch, 40);
      EXPECT_EQ(g_call.planes, &PLANES);
      EXPECT_EQ(g_call.pitches, &PITCHES);
      EXPECT_EQ(g_call.width, 360);
      EXPECT_EQ(g_call.height, 288);
      if (m.slot == HALF_FIELDS) {
        EXPECT_EQ(g_call.value, value);
      }
      EXPECT_EQ(memcmp(f.buffer, before.buffer, sizeof f.buffer), 0) << "the dispatcher wrote the frame";
      EXPECT_EQ(memcmp(&f.frame, &before.frame, sizeof f.frame), 0) << "the dispatcher changed the record";
    }
  }
}

// The feature word is read through its pointer on every call, not kept from an earlier one.
TEST(QuickDispatch, ReadsTheFeatureWordOnEveryCall) {
  uint32_t features = CPU_MMX | CPU_MMX_EXT;
  Frame f(fourcc_of("YUYV"), 16, 16);
  for (int round = 0; round < 2; ++round) {
    g_call = ConverterCall();
    quick_dispatch(SPY_FORMATS, SPY_FORMAT_COUNT, &f.frame, &PLANES, &PITCHES, 1, QUICK_HALF, 0, &features);
    EXPECT_EQ(g_call.build, round == 0 ? QUICK_BUILD_MMXEXT : QUICK_BUILD_3DNOW);
    features = CPU_MMX | CPU_3DNOW;
  }
}

// Whole-word matching: FOURCCs of a family reach it, codes in other cases, byte orders or unknown
// ones reach nothing, and a family that is not built writes nothing.
TEST(QuickDispatch, FourccMatching) {
  struct Case {
    const char *code;
    int family;  // -1: no converter call
  } const cases[] = {
      {"YUY2", 0},  {"YUYV", 0},  {"R565", 1},  {"yuy2", -1}, {"YuYv", -1},
      {"2YUY", -1}, {"r565", -1}, {"R555", -1}, {"RGB ", -1}, {"\0\0\0\0", -1},
  };
  const uint32_t features = CPU_MMX | CPU_MMX_EXT;
  for (const Case &c : cases) {
    Frame f(fourcc_of(c.code), 16, 16);
    const Frame before = f;
    g_call = ConverterCall();
    quick_dispatch(SPY_FORMATS, SPY_FORMAT_COUNT, &f.frame, &PLANES, &PITCHES, 1, QUICK_HALF, 0, &features);
    if (c.family < 0) {
      EXPECT_EQ(g_call.count, 0) << c.code;
    } else {
      EXPECT_EQ(g_call.count, 1) << c.code;
      EXPECT_EQ(g_call.family, c.family) << c.code;
    }
    EXPECT_EQ(memcmp(f.buffer, before.buffer, sizeof f.buffer), 0) << c.code;
  }
}

// ---- The real FOURCC list -----------------------------------------------------------------------

TEST(QuickDispatch, FormatListHoldsTheQuickFourccs) {
  struct Expected {
    const char *code;
    QuickOutputKind kind;
  } const expected[] = {
      {"I420", QUICK_OUTPUT_PLANAR_CB_FIRST}, {"YV12", QUICK_OUTPUT_PLANAR_CR_FIRST}, {"EXTP", QUICK_OUTPUT_CALLBACK},
      {"VUYA", QUICK_OUTPUT_CONVERTER},       {"YUY2", QUICK_OUTPUT_CONVERTER},       {"YUYV", QUICK_OUTPUT_CONVERTER},
      {"YuYv", QUICK_OUTPUT_CONVERTER},       {"UYVY", QUICK_OUTPUT_CONVERTER},       {"R32C", QUICK_OUTPUT_CONVERTER},
      {"BGR4", QUICK_OUTPUT_CONVERTER},       {"BGRA", QUICK_OUTPUT_CONVERTER},       {"BGR3", QUICK_OUTPUT_CONVERTER},
      {"R565", QUICK_OUTPUT_CONVERTER},       {"R555", QUICK_OUTPUT_CONVERTER},
  };
  ASSERT_EQ(QUICK_FORMAT_COUNT, 14);
  std::set<uint32_t> seen;
  auto find = [](uint32_t code) -> const QuickFormat * {
    for (const QuickFormat &f : QUICK_FORMATS) {
      if (f.fourcc == code) return &f;
    }
    return nullptr;
  };
  for (const Expected &e : expected) {
    const QuickFormat *format = find(fourcc_of(e.code));
    ASSERT_NE(format, nullptr) << e.code;
    EXPECT_EQ(format->kind, e.kind) << e.code;
    seen.insert(format->fourcc);
  }
  EXPECT_EQ(seen.size(), 14u) << "a FOURCC is listed twice";
  // FOURCCs that the same converters serve.
  EXPECT_EQ(find(fourcc_of("YUYV"))->family, find(fourcc_of("YUY2"))->family);
  EXPECT_EQ(find(fourcc_of("BGRA"))->family, find(fourcc_of("BGR4"))->family);
  // Families that exist are complete: every mode and build has a converter.
  for (const QuickFormat &f : QUICK_FORMATS) {
    if (f.family == nullptr) continue;
    for (int b = 0; b < QUICK_BUILD_COUNT; ++b) {
      EXPECT_NE(f.family->half[b], nullptr);
      EXPECT_NE(f.family->half_fields[b], nullptr);
      EXPECT_NE(f.family->full_interp[b], nullptr);
      EXPECT_NE(f.family->half_422[b], nullptr);
    }
  }
}

// Codes that the quick path has no converter for write nothing, in every mode, chroma format and
// build: unknown codes, codes of the table in other letter cases, and converter FOURCCs whose
// family is not built yet.
TEST(QuickDispatch, FourccsWithoutAWayWriteNothing) {
  std::vector<std::string> codes = {"i420", "yv12", "Yuy2", "YUY ", "NV12", "YV16", "UyVy", "AYUV", "bgra"};
  for (const QuickFormat &f : QUICK_FORMATS) {
    if (f.kind == QUICK_OUTPUT_CONVERTER && f.family == nullptr) {
      codes.push_back(std::string(reinterpret_cast<const char *>(&f.fourcc), 4));
    }
  }
  for (const std::string &code : codes) {
    for (int32_t chroma_format : {1, 2, 3}) {
      for (int32_t mode : {0, 1, 2}) {
        for (uint32_t features : {0u, 0x80u, 0x2A0u}) {
          Frame f(fourcc_of(code.c_str()), 8, 4);
          const Frame before = f;
          quick_convert_frame(&f.frame, &PLANES, &PITCHES, chroma_format, mode, 0, &features);
          EXPECT_EQ(memcmp(f.buffer, before.buffer, sizeof f.buffer), 0) << code;
        }
      }
    }
  }
}

// Every processor with MMX runs the quick path (the plain build is MMX only, the 3DNow! build MMX and
// 3DNow!); without MMX only "EXTP", which runs no code of the library's, is served.
TEST(QuickDispatch, ProcessorsThatTheQuickPathServes) {
  struct Case {
    uint32_t features;
    bool served;
  } const cases[] = {
      {0, false},
      {CPU_DETECTED | CPU_LEAF1 | CPU_EXT_LEAVES, false},  // an override of unknown words
      {CPU_MMX_EXT | CPU_SSE, false},                      // the override word "sse" alone
      {CPU_SSE2 | 0x7, false},                             // "sse2" alone
      {CPU_3DNOW | CPU_3DNOW_EXT, false},
      {0xFFFFFFFFu & ~CPU_MMX, false},
      {CPU_MMX, true},
      {CPU_MMX | CPU_3DNOW, true},  // the K6-2 and K6-III: the 3DNow! build
      {CPU_MMX | CPU_SSE2, true},   // "mmx sse2": the plain build
      {CPU_MMX | CPU_MMX_EXT, true},
      {CPU_MMX | CPU_3DNOW_EXT, true},
      {CPU_MMX | CPU_3DNOW | CPU_3DNOW_EXT, true},
      {0xF677, true},  // a current processor
  };
  for (const Case &c : cases) {
    for (const QuickFormat &f : QUICK_FORMATS) {
      const bool extp = f.kind == QUICK_OUTPUT_CALLBACK;
      EXPECT_EQ(quick_path_serves(f.fourcc, c.features), c.served || extp)
          << std::string(reinterpret_cast<const char *>(&f.fourcc), 4) << " 0x" << std::hex << c.features;
    }
    EXPECT_EQ(quick_path_serves(fourcc_of("NV12"), c.features), c.served) << "an unknown FOURCC";
    EXPECT_EQ(quick_path_serves(fourcc_of("extp"), c.features), c.served) << "\"EXTP\" in other letters";
  }
}

// A build's record says every processor the choice installs it on: on every feature word with MMX
// (the quick path's floor) the chosen build's bits, or its alternative bits, are in the word, so
// the forms driver runs each build on the processors that get it; and every member of the tables
// the tests and benchmarks iterate carries its build's bits.
TEST(QuickDispatch, BuildRecordsSayWhereTheChoiceInstallsThem) {
  const uint32_t bits[] = {CPU_3DNOW, CPU_3DNOW_EXT, CPU_MMX_EXT, CPU_SSE, CPU_SSE2, CPU_CMOV};
  const size_t count = sizeof bits / sizeof bits[0];
  std::set<int> chosen;
  for (uint32_t subset = 0; subset < (1u << count); ++subset) {
    uint32_t features = CPU_MMX;
    for (size_t i = 0; i < count; ++i)
      if (subset & (1u << i)) features |= bits[i];
    const KernelForm<QuickBuild> *form = choose_form(QUICK_BUILD_FORMS, features);
    ASSERT_NE(form, nullptr);
    chosen.insert(form->routine);
    EXPECT_TRUE(runs_on(form->cpu_bits, form->alternative_cpu_bits, features))
        << form->name << " is chosen on 0x" << std::hex << features << " but its record does not run there";
  }
  EXPECT_EQ(chosen.size(), static_cast<size_t>(QUICK_BUILD_COUNT)) << "every build is chosen on some word";
  // The Athlon's own extensions without the MMX-extension bit choose the extended-MMX build, and
  // its record runs there.
  const KernelForm<QuickBuild> &mmxext = QUICK_BUILD_FORMS[QUICK_BUILD_MMXEXT];
  EXPECT_EQ(choose_form(QUICK_BUILD_FORMS, CPU_MMX | CPU_3DNOW | CPU_3DNOW_EXT), &mmxext);
  EXPECT_TRUE(runs_on(mmxext.cpu_bits, mmxext.alternative_cpu_bits, CPU_MMX | CPU_3DNOW | CPU_3DNOW_EXT));
  EXPECT_FALSE(runs_on(mmxext.cpu_bits, mmxext.alternative_cpu_bits, CPU_MMX | CPU_3DNOW));

  for (const MemberTable &table : MEMBER_TABLES) {
    for (int i = 0; i < table.count; ++i) {
      const QuickMemberRecord &c = table.members[i];
      const KernelForm<QuickBuild> &build = QUICK_BUILD_FORMS[c.build];
      EXPECT_EQ(build.routine, c.build);
      EXPECT_EQ(c.cpu_bits, build.cpu_bits) << c.name;
      EXPECT_EQ(c.alternative_cpu_bits, build.alternative_cpu_bits) << c.name;
    }
  }
}

// ---- EXTP --------------------------------------------------------------------------------------

// The host routine's type is part of the interface: six arguments, the get-frame value not among
// them, the feature word by value.
static_assert(
    std::is_same<ExtpCallback, int32_t(ZELNAR_CALL *)(OutputFrame *, const SourcePlanes *, const SourcePitches *,
                                                      int32_t, int32_t, uint32_t)>::value,
    "ExtpCallback signature");

struct ExtpCall {
  int count = 0;
  OutputFrame *frame = nullptr;
  const SourcePlanes *planes = nullptr;
  const SourcePitches *pitches = nullptr;
  int32_t chroma_format = 0, mode = 0;
  uint32_t features = 0;
};
ExtpCall g_extp;

int32_t ZELNAR_CALL recording_callback(OutputFrame *frame, const SourcePlanes *planes, const SourcePitches *pitches,
                                       int32_t chroma_format, int32_t mode, uint32_t features) {
  ++g_extp.count;
  g_extp.frame = frame;
  g_extp.planes = planes;
  g_extp.pitches = pitches;
  g_extp.chroma_format = chroma_format;
  g_extp.mode = mode;
  g_extp.features = features;
  return 0x7E57 + chroma_format * 16 + mode;
}

TEST(QuickExtp, CallsTheHostRoutineWithItsArguments) {
  ExtpCallback cell = recording_callback;
  for (int32_t chroma_format : {1, 2, 3, 0}) {
    for (int32_t mode : {0, 1, 2, 5}) {
      for (uint32_t features : {0u, 0x2A0u, 0x1B7u}) {
        SCOPED_TRACE(testing::Message() << "chroma_format " << chroma_format << " mode " << mode);
        Frame f(fourcc_of("EXTP"), 720, 576);
        f.frame.extp_cell = &cell;
        const Frame before = f;
        g_extp = ExtpCall();
        const uint32_t value = 0xFFFFFF31u;
        const int32_t result = quick_convert_frame(&f.frame, &PLANES, &PITCHES, chroma_format, mode, value, &features);
        ASSERT_EQ(g_extp.count, 1);
        EXPECT_EQ(result, 0x7E57 + chroma_format * 16 + mode) << "the routine's result is returned";
        EXPECT_EQ(g_extp.frame, &f.frame) << "the host's own record";
        EXPECT_EQ(g_extp.planes, &PLANES);
        EXPECT_EQ(g_extp.pitches, &PITCHES);
        EXPECT_EQ(g_extp.chroma_format, chroma_format);
        EXPECT_EQ(g_extp.mode, mode);
        EXPECT_EQ(g_extp.features, features) << "the feature word's value, not its address";
        EXPECT_EQ(memcmp(f.buffer, before.buffer, sizeof f.buffer), 0) << "the library wrote the frame itself";
        EXPECT_EQ(memcmp(&f.frame, &before.frame, sizeof f.frame), 0);
      }
    }
  }
}

// A null cell, or a null address in the cell, calls nothing and writes nothing; so does "EXTP" in
// other letter cases.
TEST(QuickExtp, NullCellOrRoutineCallsNothing) {
  ExtpCallback null_routine = nullptr;
  ExtpCallback routine = recording_callback;
  struct Case {
    const char *code;
    void *cell;
  } const cases[] = {{"EXTP", nullptr}, {"EXTP", &null_routine}, {"extp", &routine}, {"Extp", &routine}};
  const uint32_t features = 0x2A0;
  for (const Case &c : cases) {
    Frame f(fourcc_of(c.code), 16, 16);
    f.frame.extp_cell = c.cell;
    const Frame before = f;
    g_extp = ExtpCall();
    EXPECT_EQ(quick_convert_frame(&f.frame, &PLANES, &PITCHES, 1, QUICK_HALF, 1, &features), 0) << c.code;
    EXPECT_EQ(g_extp.count, 0) << c.code;
    EXPECT_EQ(memcmp(f.buffer, before.buffer, sizeof f.buffer), 0) << c.code;
  }
}

}  // namespace
}  // namespace zelnar
