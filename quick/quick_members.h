// What every family of quick converters shares: the parameters of a member, the macros that declare
// the twelve members of a format (quick_<format>_<mode>_<build>, every mode in every build), the
// widest output row of each mode, and the record of a member in the tables that the tests and
// benchmarks iterate. The engine (quick/quick_engine.h) defines the members, quick/quick_members.cpp
// makes the dispatch families and table rows from the same format lists.
#ifndef ZELNAR_QUICK_QUICK_MEMBERS_H
#define ZELNAR_QUICK_QUICK_MEMBERS_H

#include <stdint.h>

#include "quick/quick_output.h"

namespace zelnar {

#define ZELNAR_QUICK_ROW_PARAMS                                                                             \
  uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches, const SourcePlanes *planes, int32_t width, \
      int32_t height

// The four converters of one format and build.
#define ZELNAR_QUICK_DECLARE_MEMBERS(format, build)                                   \
  void quick_##format##_half_##build(ZELNAR_QUICK_ROW_PARAMS);                        \
  void quick_##format##_half_fields_##build(ZELNAR_QUICK_ROW_PARAMS, uint32_t value); \
  void quick_##format##_full_interp_##build(ZELNAR_QUICK_ROW_PARAMS);                 \
  void quick_##format##_half_422_##build(ZELNAR_QUICK_ROW_PARAMS);

// The twelve members of a format, for a family's X(format token, FOURCC text) list.
#define ZELNAR_QUICK_DECLARE_FORMAT(format, text) \
  ZELNAR_QUICK_DECLARE_MEMBERS(format, plain)     \
  ZELNAR_QUICK_DECLARE_MEMBERS(format, 3dnow)     \
  ZELNAR_QUICK_DECLARE_MEMBERS(format, mmxext)

// Output widths the working buffers hold, by mode. The converters write no more pixels of a row than
// these, whatever width they are given, and nothing for a negative width.
constexpr int32_t QUICK_HALF_MAX_WIDTH = 970;          // half and half_fields
constexpr int32_t QUICK_FULL_INTERP_MAX_WIDTH = 1941;  // full_interp
constexpr int32_t QUICK_HALF422_MAX_WIDTH = 976;       // half_422

enum QuickMember { QUICK_MEMBER_HALF, QUICK_MEMBER_HALF_FIELDS, QUICK_MEMBER_FULL_INTERP, QUICK_MEMBER_HALF_422 };

// One member of a family's table (every quick converter converts from the YUV planes): its exact
// name, format token, mode, build, bytes per pixel, routine (fields_routine for half_fields, routine
// otherwise) and the CPU_* bits it needs to run, those of its build (quick/quick_output.h): all of
// cpu_bits, or all of alternative_cpu_bits when that is not 0 (see KernelForm).
struct QuickMemberRecord {
  const char *name;
  const char *format;
  QuickMember member;
  QuickBuild build;
  int32_t bytes_per_pixel;
  QuickConverter routine;
  QuickFieldsConverter fields_routine;
  uint32_t cpu_bits;
  uint32_t alternative_cpu_bits;
};

}  // namespace zelnar

#endif
