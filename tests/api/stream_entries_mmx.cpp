// The push entries and CMD_GET_FRAME leave the MMX state empty, whatever ran inside them.
#include <gtest/gtest.h>
#include <stdint.h>

#include "api/front_end_harness.h"
#include "harness/mmx_state.h"
#include "platform/simd_state.h"

namespace zelnar {
namespace {

using test::Bytes;
using test::OfferedUnit;
using test::RecordingDecoder;
using test::StreamUnderTest;
using test::unit;
using test::UnitReply;
using test::x87_tag_word;

// Tag word 0xFFFF means that all eight x87 registers are empty; an MMX instruction marks them in
// use until the state is cleared.
TEST(StreamEntries, LeaveTheMmxStateEmpty) {
  StreamUnderTest s;
  s.decoder->script = [](RecordingDecoder &, const OfferedUnit &) {
    test::touch_mmx_state();  // as the reconstruction routines do
    return UnitReply();
  };
  // Checks the probe itself first: if touching left the tag word at 0xFFFF, every later
  // expectation would pass without proving anything.
  test::touch_mmx_state();
  ASSERT_NE(x87_tag_word(), 0xFFFF) << "the test can see the MMX state";
  clear_mmx_state();
  ASSERT_EQ(x87_tag_word(), 0xFFFF);

  const Bytes data = test::concat({unit(0xB3), unit(0xB8), unit(0x00), unit(0x01)});
  test::touch_mmx_state();
  s.push(data);  // probe
  EXPECT_EQ(x87_tag_word(), 0xFFFF) << "probe push";
  s.command(CMD_START);
  // Entered with the state empty, so only the script, run for a unit offered inside the push, can
  // dirty it.
  s.push(data);
  EXPECT_EQ(x87_tag_word(), 0xFFFF) << "buffered push that decoded";
  // Three bytes complete no four-byte start code, so no unit is offered and the state has to be
  // dirtied beforehand.
  test::touch_mmx_state();
  s.push(data.data(), 3);
  EXPECT_EQ(x87_tag_word(), 0xFFFF) << "buffered push that only copied";
  s.drain();
  EXPECT_EQ(x87_tag_word(), 0xFFFF) << "drain";
  test::touch_mmx_state();
  EXPECT_EQ(s.stream->push(s.stream, nullptr, 3), 0);
  EXPECT_EQ(x87_tag_word(), 0xFFFF) << "a push that takes nothing";

  uint8_t frame[69] = {};
  for (int32_t size : {64, 69}) {
    for (int32_t value : {0, 1}) {
      test::touch_mmx_state();
      EXPECT_EQ(s.command(CMD_GET_FRAME, value, frame, size), 0);
      EXPECT_EQ(x87_tag_word(), 0xFFFF) << "get-frame, size " << size << ", value " << value;
    }
  }
  // A failed EXPECT does not stop the test, and leftover MMX state would upset x87 arithmetic in
  // later tests.
  clear_mmx_state();
}

}  // namespace
}  // namespace zelnar
