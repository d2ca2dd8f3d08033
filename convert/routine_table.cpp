// The ConvertRoutineTable and the names of its cells, both filled from the cell list of
// convert/drivers.h.
#include "convert/drivers.h"

namespace zelnar {

namespace {

// One expansion of the cell list fills both arrays under the same four indices, so a name cannot
// drift from its routine.
struct TableBuild {
  ConvertRoutineTableType table;
  const char *names[CONV_LEVEL_COUNT][CONV_SOURCE_COUNT][CONV_FORMAT_COUNT][CONV_VARIANT_COUNT];
};

#define ZELNAR_CELL(L, S, D, V, name) \
  t.table.cell[L][S][D][V] = name;    \
  t.names[L][S][D][V] = #name;

constexpr TableBuild build_table() {
  // The empty braces zero everything first, so a combination that the cell list leaves out keeps a
  // null name.
  TableBuild t{};
  ZELNAR_CONVERT_CELLS(ZELNAR_CELL)
  return t;
}

constexpr TableBuild BUILD = build_table();

}  // namespace

constexpr ConvertRoutineTableType ConvertRoutineTable = BUILD.table;

// Returns null for an index out of range, and also for a valid combination that has no cell.
const char *conv_driver_name(int32_t level, int32_t source, int32_t destination, int32_t variant) {
  if (level < 0 || level >= CONV_LEVEL_COUNT || source < 0 || source >= CONV_SOURCE_COUNT || destination < 0 ||
      destination >= CONV_FORMAT_COUNT || variant < 0 || variant >= CONV_VARIANT_COUNT)
    return nullptr;
  return BUILD.names[level][source][destination][variant];
}

}  // namespace zelnar
