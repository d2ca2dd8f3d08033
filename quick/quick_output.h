// The quick frame output: writes the current picture into the host's frame on the calling thread,
// chosen by the frame's FOURCC, the picture's chroma format, the QuickMode and the processor build.
//
// What it assumes of its caller: the processor has MMX, unless the FOURCC is "EXTP"
// (quick_path_serves); the frame fits the source area that its FOURCC and mode read (the
// hand-out clips the host's frame to the picture first). Nothing of the frame is checked here, except
// that a converter never gets a width beyond what its fixed buffers hold (a wider frame is clipped to
// that width; a negative width calls no converter) and that the planes it writes are not null.
#ifndef ZELNAR_QUICK_QUICK_OUTPUT_H
#define ZELNAR_QUICK_QUICK_OUTPUT_H

#include <stdint.h>

#include "kernels/kernel_form.h"
#include "zelnar.h"  // OutputFrame, SourcePlanes, SourcePitches, QuickMode, ExtpCallback

namespace zelnar {

// Writes the picture (planes, pitches) into `frame`. An "EXTP" frame is the host's own record, which
// may lie at any address (it is read by bytes) and goes to the host's callback as it is; every other
// frame is an aligned record. For "EXTP" returns the host callback's result;
// for every other FOURCC the result means nothing (0). A FOURCC it does not know writes nothing, and
// so does a frame with a null plane among those its format writes (plane 0 of a packed or RGB
// format, any of the three of "I420" and "YV12").
int32_t quick_convert_frame(const OutputFrame *frame, const SourcePlanes *planes, const SourcePitches *pitches,
                            int32_t chroma_format, int32_t mode, uint32_t value, const uint32_t *cpu_features);

// True when the quick path can write a frame of this FOURCC on a processor with this feature word:
// "EXTP" runs no code of its own (the host's routine gets the picture) and serves every processor;
// every other FOURCC needs MMX, the floor of the plain build of the converters and of the planar
// row routines (the 3DNow! and extended-MMX builds are chosen only by their own bits). The front end
// writes nothing for a quick request that the path cannot serve.
bool quick_path_serves(uint32_t fourcc, uint32_t cpu_features);

// ---- The converters and the FOURCC list ----------------------------------------------------------

// Every converter writes plane 0 of the frame only: dst is its row 0, dst_pitch its pitch, width and
// height the frame's. The QUICK_HALF_FIELDS converters also receive the get-frame value.
using QuickConverter = void (*)(uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches,
                                const SourcePlanes *planes, int32_t width, int32_t height);
using QuickFieldsConverter = void (*)(uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches,
                                      const SourcePlanes *planes, int32_t width, int32_t height, uint32_t value);

// The processor builds of one converter, all writing the same bytes.
enum QuickBuild { QUICK_BUILD_PLAIN = 0, QUICK_BUILD_3DNOW = 1, QUICK_BUILD_MMXEXT = 2, QUICK_BUILD_COUNT = 3 };

// The CPU_* bits each build runs on: the plain build MMX, the 3DNow! build MMX and 3DNow!, the
// extended-MMX build MMX and the MMX extensions, or MMX and the 3DNow! extensions, which carry the
// same instructions.
constexpr uint32_t QUICK_PLAIN_BITS = CPU_MMX;
constexpr uint32_t QUICK_3DNOW_BITS = CPU_MMX | CPU_3DNOW;
constexpr uint32_t QUICK_MMXEXT_BITS = CPU_MMX | CPU_MMX_EXT;
constexpr uint32_t QUICK_MMXEXT_ALTERNATIVE_BITS = CPU_MMX | CPU_3DNOW_EXT;

// The builds by name, in QuickBuild order, with the bits each runs on and when it is chosen: the
// extended-MMX build on either bit of BYTE_AVERAGE_BITS, otherwise the 3DNow! build on CPU_3DNOW,
// otherwise the plain one. The choice is made anew on every call.
extern const KernelForm<QuickBuild> QUICK_BUILD_FORMS[QUICK_BUILD_COUNT];

// The converters of one output format: one per converter mode and build. half_422 writes a half-size
// picture from a 4:2:2 source, whatever the mode.
struct QuickConverterFamily {
  QuickConverter half[QUICK_BUILD_COUNT];
  QuickFieldsConverter half_fields[QUICK_BUILD_COUNT];
  QuickConverter full_interp[QUICK_BUILD_COUNT];
  QuickConverter half_422[QUICK_BUILD_COUNT];
};

enum QuickOutputKind {
  QUICK_OUTPUT_PLANAR_CB_FIRST,  // "I420": planes Y, Cb, Cr
  QUICK_OUTPUT_PLANAR_CR_FIRST,  // "YV12": planes Y, Cr, Cb
  QUICK_OUTPUT_CALLBACK,         // "EXTP": the host's ExtpCallback
  QUICK_OUTPUT_CONVERTER,        // a packed-YUV or RGB converter family
};

// One FOURCC of the quick path. A converter FOURCC whose family is null (not built) writes nothing,
// as an unknown FOURCC does.
struct QuickFormat {
  uint32_t fourcc;
  QuickOutputKind kind;
  const QuickConverterFamily *family;
};

constexpr int QUICK_FORMAT_COUNT = 14;
extern const QuickFormat QUICK_FORMATS[QUICK_FORMAT_COUNT];

// quick_convert_frame over a given FOURCC list (the tests run it on lists of their own).
int32_t quick_dispatch(const QuickFormat *formats, int32_t format_count, const OutputFrame *frame,
                       const SourcePlanes *planes, const SourcePitches *pitches, int32_t chroma_format, int32_t mode,
                       uint32_t value, const uint32_t *cpu_features);

}  // namespace zelnar

#endif
