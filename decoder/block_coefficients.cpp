#include "decoder/block_coefficients.h"

namespace zelnar {

void build_scan_weights(ScanWeight *out, const uint8_t *scan, const uint16_t *W, int32_t scale) {
  for (int i = 0; i < 64; ++i) {
    out[i].pos = scan[i];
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

DctFirstTable::DctFirstTable() {
  for (int i = 4; i < 256; ++i) entry[i - 4] = i >= 64 ? DCT_ZERO_4.entry[(i >> 4) - 4] : DCT_ZERO_8.entry[i - 4];
}
const DctFirstTable DCT_ZERO_FIRST;

int32_t saturated_magnitude(int32_t negative) { return 2047 - negative; }

}  // namespace block_coefficients

}  // namespace zelnar
