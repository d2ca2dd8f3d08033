// idct_8x8_mmx: the defining integer arithmetic. Rows with PMADDWD on tables of 16-bit matrix
// entries; columns four at a time with saturating additions and high-half products.
#include "kernels/idct.h"
#include "kernels/idct_mmx_body.h"

namespace zelnar {

void idct_8x8_mmx(CoefficientBlock *blk) {
  idct_mmx::rows_in_pairs(blk, [](int16_t *row, int group) { idct_mmx::row_plain(row, idct_mmx::plain_table(group)); });
  idct_mmx::columns4_saturating(blk->value);
  idct_mmx::columns4_saturating(blk->value + 4);
}

}  // namespace zelnar
