// quick_convert_frame: the choice of one way of writing the picture, anew on every call.
#include "quick/quick_output.h"

#include <stddef.h>
#include <string.h>

#include "quick/quick_bgr3.h"
#include "quick/quick_planar.h"
#include "quick/quick_rgb16.h"
#include "quick/quick_rgb32.h"
#include "quick/quick_yuv.h"

namespace zelnar {

namespace {

// The converter modes of a family.
enum ConverterMode { CONVERTER_NONE, CONVERTER_HALF, CONVERTER_HALF_FIELDS, CONVERTER_FULL_INTERP, CONVERTER_HALF_422 };

ConverterMode converter_mode(int32_t chroma_format, int32_t mode) {
  if (chroma_format == 1) {
    if (mode == QUICK_HALF_FIELDS) return CONVERTER_HALF_FIELDS;
    if (mode == QUICK_FULL_INTERP) return CONVERTER_FULL_INTERP;
    return CONVERTER_HALF;  // QUICK_HALF and any value the front end never produces
  }
  if (chroma_format == 2) return CONVERTER_HALF_422;  // whatever the mode
  return CONVERTER_NONE;                              // 4:4:4 and unknown formats
}

void run_converter(const QuickConverterFamily *family, const OutputFrame *frame, const SourcePlanes *planes,
                   const SourcePitches *pitches, int32_t chroma_format, int32_t mode, uint32_t value,
                   const uint32_t *cpu_features) {
  if (family == nullptr) return;
  const ConverterMode converter = converter_mode(chroma_format, mode);
  if (converter == CONVERTER_NONE) return;
  const QuickBuild build = choose_routine(QUICK_BUILD_FORMS, *cpu_features);
  uint8_t *dst = frame->plane[0];
  const int32_t dst_pitch = frame->pitch[0];
  // The converters' fixed buffers hold rows of limited width: a wider frame gets its first pixels
  // up to the limit, a negative width nothing.
  const int32_t limit = converter == CONVERTER_FULL_INTERP ? QUICK_FULL_INTERP_MAX_WIDTH
                        : converter == CONVERTER_HALF_422  ? QUICK_HALF422_MAX_WIDTH
                                                           : QUICK_HALF_MAX_WIDTH;
  if (frame->width < 0) return;
  const int32_t width = frame->width < limit ? frame->width : limit;
  if (converter == CONVERTER_HALF_FIELDS) {
    const QuickFieldsConverter routine = family->half_fields[build];
    if (routine != nullptr) routine(dst, dst_pitch, pitches, planes, width, frame->height, value);
    return;
  }
  const QuickConverter *row = converter == CONVERTER_HALF          ? family->half
                              : converter == CONVERTER_FULL_INTERP ? family->full_interp
                                                                   : family->half_422;
  if (row[build] != nullptr) row[build](dst, dst_pitch, pitches, planes, width, frame->height);
}

// A frame that lacks one of the planes its format writes gets nothing written, in no plane.
bool planes_present(const OutputFrame *frame, int planes) {
  for (int i = 0; i < planes; ++i)
    if (frame->plane[i] == nullptr) return false;
  return true;
}

// A word of the frame record, read by bytes: an "EXTP" record is the host's own, at any address.
template <class T>
T frame_word(const OutputFrame *frame, size_t offset) {
  T word;
  memcpy(&word, reinterpret_cast<const uint8_t *>(frame) + offset, sizeof word);
  return word;
}

// The host's routine gets its own frame record back (the record is the host's; only this library's
// view of it is read-only), the planes and pitches as received and the feature word's value.
int32_t call_extp(const OutputFrame *frame, const SourcePlanes *planes, const SourcePitches *pitches,
                  int32_t chroma_format, int32_t mode, const uint32_t *cpu_features) {
  const void *cell = frame_word<const void *>(frame, offsetof(OutputFrame, extp_cell));
  if (cell == nullptr) return 0;
  ExtpCallback callback;
  memcpy(&callback, cell, sizeof callback);
  if (callback == nullptr) return 0;
  return callback(const_cast<OutputFrame *>(frame), planes, pitches, chroma_format, mode, *cpu_features);
}

}  // namespace

// The plain build is MMX only; the 3DNow! build adds PREFETCH, PAVGUSB and FEMMS; the extended-MMX
// build PREFETCHNTA, PAVGB, MOVNTQ and SFENCE, which the MMX extensions and the 3DNow! extensions
// both carry (the choice installs it on either).
const KernelForm<QuickBuild> QUICK_BUILD_FORMS[QUICK_BUILD_COUNT] = {
    {"plain", QUICK_BUILD_PLAIN, QUICK_PLAIN_BITS, {1, 0, 0}},
    {"3dnow", QUICK_BUILD_3DNOW, QUICK_3DNOW_BITS, {2, CPU_3DNOW, 0}},
    {"mmxext", QUICK_BUILD_MMXEXT, QUICK_MMXEXT_BITS, {3, 0, BYTE_AVERAGE_BITS}, QUICK_MMXEXT_ALTERNATIVE_BITS},
};

// Compared as whole words, so case matters ("YuYv" is not "YUYV", "i420" is unknown). FOURCCs that
// share a row of converters share a family.
const QuickFormat QUICK_FORMATS[QUICK_FORMAT_COUNT] = {
    {ZELNAR_FOURCC('I', '4', '2', '0'), QUICK_OUTPUT_PLANAR_CB_FIRST, nullptr},
    {ZELNAR_FOURCC('Y', 'V', '1', '2'), QUICK_OUTPUT_PLANAR_CR_FIRST, nullptr},
    {ZELNAR_FOURCC('E', 'X', 'T', 'P'), QUICK_OUTPUT_CALLBACK, nullptr},
    {ZELNAR_FOURCC('V', 'U', 'Y', 'A'), QUICK_OUTPUT_CONVERTER, &QUICK_VUYA_FAMILY},
    {ZELNAR_FOURCC('Y', 'U', 'Y', '2'), QUICK_OUTPUT_CONVERTER, &QUICK_YUY2_FAMILY},
    {ZELNAR_FOURCC('Y', 'U', 'Y', 'V'), QUICK_OUTPUT_CONVERTER, &QUICK_YUY2_FAMILY},  // the "YUY2" family
    {ZELNAR_FOURCC('Y', 'u', 'Y', 'v'), QUICK_OUTPUT_CONVERTER, &QUICK_YUYV_LC_FAMILY},
    {ZELNAR_FOURCC('U', 'Y', 'V', 'Y'), QUICK_OUTPUT_CONVERTER, &QUICK_UYVY_FAMILY},
    {ZELNAR_FOURCC('R', '3', '2', 'C'), QUICK_OUTPUT_CONVERTER, &QUICK_R32C_FAMILY},
    {ZELNAR_FOURCC('B', 'G', 'R', '4'), QUICK_OUTPUT_CONVERTER, &QUICK_BGRA_FAMILY},
    {ZELNAR_FOURCC('B', 'G', 'R', 'A'), QUICK_OUTPUT_CONVERTER, &QUICK_BGRA_FAMILY},  // the "BGR4" family
    {ZELNAR_FOURCC('B', 'G', 'R', '3'), QUICK_OUTPUT_CONVERTER, &QUICK_BGR3_FAMILY},
    {ZELNAR_FOURCC('R', '5', '6', '5'), QUICK_OUTPUT_CONVERTER, &QUICK_R565_FAMILY},
    {ZELNAR_FOURCC('R', '5', '5', '5'), QUICK_OUTPUT_CONVERTER, &QUICK_R555_FAMILY},
};

int32_t quick_dispatch(const QuickFormat *formats, int32_t format_count, const OutputFrame *frame,
                       const SourcePlanes *planes, const SourcePitches *pitches, int32_t chroma_format, int32_t mode,
                       uint32_t value, const uint32_t *cpu_features) {
  const uint32_t fourcc = frame_word<uint32_t>(frame, offsetof(OutputFrame, fourcc));
  const QuickFormat *format = nullptr;
  for (int32_t i = 0; i < format_count; ++i) {
    if (formats[i].fourcc == fourcc) {
      format = &formats[i];
      break;
    }
  }
  if (format == nullptr) return 0;  // not a quick-path format: nothing written

  switch (format->kind) {
    case QUICK_OUTPUT_PLANAR_CB_FIRST:
    case QUICK_OUTPUT_PLANAR_CR_FIRST:
      if (!planes_present(frame, 3)) return 0;
      quick_planar_output(frame, planes, pitches, chroma_format, mode, format->kind == QUICK_OUTPUT_PLANAR_CB_FIRST);
      return 0;
    case QUICK_OUTPUT_CALLBACK:
      return call_extp(frame, planes, pitches, chroma_format, mode, cpu_features);
    case QUICK_OUTPUT_CONVERTER:
      if (!planes_present(frame, 1)) return 0;
      run_converter(format->family, frame, planes, pitches, chroma_format, mode, value, cpu_features);
      return 0;
  }
  return 0;
}

int32_t quick_convert_frame(const OutputFrame *frame, const SourcePlanes *planes, const SourcePitches *pitches,
                            int32_t chroma_format, int32_t mode, uint32_t value, const uint32_t *cpu_features) {
  return quick_dispatch(QUICK_FORMATS, QUICK_FORMAT_COUNT, frame, planes, pitches, chroma_format, mode, value,
                        cpu_features);
}

bool quick_path_serves(uint32_t fourcc, uint32_t cpu_features) {
  return (cpu_features & CPU_MMX) != 0 || fourcc == ZELNAR_FOURCC('E', 'X', 'T', 'P');
}

}  // namespace zelnar
