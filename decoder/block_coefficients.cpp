/*
 * Fills the tables that the coefficient loop reads. The scan weights pair each position with its
 * dequantising factor and are multiplied again from the unscaled set for each quantiser scale. The
 * code tables are built during static initialisation, short codes with their sign folded in, long
 * codes by leading zeros.
 */
#include "decoder/block_coefficients.h"

namespace zelnar {

void build_scan_weights(ScanWeight *out, const uint8_t *scan, const uint16_t *W, int32_t scale, const uint8_t *order) {
  for (int i = 0; i < 64; ++i) {
    // Only the stored position is permuted; W is still indexed by raster position.
    out[i].pos = order ? order[scan[i]] : scan[i];
    out[i].weight = static_cast<uint16_t>(W[scan[i]] * scale);
  }
}

void scale_scan_weights(ScanWeight *out, const ScanWeight *in, int32_t count, int32_t q) {
  for (int32_t i = 0; i < count; ++i) {
    out[i] = in[i];
    out[i].weight = static_cast<uint16_t>(in[i].weight * q);
  }
}

namespace block_coefficients {

namespace {

// The code of up to 8 bits that begins the 8-bit window j (4..255) of table zero or one.
const DctCode &short_code(int table, int j) {
  if (table == DCT_TABLE_ONE) return DCT_ONE_8.entry[j - 4];
  // Windows 64 to 255 need just their top 4 bits: 64 gives entry 0, 255 entry 11.
  return j >= 64 ? DCT_ZERO_4.entry[(j >> 4) - 4] : DCT_ZERO_8.entry[j - 4];
}

}  // namespace

DctSignedTable::DctSignedTable(int table) {
  for (int i = 8; i < 512; ++i) {
    const DctCode &c = short_code(table, i >> 1);
    DctSignedCode &e = entry[i - 8];
    e.run_plus_one = c.run_plus_one;
    e.level = c.level;
    if (c.run_plus_one < DCT_RUN_END_OF_BLOCK) {
      // The sign is the bit right after the code.
      e.taken = static_cast<uint8_t>(c.length + 1);
      // In the 9-bit index a 3-bit code leaves its sign at bit 5; a set bit gives -1.
      e.negative = static_cast<int8_t>(-((i >> (8 - c.length)) & 1));
    } else {
      e.taken = c.length;
      e.negative = 0;
    }
  }
}
DctLongTable::DctLongTable(int table) {
  const DctCode *ten = table == DCT_TABLE_ONE ? DCT_ONE_10.entry : DCT_ZERO_10.entry;
  const DctCode *longer[5] = {DCT_LONG_12.entry, DCT_LONG_13.entry, DCT_LONG_14.entry, DCT_LONG_15.entry,
                              DCT_LONG_16.entry};
  for (int t = 0; t < 16; ++t) {
    // The lowest of the 4 index bits lies past a 10-bit code, so t = 6 and 7 share ten[3].
    entry[t] = ten[t >> 1];
    for (int k = 0; k < 5; ++k) entry[16 * (k + 1) + t] = longer[k][t];
  }
}
const DctLongTable DCT_ZERO_LONG(DCT_TABLE_ZERO);
const DctLongTable DCT_ONE_LONG(DCT_TABLE_ONE);

const DctSignedTable DCT_ZERO_SIGNED(DCT_TABLE_ZERO);
const DctSignedTable DCT_ONE_SIGNED(DCT_TABLE_ONE);

int32_t saturated_magnitude(int32_t negative) { return 2047 - negative; }

}  // namespace block_coefficients

}  // namespace zelnar
