// Speed of the post-filter on a 720x576 4:2:0 picture with blocky content: the plain and the
// MMX-extension primitives, filtering in place (B pictures) and into a spare (references), and the
// text overlay's draw and restore.
//
//   build/linux/post_filter_bench [frames]
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>
#include <vector>

#include "decoder/overlay.h"
#include "decoder/picture.h"
#include "decoder/plane_layout.h"
#include "decoder/post_filter.h"
#include "harness/call_timer.h"
#include "platform/cpu_features.h"
#include "platform/simd_state.h"

using namespace zelnar;

namespace {

// Builds a synthetic picture of flat 8x8 blocks with slight noise, then measures how many times
// per second the post-filter can process it. Each pass of the table loop fills a
// PostFilterRoutines from one set of feature bits and times it twice, first from the untouched
// planes into separate ones, then over a working copy that is refreshed before each call. The
// overlay timing comes last and draws on that working copy, so its background is the filtered
// picture left by the final in-place call.
constexpr int32_t MB_WIDTH = 45, MB_HEIGHT = 36, LUMA_PITCH = 736, CHROMA_PITCH = 384, HEIGHT = 576;

}  // namespace

int main(int argc, char **argv) {
  const int frames = argc > 1 ? atoi(argv[1]) : 300;
  std::vector<uint8_t> planes[3] = {std::vector<uint8_t>(LUMA_PITCH * HEIGHT),
                                    std::vector<uint8_t>(CHROMA_PITCH * HEIGHT / 2),
                                    std::vector<uint8_t>(CHROMA_PITCH * HEIGHT / 2)};
  const int32_t pitches[3] = {LUMA_PITCH, CHROMA_PITCH, CHROMA_PITCH};
  uint32_t seed = 12345;
  for (int k = 0; k < 3; ++k) {
    for (size_t i = 0; i < planes[k].size(); ++i) {
      const int32_t row = static_cast<int32_t>(i) / pitches[k], column = static_cast<int32_t>(i) % pitches[k];
      seed = seed * 1103515245u + 12345u;
      // The top four bits give 0 to 15, and the remainder by 3 gives 0 to 2. The subtraction is
      // unsigned, so 0 wraps to 0xFFFFFFFF and becomes -1 on conversion; the noise is -1, 0 or 1.
      const int32_t noise = (seed >> 28) % 3 - 1;
      // The block term stays within 0 to 159, so the sum runs from 39 to 200 and cannot wrap in a
      // byte. In the top row, column 7 has base 40, column 8 has 77, and column 40 has 40 + 185 %
      // 160 = 65, which puts a step at each block edge.
      planes[k][i] = static_cast<uint8_t>(40 + ((column / 8) * 37 + (row / 8) * 53) % 160 + noise);
    }
  }
  std::vector<uint8_t> quantiser(MB_WIDTH * MB_HEIGHT);
  // Values cycle through 4 to 12. As 45 macroblocks per row is a multiple of 9, each macroblock
  // column keeps one value from top to bottom.
  for (size_t i = 0; i < quantiser.size(); ++i) quantiser[i] = static_cast<uint8_t>(4 + i % 9);
  std::vector<uint8_t> spare[3] = {planes[0], planes[1], planes[2]};
  std::vector<uint8_t> work[3] = {planes[0], planes[1], planes[2]};
  const uint8_t *source[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
  uint8_t *destination[3] = {spare[0].data(), spare[1].data(), spare[2].data()};
  uint8_t *in_place[3] = {work[0].data(), work[1].data(), work[2].data()};
  const uint8_t *in_place_source[3] = {in_place[0], in_place[1], in_place[2]};

  const uint32_t processor = processor_cpu_features();
  printf("post-filter, 720x576 4:2:0, %d frames (processor%s MMX-extension forms)\n", frames,
         (processor & DERING_BLOCK_FORMS[1].cpu_bits) == DERING_BLOCK_FORMS[1].cpu_bits ? " runs the" : " lacks the");
  printf("%-28s %12s\n", "case", "frames/s");
  const struct {
    const char *name;
    // Zero feature bits select the plain routines; the second entry passes on whatever the
    // processor reports.
    uint32_t features;
  } tables[] = {{"plain", 0}, {"mmxext", processor}};
  for (const auto &t : tables) {
    PostFilterRoutines routines;
    init_post_filter_routines(&routines, t.features);
    const double copy = test::calls_per_second(frames, [&] {
      post_filter_picture(&routines, source, destination, LUMA_PITCH, CHROMA_PITCH, HEIGHT, quantiser.data(), MB_WIDTH,
                          POSTFILTER_ALL);
      clear_mmx_state();  // as the front end does before it returns to the host
    });
    const double place = test::calls_per_second(frames, [&] {
      // Filtering in place overwrites its input, so the blocky picture is put back first;
      // otherwise later calls would filter an already smoothed one. The copy is inside the timed
      // call and lowers this figure compared with the spare case.
      for (int k = 0; k < 3; ++k) memcpy(in_place[k], source[k], planes[k].size());
      post_filter_picture(&routines, in_place_source, in_place, LUMA_PITCH, CHROMA_PITCH, HEIGHT, quantiser.data(),
                          MB_WIDTH, POSTFILTER_ALL | POSTFILTER_IN_PLACE);
      clear_mmx_state();
    });
    printf("%-28s %12.0f\n", (std::string(t.name) + " into a spare").c_str(), copy);
    printf("%-28s %12.0f\n", (std::string(t.name) + " in place (with a copy)").c_str(), place);
  }

  PlaneLayout layout = {};
  layout.plane[0] = {2, 2, 8, 8, 720, HEIGHT, LUMA_PITCH};
  layout.plane[1] = layout.plane[2] = {1, 1, 8, 8, 360, HEIGHT / 2, CHROMA_PITCH};
  Picture *picture = new (std::nothrow) Picture(nullptr);
  picture->y = in_place[0];
  picture->cb = in_place[1];
  picture->cr = in_place[2];
  // The picture points at this local layout and at the working planes, so both have to outlive it.
  picture->plane_layout = &layout;
  picture->picture_coding_type = 1;
  const OverlaySettings settings = {0xF, 0, 1, HEIGHT};
  // One timed call is a draw followed by its restore, so the rate counts pairs.
  const double overlay = test::calls_per_second(frames * 10, [&] {
    draw_overlay(picture, settings, false);
    draw_overlay(picture, settings, true);
  });
  printf("%-28s %12.0f\n", "overlay draw + restore", overlay);
  delete picture;
  return 0;
}
