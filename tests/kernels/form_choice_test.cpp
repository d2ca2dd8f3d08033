// The processor choice of every family the product chooses from: choose_form over each form table
// gives, for every feature word, the form the product has always installed, and the product (the
// slice decoder classes, the post-filter table, the quick converters' build) installs what the
// tables choose. The table of picks below covers every combination of the seven bits that any
// choice reads; each row is checked alone and with every other bit of the word set as well.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>

#include "decoder/mpeg1_slice_decoder.h"
#include "decoder/mpeg2_slice_decoder.h"
#include "decoder/post_filter.h"
#include "decoder/video_decoder.h"
#include "kernels/block_routines.h"
#include "kernels/idct.h"
#include "kernels/idct_store.h"
#include "kernels/kernel_form.h"
#include "kernels/motion_compensation.h"
#include "kernels/post_filter_primitives.h"
#include "quick/quick_output.h"
#include "zelnar.h"

namespace zelnar {
namespace {

// Short names keep the rows of PICKS readable. Each row is an OR of these seven bits, and 2^7
// combinations make its 128 rows.
constexpr uint32_t MMX = CPU_MMX, CMOV = CPU_CMOV, K3D = CPU_3DNOW, K3DX = CPU_3DNOW_EXT, EXT = CPU_MMX_EXT,
                   SSE = CPU_SSE, SSE2 = CPU_SSE2;
// row_word switches on the bits outside this mask in its second variant. A choice that comes to
// read another bit needs that bit here and a table of twice the rows.
constexpr uint32_t READ_BITS = MMX | CMOV | K3D | K3DX | EXT | SSE | SSE2;

// One slot's pick: an index into the slot's form table.
enum Slot { CLEAR, IDCT, PUT, ADD, MC, PAIR, POST, QUICK, SLOT_COUNT };
// Indexed by Slot, so the order must follow the enum.
const char *const SLOT_NAMES[SLOT_COUNT] = {"clear_block",
                                            "idct_8x8",
                                            "put_block_8x8",
                                            "add_block_8x8",
                                            "McRoutineSet",
                                            "put_block_4x8_pair (MPEG-2 half width)",
                                            "post-filter primitives",
                                            "quick build"};

// One row: a feature word and, for each Slot, the position of the expected form in that slot's
// table. The row for K3D, {0, 3, 1, 1, 1, 0, 0, 1}, expects entry 3 of IDCT8X8_FORMS and entry 1
// of QUICK_BUILD_FORMS. Inserting or reordering a form in a table shifts what these numbers mean,
// and the rows have to be renumbered with it.
struct Picks {
  uint32_t features;
  int form[SLOT_COUNT];
};

// clear: CLEAR_BLOCK_FORMS, idct: IDCT8X8_FORMS, put and add: PUT_BLOCK8X8_FORMS and ADD_BLOCK8X8_FORMS,
// mc: MC_SET_FORMS, pair: PUT_BLOCK4X8_PAIR_FORMS, post: the forms of all eight primitives (0 plain,
// 1 SIMD), quick: QUICK_BUILD_FORMS.
const Picks PICKS[128] = {
    // features                    clear idct put add mc pair post quick
    {0, {0, 1, 1, 1, 1, 0, 0, 0}},
    {MMX, {0, 1, 1, 1, 1, 0, 0, 0}},
    {CMOV, {0, 1, 1, 1, 1, 0, 0, 0}},
    {MMX | CMOV, {0, 1, 1, 1, 1, 0, 0, 0}},
    {K3D, {0, 3, 1, 1, 1, 0, 0, 1}},
    {MMX | K3D, {0, 3, 1, 1, 1, 0, 0, 1}},
    {CMOV | K3D, {0, 3, 1, 1, 1, 0, 0, 1}},
    {MMX | CMOV | K3D, {0, 3, 1, 1, 1, 0, 0, 1}},
    {K3DX, {0, 1, 1, 1, 1, 0, 0, 2}},
    {MMX | K3DX, {0, 1, 1, 1, 1, 0, 0, 2}},
    {CMOV | K3DX, {0, 1, 1, 1, 1, 0, 0, 2}},
    {MMX | CMOV | K3DX, {0, 1, 1, 1, 1, 0, 1, 2}},
    {K3D | K3DX, {0, 3, 1, 1, 4, 0, 0, 2}},
    {MMX | K3D | K3DX, {0, 3, 1, 1, 4, 0, 0, 2}},
    {CMOV | K3D | K3DX, {0, 3, 1, 1, 4, 0, 0, 2}},
    {MMX | CMOV | K3D | K3DX, {0, 3, 1, 1, 4, 0, 1, 2}},
    {EXT, {0, 2, 1, 1, 1, 0, 0, 2}},
    {MMX | EXT, {0, 2, 1, 1, 1, 0, 0, 2}},
    {CMOV | EXT, {0, 2, 1, 1, 1, 0, 0, 2}},
    {MMX | CMOV | EXT, {0, 2, 1, 1, 1, 0, 1, 2}},
    {K3D | EXT, {0, 3, 1, 1, 4, 0, 0, 2}},
    {MMX | K3D | EXT, {0, 3, 1, 1, 4, 0, 0, 2}},
    {CMOV | K3D | EXT, {0, 3, 1, 1, 4, 0, 0, 2}},
    {MMX | CMOV | K3D | EXT, {0, 3, 1, 1, 4, 0, 1, 2}},
    {K3DX | EXT, {0, 2, 1, 1, 1, 0, 0, 2}},
    {MMX | K3DX | EXT, {0, 2, 1, 1, 1, 0, 0, 2}},
    {CMOV | K3DX | EXT, {0, 2, 1, 1, 1, 0, 0, 2}},
    {MMX | CMOV | K3DX | EXT, {0, 2, 1, 1, 1, 0, 1, 2}},
    {K3D | K3DX | EXT, {0, 3, 1, 1, 4, 0, 0, 2}},
    {MMX | K3D | K3DX | EXT, {0, 3, 1, 1, 4, 0, 0, 2}},
    {CMOV | K3D | K3DX | EXT, {0, 3, 1, 1, 4, 0, 0, 2}},
    {MMX | CMOV | K3D | K3DX | EXT, {0, 3, 1, 1, 4, 0, 1, 2}},
    {SSE, {0, 1, 1, 1, 1, 0, 0, 0}},
    {MMX | SSE, {0, 1, 1, 1, 1, 0, 0, 0}},
    {CMOV | SSE, {0, 1, 1, 1, 1, 0, 0, 0}},
    {MMX | CMOV | SSE, {0, 1, 1, 1, 1, 0, 0, 0}},
    {K3D | SSE, {0, 3, 1, 1, 1, 0, 0, 1}},
    {MMX | K3D | SSE, {0, 3, 1, 1, 1, 0, 0, 1}},
    {CMOV | K3D | SSE, {0, 3, 1, 1, 1, 0, 0, 1}},
    {MMX | CMOV | K3D | SSE, {0, 3, 1, 1, 1, 0, 0, 1}},
    {K3DX | SSE, {0, 1, 1, 1, 1, 0, 0, 2}},
    {MMX | K3DX | SSE, {0, 1, 1, 1, 1, 0, 0, 2}},
    {CMOV | K3DX | SSE, {0, 1, 1, 1, 1, 0, 0, 2}},
    {MMX | CMOV | K3DX | SSE, {0, 1, 1, 1, 1, 0, 1, 2}},
    {K3D | K3DX | SSE, {0, 3, 1, 1, 4, 0, 0, 2}},
    {MMX | K3D | K3DX | SSE, {0, 3, 1, 1, 4, 0, 0, 2}},
    {CMOV | K3D | K3DX | SSE, {0, 3, 1, 1, 4, 0, 0, 2}},
    {MMX | CMOV | K3D | K3DX | SSE, {0, 3, 1, 1, 4, 0, 1, 2}},
    {EXT | SSE, {1, 2, 1, 1, 2, 0, 0, 2}},
    {MMX | EXT | SSE, {1, 2, 1, 1, 2, 0, 0, 2}},
    {CMOV | EXT | SSE, {1, 2, 1, 1, 2, 0, 0, 2}},
    {MMX | CMOV | EXT | SSE, {1, 2, 1, 1, 2, 0, 1, 2}},
    {K3D | EXT | SSE, {1, 3, 1, 1, 4, 0, 0, 2}},
    {MMX | K3D | EXT | SSE, {1, 3, 1, 1, 4, 0, 0, 2}},
    {CMOV | K3D | EXT | SSE, {1, 3, 1, 1, 4, 0, 0, 2}},
    {MMX | CMOV | K3D | EXT | SSE, {1, 3, 1, 1, 4, 0, 1, 2}},
    {K3DX | EXT | SSE, {1, 2, 1, 1, 2, 0, 0, 2}},
    {MMX | K3DX | EXT | SSE, {1, 2, 1, 1, 2, 0, 0, 2}},
    {CMOV | K3DX | EXT | SSE, {1, 2, 1, 1, 2, 0, 0, 2}},
    {MMX | CMOV | K3DX | EXT | SSE, {1, 2, 1, 1, 2, 0, 1, 2}},
    {K3D | K3DX | EXT | SSE, {1, 3, 1, 1, 4, 0, 0, 2}},
    {MMX | K3D | K3DX | EXT | SSE, {1, 3, 1, 1, 4, 0, 0, 2}},
    {CMOV | K3D | K3DX | EXT | SSE, {1, 3, 1, 1, 4, 0, 0, 2}},
    {MMX | CMOV | K3D | K3DX | EXT | SSE, {1, 3, 1, 1, 4, 0, 1, 2}},
    {SSE2, {2, 4, 2, 2, 3, 1, 0, 0}},
    {MMX | SSE2, {2, 4, 2, 2, 3, 1, 0, 0}},
    {CMOV | SSE2, {2, 4, 2, 2, 3, 1, 0, 0}},
    {MMX | CMOV | SSE2, {2, 4, 2, 2, 3, 1, 0, 0}},
    {K3D | SSE2, {2, 4, 2, 2, 3, 1, 0, 1}},
    {MMX | K3D | SSE2, {2, 4, 2, 2, 3, 1, 0, 1}},
    {CMOV | K3D | SSE2, {2, 4, 2, 2, 3, 1, 0, 1}},
    {MMX | CMOV | K3D | SSE2, {2, 4, 2, 2, 3, 1, 0, 1}},
    {K3DX | SSE2, {2, 4, 2, 2, 3, 1, 0, 2}},
    {MMX | K3DX | SSE2, {2, 4, 2, 2, 3, 1, 0, 2}},
    {CMOV | K3DX | SSE2, {2, 4, 2, 2, 3, 1, 0, 2}},
    {MMX | CMOV | K3DX | SSE2, {2, 4, 2, 2, 3, 1, 1, 2}},
    {K3D | K3DX | SSE2, {2, 4, 2, 2, 3, 1, 0, 2}},
    {MMX | K3D | K3DX | SSE2, {2, 4, 2, 2, 3, 1, 0, 2}},
    {CMOV | K3D | K3DX | SSE2, {2, 4, 2, 2, 3, 1, 0, 2}},
    {MMX | CMOV | K3D | K3DX | SSE2, {2, 4, 2, 2, 3, 1, 1, 2}},
    {EXT | SSE2, {2, 4, 2, 2, 3, 1, 0, 2}},
    {MMX | EXT | SSE2, {2, 4, 2, 2, 3, 1, 0, 2}},
    {CMOV | EXT | SSE2, {2, 4, 2, 2, 3, 1, 0, 2}},
    {MMX | CMOV | EXT | SSE2, {2, 4, 2, 2, 3, 1, 1, 2}},
    {K3D | EXT | SSE2, {2, 4, 2, 2, 3, 1, 0, 2}},
    {MMX | K3D | EXT | SSE2, {2, 4, 2, 2, 3, 1, 0, 2}},
    {CMOV | K3D | EXT | SSE2, {2, 4, 2, 2, 3, 1, 0, 2}},
    {MMX | CMOV | K3D | EXT | SSE2, {2, 4, 2, 2, 3, 1, 1, 2}},
    {K3DX | EXT | SSE2, {2, 4, 2, 2, 3, 1, 0, 2}},
    {MMX | K3DX | EXT | SSE2, {2, 4, 2, 2, 3, 1, 0, 2}},
    {CMOV | K3DX | EXT | SSE2, {2, 4, 2, 2, 3, 1, 0, 2}},
    {MMX | CMOV | K3DX | EXT | SSE2, {2, 4, 2, 2, 3, 1, 1, 2}},
    {K3D | K3DX | EXT | SSE2, {2, 4, 2, 2, 3, 1, 0, 2}},
    {MMX | K3D | K3DX | EXT | SSE2, {2, 4, 2, 2, 3, 1, 0, 2}},
    {CMOV | K3D | K3DX | EXT | SSE2, {2, 4, 2, 2, 3, 1, 0, 2}},
    {MMX | CMOV | K3D | K3DX | EXT | SSE2, {2, 4, 2, 2, 3, 1, 1, 2}},
    {SSE | SSE2, {2, 4, 2, 2, 3, 1, 0, 0}},
    {MMX | SSE | SSE2, {2, 4, 2, 2, 3, 1, 0, 0}},
    {CMOV | SSE | SSE2, {2, 4, 2, 2, 3, 1, 0, 0}},
    {MMX | CMOV | SSE | SSE2, {2, 4, 2, 2, 3, 1, 0, 0}},
    {K3D | SSE | SSE2, {2, 4, 2, 2, 3, 1, 0, 1}},
    {MMX | K3D | SSE | SSE2, {2, 4, 2, 2, 3, 1, 0, 1}},
    {CMOV | K3D | SSE | SSE2, {2, 4, 2, 2, 3, 1, 0, 1}},
    {MMX | CMOV | K3D | SSE | SSE2, {2, 4, 2, 2, 3, 1, 0, 1}},
    {K3DX | SSE | SSE2, {2, 4, 2, 2, 3, 1, 0, 2}},
    {MMX | K3DX | SSE | SSE2, {2, 4, 2, 2, 3, 1, 0, 2}},
    {CMOV | K3DX | SSE | SSE2, {2, 4, 2, 2, 3, 1, 0, 2}},
    {MMX | CMOV | K3DX | SSE | SSE2, {2, 4, 2, 2, 3, 1, 1, 2}},
    {K3D | K3DX | SSE | SSE2, {2, 4, 2, 2, 3, 1, 0, 2}},
    {MMX | K3D | K3DX | SSE | SSE2, {2, 4, 2, 2, 3, 1, 0, 2}},
    {CMOV | K3D | K3DX | SSE | SSE2, {2, 4, 2, 2, 3, 1, 0, 2}},
    {MMX | CMOV | K3D | K3DX | SSE | SSE2, {2, 4, 2, 2, 3, 1, 1, 2}},
    {EXT | SSE | SSE2, {2, 4, 2, 2, 3, 1, 0, 2}},
    {MMX | EXT | SSE | SSE2, {2, 4, 2, 2, 3, 1, 0, 2}},
    {CMOV | EXT | SSE | SSE2, {2, 4, 2, 2, 3, 1, 0, 2}},
    {MMX | CMOV | EXT | SSE | SSE2, {2, 4, 2, 2, 3, 1, 1, 2}},
    {K3D | EXT | SSE | SSE2, {2, 4, 2, 2, 3, 1, 0, 2}},
    {MMX | K3D | EXT | SSE | SSE2, {2, 4, 2, 2, 3, 1, 0, 2}},
    {CMOV | K3D | EXT | SSE | SSE2, {2, 4, 2, 2, 3, 1, 0, 2}},
    {MMX | CMOV | K3D | EXT | SSE | SSE2, {2, 4, 2, 2, 3, 1, 1, 2}},
    {K3DX | EXT | SSE | SSE2, {2, 4, 2, 2, 3, 1, 0, 2}},
    {MMX | K3DX | EXT | SSE | SSE2, {2, 4, 2, 2, 3, 1, 0, 2}},
    {CMOV | K3DX | EXT | SSE | SSE2, {2, 4, 2, 2, 3, 1, 0, 2}},
    {MMX | CMOV | K3DX | EXT | SSE | SSE2, {2, 4, 2, 2, 3, 1, 1, 2}},
    {K3D | K3DX | EXT | SSE | SSE2, {2, 4, 2, 2, 3, 1, 0, 2}},
    {MMX | K3D | K3DX | EXT | SSE | SSE2, {2, 4, 2, 2, 3, 1, 0, 2}},
    {CMOV | K3D | K3DX | EXT | SSE | SSE2, {2, 4, 2, 2, 3, 1, 0, 2}},
    {MMX | CMOV | K3D | K3DX | EXT | SSE | SSE2, {2, 4, 2, 2, 3, 1, 1, 2}},
};

// Asks choose_form and turns the pointer it returns into a position in the table, or -1 when no
// form fits. Taking the table as an array reference lets the pointer difference count from its
// first entry.
template <class Form, size_t Count>
int chosen_index(const Form (&forms)[Count], uint32_t features) {
  const Form *form = choose_form(forms, features);
  return form == nullptr ? -1 : static_cast<int>(form - forms);
}

// The reverse lookup, for a routine pointer the product has already installed: finds the table
// entry that holds it. A routine held by two entries gives the lower index, and one found in no
// entry gives -1.
template <class Routine, size_t Count>
int index_of(const KernelForm<Routine> (&forms)[Count], Routine routine) {
  for (size_t i = 0; i < Count; ++i)
    if (forms[i].routine == routine) return static_cast<int>(i);
  return -1;
}

// Finds a set by its contents and not its address, so a copy of a set is recognised too. The
// position in MC_ROUTINE_SETS is later compared with a pick from MC_SET_FORMS, so both tables must
// keep the same order for the sets that can be picked.
int set_index(const McRoutineSet &set) {
  for (int s = 0; s < MC_SET_COUNT; ++s)
    if (memcmp(&MC_ROUTINE_SETS[s], &set, sizeof set) == 0) return s;
  return -1;
}

// The name of a pick, for the failure messages.
std::string form_name(Slot slot, int index) {
  // This comes before the switch because -1 would index in front of the table.
  if (index < 0) return "none";
  switch (slot) {
    case CLEAR:
      return CLEAR_BLOCK_FORMS[index].name;
    case IDCT:
      return IDCT8X8_FORMS[index].name;
    case PUT:
      return PUT_BLOCK8X8_FORMS[index].name;
    case ADD:
      return ADD_BLOCK8X8_FORMS[index].name;
    case MC:
      return MC_SET_FORMS[index].name;
    case PAIR:
      return PUT_BLOCK4X8_PAIR_FORMS[index].name;
    case POST:
      // One name stands for all eight primitives, since a valid POST pick means that they share an
      // index.
      return DERING_BLOCK_FORMS[index].name;
    default:
      return QUICK_BUILD_FORMS[index].name;
  }
}

// Compares form names instead of bare indices, so a failure reads as two names with the slot and
// the feature word in hexadecimal. An index of -1 arrives as "none" and so does not match a real
// form's name.
void expect_pick(Slot slot, int expected, int got, uint32_t features) {
  EXPECT_EQ(form_name(slot, got), form_name(slot, expected))
      << SLOT_NAMES[slot] << " for features 0x" << std::hex << features;
}

// The words of a row: its bits alone, and with every bit that no choice reads.
uint32_t row_word(const Picks &row, int variant) { return variant == 0 ? row.features : row.features | ~READ_BITS; }

// Every post-filter primitive takes the same form.
int post_filter_pick(uint32_t features) {
  const int form = chosen_index(DERING_BLOCK_FORMS, features);
  const int others[] = {chosen_index(POSTFILTER_FLAT_ROWS_FORMS, features),
                        chosen_index(POSTFILTER_FLAT_COLUMNS_FORMS, features),
                        chosen_index(DEBLOCK_DEFAULT_HORIZONTAL_EDGE_FORMS, features),
                        chosen_index(DEBLOCK_DC_VERTICAL_EDGE_FORMS, features),
                        chosen_index(DEBLOCK_DC_HORIZONTAL_EDGE_FORMS, features),
                        chosen_index(DEBLOCK_DC_ALLOWED_HORIZONTAL_EDGE_FORMS, features),
                        chosen_index(COPY_ROWS4_FORMS, features)};
  // One table out of step turns the whole pick into -1, so the POST comparison fails even when the
  // dering form itself is right.
  for (int other : others)
    if (other != form) return -1;
  return form;
}

// Checks the tables alone, with no decoder built: 128 rows in two variants make 256 feature words,
// and each goes through choose_form for every slot. The test calls none of the chosen routines, so
// it can try words that this processor does not have.
TEST(FormChoice, TablesChooseThePickOfEveryFeatureWord) {
  for (const Picks &row : PICKS) {
    for (int variant = 0; variant < 2; ++variant) {
      const uint32_t f = row_word(row, variant);
      // In the rows SSE2 gives 2, EXT together with SSE gives 1, and everything else 0.
      expect_pick(CLEAR, row.form[CLEAR], chosen_index(CLEAR_BLOCK_FORMS, f), f);
      // The rows put SSE2 first (4), then K3D (3), then EXT (2), and fall back to 1; K3D | EXT
      // therefore gives 3.
      expect_pick(IDCT, row.form[IDCT], chosen_index(IDCT8X8_FORMS, f), f);
      expect_pick(PUT, row.form[PUT], chosen_index(PUT_BLOCK8X8_FORMS, f), f);
      expect_pick(ADD, row.form[ADD], chosen_index(ADD_BLOCK8X8_FORMS, f), f);
      // The highest index is not the first choice here. SSE2 gives 3 whatever else is set; without
      // it, K3D with K3DX or EXT gives 4, then EXT with SSE gives 2, and the rest 1.
      expect_pick(MC, row.form[MC], chosen_index(MC_SET_FORMS, f), f);
      expect_pick(PAIR, row.form[PAIR], chosen_index(PUT_BLOCK4X8_PAIR_FORMS, f), f);
      // The rows expect 1 only where MMX and CMOV come with K3DX or EXT; SSE2 in place of those
      // last two is not enough.
      expect_pick(POST, row.form[POST], post_filter_pick(f), f);
      // K3DX or EXT gives build 2, K3D without either gives 1, and SSE and SSE2 play no part.
      expect_pick(QUICK, row.form[QUICK], chosen_index(QUICK_BUILD_FORMS, f), f);
      // The reconstruction forms chosen are those of the chosen transform and stores.
      const IdctStoreForm *put = choose_form(IDCT_PUT8X8_FORMS, f), *add = choose_form(IDCT_ADD8X8_FORMS, f);
      ASSERT_TRUE(put && add);
      // Looking up both parts by the row's indices ties the combined tables to the separate ones:
      // for K3D alone, the put form must pair entry 3 of IDCT8X8_FORMS with entry 1 of
      // PUT_BLOCK8X8_FORMS.
      EXPECT_EQ(put->transform, IDCT8X8_FORMS[row.form[IDCT]].routine) << put->name;
      EXPECT_EQ(put->store, PUT_BLOCK8X8_FORMS[row.form[PUT]].routine) << put->name;
      EXPECT_EQ(add->transform, IDCT8X8_FORMS[row.form[IDCT]].routine) << add->name;
      EXPECT_EQ(add->store, ADD_BLOCK8X8_FORMS[row.form[ADD]].routine) << add->name;
      // The single-form tables of the half-width classes have their floor on every processor.
      EXPECT_EQ(chosen_index(IDCT_HALF_WIDTH_FORMS, f), 0);
      EXPECT_EQ(chosen_index(PUT_BLOCK4X8_FORMS, f), 0);
      EXPECT_EQ(chosen_index(ADD_BLOCK4X8_FORMS, f), 0);
      EXPECT_EQ(chosen_index(ADD_BLOCK4X8_PAIR_FORMS, f), 0);
      EXPECT_EQ(chosen_index(IDCT_PUT4X8_FORMS, f), 0);
      EXPECT_EQ(chosen_index(IDCT_ADD4X8_FORMS, f), 0);
    }
  }
}

// The quick converters' build, as a spy family sees it through the dispatch.
int g_build = -1;
// Each instantiation is a separate function with the converter signature that only records its own
// number, so after a dispatch g_build tells which one ran.
template <int Build>
void build_spy(uint8_t *, int32_t, const SourcePitches *, const SourcePlanes *, int32_t, int32_t) {
  g_build = Build;
}
// The column is the build number. The filled rows repeat the same three spies, so the number
// recorded does not depend on which of them the dispatch reads.
const QuickConverterFamily BUILD_SPIES = {{build_spy<0>, build_spy<1>, build_spy<2>},
                                          {nullptr, nullptr, nullptr},
                                          {build_spy<0>, build_spy<1>, build_spy<2>},
                                          {build_spy<0>, build_spy<1>, build_spy<2>}};

// Runs one dispatch on a tiny YUY2 frame whose only format entry leads to the spies, and returns
// the number of the spy that was called, or -1 when none was.
int quick_build_used(uint32_t features) {
  uint8_t pixels[64] = {};
  OutputFrame frame;
  memset(&frame, 0, sizeof frame);
  frame.fourcc = ZELNAR_FOURCC('Y', 'U', 'Y', '2');
  frame.width = 8;
  frame.height = 2;
  // One buffer can serve as source and destination because the spies touch no pixels. At a pitch
  // of 32 the two output rows span its 64 bytes.
  frame.plane[0] = frame.plane[1] = frame.plane[2] = pixels;
  frame.pitch[0] = 32;
  const QuickFormat formats[1] = {{frame.fourcc, QUICK_OUTPUT_CONVERTER, &BUILD_SPIES}};
  const SourcePlanes planes = {pixels, pixels, pixels};
  const SourcePitches pitches = {32, 16, 16};
  // Reset before each dispatch, or a word that calls no converter would return the build of the
  // word before.
  g_build = -1;
  // The feature word goes in by address as the last argument; the build must follow it and not the
  // processor running the test.
  quick_dispatch(formats, 1, &frame, &planes, &pitches, 1, QUICK_HALF, 0, &features);
  return g_build;
}

// Does for the installed table what post_filter_pick does for the choice: it lets
// init_post_filter_routines fill a table and maps each pointer back to its position. The eight
// positions must agree, and a routine missing from its form table makes the result -1.
int post_filter_table_pick(uint32_t features) {
  PostFilterRoutines table;
  init_post_filter_routines(&table, features);
  const int form = index_of(DERING_BLOCK_FORMS, table.dering_block);
  const int others[] = {index_of(POSTFILTER_FLAT_ROWS_FORMS, table.postfilter_flat_rows),
                        index_of(POSTFILTER_FLAT_COLUMNS_FORMS, table.postfilter_flat_columns),
                        index_of(DEBLOCK_DEFAULT_HORIZONTAL_EDGE_FORMS, table.deblock_default_horizontal_edge),
                        index_of(DEBLOCK_DC_VERTICAL_EDGE_FORMS, table.deblock_dc_vertical_edge),
                        index_of(DEBLOCK_DC_HORIZONTAL_EDGE_FORMS, table.deblock_dc_horizontal_edge),
                        index_of(DEBLOCK_DC_ALLOWED_HORIZONTAL_EDGE_FORMS, table.deblock_dc_allowed_horizontal_edge),
                        index_of(COPY_ROWS4_FORMS, table.copy_rows4)};
  for (int other : others)
    if (other != form) return -1;
  return form;
}

// Repeats the picks on what the product installs: slice decoders are created for each word, and
// the pointers they hold are traced back to table positions. The test compares these routines and
// does not call them.
TEST(FormChoice, ProductInstallsThePickOfEveryFeatureWord) {
  VideoDecoder decoder(1, false);
  for (const Picks &row : PICKS) {
    for (int variant = 0; variant < 2; ++variant) {
      const uint32_t f = row_word(row, variant);
      // One VideoDecoder serves all 256 words, so its features must be replaced before the slice
      // decoders for this word are created.
      decoder.cpu_features = f;
      for (int32_t flags : {SLICE_DECODER_MPEG1, SLICE_DECODER_MPEG2}) {
        std::unique_ptr<SliceDecoder> s(create_slice_decoder(&decoder, nullptr, flags));
        ASSERT_TRUE(s);
        // static_cast checks nothing at run time; it relies on create_slice_decoder returning a
        // ReconSliceDecoder for both flags.
        const auto *r = static_cast<const ReconSliceDecoder *>(s.get());
        expect_pick(CLEAR, row.form[CLEAR], index_of(CLEAR_BLOCK_FORMS, r->clear_block), f);
        expect_pick(IDCT, row.form[IDCT], index_of(IDCT8X8_FORMS, r->idct_8x8), f);
        expect_pick(PUT, row.form[PUT], index_of(PUT_BLOCK8X8_FORMS, r->put_block_8x8), f);
        expect_pick(ADD, row.form[ADD], index_of(ADD_BLOCK8X8_FORMS, r->add_block_8x8), f);
        expect_pick(MC, row.form[MC], set_index(r->mc), f);
        // PICKS has no column for the combined routines, so they are compared with the choice from
        // their own tables; the test above ties that choice to the row.
        EXPECT_EQ(r->idct_put, choose_routine(IDCT_PUT8X8_FORMS, f));
        EXPECT_EQ(r->idct_add, choose_routine(IDCT_ADD8X8_FORMS, f));
      }
      std::unique_ptr<SliceDecoder> half1(
          create_slice_decoder(&decoder, nullptr, SLICE_DECODER_MPEG1 | SLICE_DECODER_HALF_WIDTH));
      std::unique_ptr<SliceDecoder> half2(
          create_slice_decoder(&decoder, nullptr, SLICE_DECODER_MPEG2 | SLICE_DECODER_HALF_WIDTH));
      ASSERT_TRUE(half1 && half2);
      // The concrete pointers are kept for the 4x8 stores checked after the loop; the loop itself
      // reads only members of the common base.
      const auto *h1 = static_cast<const Mpeg1HalfWidthSliceDecoder *>(half1.get());
      const auto *h2 = static_cast<const Mpeg2HalfWidthSliceDecoder *>(half2.get());
      for (const ReconSliceDecoder *h :
           {static_cast<const ReconSliceDecoder *>(h1), static_cast<const ReconSliceDecoder *>(h2)}) {
        expect_pick(CLEAR, row.form[CLEAR], index_of(CLEAR_BLOCK_FORMS, h->clear_block), f);
        // Of the members checked in this loop only the clear routine follows the row; the
        // transform, the motion set and the combined stores must be the same for every word.
        EXPECT_EQ(h->idct_8x8, idct_halfwidth_mmx);
        EXPECT_EQ(set_index(h->mc), MC_SET_HALFWIDTH);
        EXPECT_EQ(h->idct_put, IDCT_PUT4X8_FORMS[0].routine);
        EXPECT_EQ(h->idct_add, IDCT_ADD4X8_FORMS[0].routine);
      }
      // Only the MPEG-2 class varies its pair store: entry 1 with SSE2, entry 0 without.
      expect_pick(PAIR, row.form[PAIR], index_of(PUT_BLOCK4X8_PAIR_FORMS, h2->put_block_4x8_pair), f);
      EXPECT_EQ(h1->put_block_4x8_pair, put_block_4x8_pair_mmx) << "the MPEG-1 class keeps the MMX pair store";
      for (BlockStoreRoutine put4 : {h1->put_block_4x8, h2->put_block_4x8}) EXPECT_EQ(put4, put_block_4x8_mmx);
      for (BlockStoreRoutine add4 : {h1->add_block_4x8, h2->add_block_4x8}) EXPECT_EQ(add4, add_block_4x8_mmx);
      for (BlockStoreRoutine pair : {h1->add_block_4x8_pair, h2->add_block_4x8_pair})
        EXPECT_EQ(pair, add_block_4x8_pair_mmx);
      expect_pick(POST, row.form[POST], post_filter_table_pick(f), f);
      expect_pick(QUICK, row.form[QUICK], quick_build_used(f), f);
    }
  }
}

// The rule itself on a made-up family: a form fits when it has every bit of all_bits and one of
// any_bits; the fitting form of the highest rank wins, wherever it stands in the table; rank 0 is
// never chosen; without a floor a word may choose nothing.
void routine_a() {}
void routine_b() {}
TEST(FormChoice, HighestFittingRankWins) {
  using Routine = void (*)();
  // The inner braces hold rank, all_bits and any_bits. cpu_bits is 0 in all four records, so only
  // those rules tell them apart.
  const KernelForm<Routine> forms[] = {
      {"plain", routine_a, 0},                   // rank 0: never chosen
      {"best", routine_b, 0, {3, CPU_SSE2, 0}},  // before the others in the table
      {"either", routine_a, 0, {2, CPU_MMX, CPU_3DNOW | CPU_MMX_EXT}},
      {"mmx", routine_b, 0, {1, CPU_MMX, 0}},
  };
  struct Case {
    uint32_t features;
    const char *chosen;
  } cases[] = {
      {0, nullptr},          // no floor fits
      {CPU_3DNOW, nullptr},  // one of any_bits alone is not enough
      {CPU_MMX, "mmx"},
      {CPU_MMX | CPU_3DNOW, "either"},
      {CPU_MMX | CPU_MMX_EXT | CPU_3DNOW, "either"},
      {CPU_SSE2, "best"},  // all_bits alone decide "best"
      {CPU_MMX | CPU_MMX_EXT | CPU_SSE2, "best"},
      {0xFFFFFFFFu, "best"},
  };
  // CPU_MMX | CPU_3DNOW fits both "either" (rank 2) and "mmx" (rank 1), and the higher rank wins;
  // CPU_MMX alone has none of the any_bits of "either", which leaves "mmx".
  for (const Case &c : cases) {
    const KernelForm<Routine> *form = choose_form(forms, c.features);
    // EXPECT_STREQ accepts null pointers and takes two nulls as equal, so the cases without a
    // choice need no branch of their own.
    EXPECT_STREQ(form ? form->name : nullptr, c.chosen) << std::hex << c.features;
  }
}

}  // namespace
}  // namespace zelnar
