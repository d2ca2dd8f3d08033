// Control sequences: frame counts and end times, the commands, the state a unit inherits, which
// unit is visible when, and units whose chains or lists break the format.
#include <gtest/gtest.h>
#include <string.h>

#include "subpic/subpic_support.h"

namespace zelnar {
namespace {

using test::assemble_unit;
using test::Bytes;
using test::cat;
using test::cmd_area;
using test::cmd_colours;
using test::cmd_contrasts;
using test::cmd_offsets;
using test::ControlSequence;
using test::SubpicUnderTest;

constexpr int64_t P525 = 900900;
constexpr int64_t P625 = 1080000;

TEST(SubpicControl, FrameCountsOfDelays) {
  struct Case {
    int32_t delay;
    int64_t frames_525, frames_625;
  } cases[] = {
      {0, 1, 1}, {1, 1, 1}, {2, 1, 1}, {3, 2, 1}, {4, 2, 2}, {300, 103, 86}, {65535, 22347, 18642},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(subpic_frame_count(c.delay, false), c.frames_525) << c.delay;
    EXPECT_EQ(subpic_frame_count(c.delay, true), c.frames_625) << c.delay;
  }
  EXPECT_EQ(subpic_frame_period(false), P525);
  EXPECT_EQ(subpic_frame_period(true), P625);
}

TEST(SubpicControl, EndTimeFromTheLastSequence) {
  struct Case {
    bool pal;
    std::vector<int> delays;
    int64_t start, end;
  } cases[] = {
      {false, {0, 300}, 5000, 5000 + 103 * P525},
      {true, {0, 300}, 5000, 5000 + 86 * P625},
      {true, {120}, 0, 120 * 64 / 225 * P625 + P625},  // one sequence: its own delay
      {true, {0, 50, 10}, 100, 100 + 3 * P625},        // the last in the chain, not the largest
      {false, {7}, -1, -1 + 3 * P525},                 // start never set
  };
  for (const Case &c : cases) {
    SubpicUnderTest s(c.pal);
    std::vector<ControlSequence> sequences;
    for (int d : c.delays) sequences.push_back({d, {0x01}});
    if (c.start != -1) s.set_start(c.start);
    s.push_all(assemble_unit({0, 0}, sequences));
    EXPECT_EQ(s.decoder().units[0].end, c.end) << "pal " << c.pal << ", " << c.delays.size() << " sequences";
  }
}

TEST(SubpicControl, CommandsSetTheDisplayState) {
  SubpicUnit unit = {};
  auto apply = [&](const Bytes &commands, SubpicDisplayState *state) {
    memset(unit.bytes, 0, sizeof unit.bytes);
    memcpy(unit.bytes + 4, commands.data(), commands.size());
    unit.received = static_cast<int32_t>(4 + commands.size());
    return subpic_apply_control_sequence(4, unit, state);
  };
  SubpicDisplayState s = {};
  EXPECT_EQ(apply({0x01, 0xFF, 0x02}, &s), 6) << "the offset after the 0xFF";
  EXPECT_EQ(s.display, 1);
  apply({0x02, 0x00, 0xFF}, &s);
  EXPECT_EQ(s.display, 1) << "in order: off, then on";
  apply({0x02, 0xFF}, &s);
  EXPECT_EQ(s.display, 0);

  apply({0x03, 0x9A, 0xBC, 0x04, 0x1F, 0x2E, 0xFF}, &s);
  EXPECT_EQ(memcmp(s.colour, "\x0C\x0B\x0A\x09", 4), 0);
  EXPECT_EQ(memcmp(s.contrast, "\x0E\x02\x0F\x01", 4), 0);

  // b1 = 0x2F: x1 takes 2 from its high nibble, x2 only bits 0-1 (3) above b2.
  apply({0x05, 0xAB, 0x2F, 0x45, 0x12, 0x3D, 0x67, 0xFF}, &s);
  EXPECT_EQ(s.x1, 0xAB * 16 + 2);
  EXPECT_EQ(s.x2, 3 * 256 + 0x45);
  EXPECT_EQ(s.y1, 0x12 * 16 + 3);
  EXPECT_EQ(s.y2, 1 * 256 + 0x67);

  apply({0x06, 0x12, 0x34, 0xAB, 0xCD, 0xFF}, &s);
  EXPECT_EQ(s.top_offset, 0x1234);
  EXPECT_EQ(s.bottom_offset, 0xABCD);

  // 0x07 with L = 2 skips nothing; with L = 5 the 3 bytes after it are passed over unread.
  SubpicDisplayState t = {};
  apply({0x07, 0x00, 0x02, 0x01, 0xFF}, &t);
  EXPECT_EQ(t.display, 1);
  EXPECT_EQ(t.colour_change_length, 0);
  EXPECT_EQ(t.colour_change_position, 4 + 3);
  t = {};
  EXPECT_EQ(apply({0x3A, 0x07, 0x00, 0x05, 0x01, 0xFF, 0x01, 0x3B, 0xFF}, &t), 4 + 9);
  EXPECT_EQ(t.display, 0) << "0x01 and 0xFF inside the skipped block are not read";
  EXPECT_EQ(t.colour_change_length, 3);
  EXPECT_EQ(t.colour_change_position, 4 + 4);

  // An unassigned code is passed over alone; the next byte is a code again.
  t = {};
  apply({0x3A, 0x01, 0x08, 0xFE, 0xFF}, &t);
  EXPECT_EQ(t.display, 1);
}

// Two sequences, the second at delay 100 (35 frames of 29.97 Hz): it applies from S + 35 P on.
TEST(SubpicControl, SequencesApplyWhenDue) {
  SubpicUnderTest s(false);
  const int64_t start = 1000000;
  const Bytes unit = assemble_unit(
      {0x00, 0x00}, {{0, cat({{0x01}, cmd_colours(1, 2, 3, 4), cmd_area(10, 19, 20, 20), cmd_offsets(4, 4)})},
                     {100, cat({cmd_colours(5, 6, 7, 8), cmd_contrasts(9, 9, 9, 9)})}});
  s.set_start(start);
  s.push_all(unit);
  EXPECT_EQ(s.decoder().units[0].end, start + 35 * P525);
  SubpicDisplayState state;
  struct Case {
    int64_t time;
    int32_t result;
    uint8_t colour0;
  } cases[] = {
      {start - 1, 1, 0},              // before the start: nothing visible
      {start, 0, 4},                  // the first sequence applies at once, whatever its delay
      {start + 35 * P525 - 1, 0, 4},  // second not due yet
      {start + 35 * P525, 0, 8},      // due, and also the end: still visible
      {start + 35 * P525 + 1, 1, 0},  // past the end
  };
  for (const Case &c : cases) {
    memset(&state, 0xEE, sizeof state);
    EXPECT_EQ(subpic_render_active(&s.decoder(), nullptr, &state, c.time), c.result) << c.time;
    if (c.result == 0) {
      EXPECT_EQ(state.colour[0], c.colour0) << c.time;
      EXPECT_EQ(state.x1, 10);
    } else {
      EXPECT_EQ(state.x1, static_cast<int32_t>(0xEEEEEEEE)) << "untouched";
    }
  }
}

TEST(SubpicControl, TheOldestVisibleUnitIsShown) {
  SubpicUnderTest s(true);
  for (int i = 0; i < 3; ++i) {
    s.set_start(i == 2 ? -1 : 1000 * (i + 1));  // the third unit never gets a start time
    s.push_all(assemble_unit({0, 0}, {{0, cat({{0x01}, cmd_area(i, i, 0, 0)})}, {500, {0x02}}}));
  }
  SubpicDisplayState state;
  ASSERT_EQ(subpic_render_active(&s.decoder(), nullptr, &state, 1500), 0);
  EXPECT_EQ(state.x1, 0);
  ASSERT_EQ(subpic_render_active(&s.decoder(), nullptr, &state, 2500), 0);
  EXPECT_EQ(state.x1, 0) << "both visible at 2500: the one nearer the read index";
  ASSERT_EQ(subpic_render_active(&s.decoder(), nullptr, &state, 1000 + 143 * P625 + 1), 0);
  EXPECT_EQ(state.x1, 1) << "the first has ended";
  EXPECT_EQ(subpic_render_active(&s.decoder(), nullptr, &state, 2000 + 143 * P625 + 1), 1)
      << "a unit without a start time is never visible";
}

// A unit inherits what the unit before it set up, without the effect of that unit's last sequence.
TEST(SubpicControl, CarriedInState) {
  SubpicUnderTest s(true);
  const Bytes first = assemble_unit({0, 0}, {{0, cat({{0x01}, cmd_colours(1, 2, 3, 4), cmd_area(5, 6, 7, 8)})},
                                             {10, cmd_contrasts(15, 14, 13, 12)},
                                             {20, cat({{0x02}, cmd_colours(9, 9, 9, 9)})}});
  const Bytes single = assemble_unit({0, 0}, {{3, cmd_offsets(0x111, 0x222)}});
  const Bytes third = assemble_unit({0, 0}, {{0, {}}});
  s.push_all(first);
  s.push_all(single);
  s.push_all(third);
  const SubpicDisplayState &zero = s.decoder().units[0].carried;
  EXPECT_EQ(zero.display, 0) << "the first unit after open inherits a zero state";
  EXPECT_EQ(zero.x2, 0);
  const SubpicDisplayState &second = s.decoder().units[1].carried;
  EXPECT_EQ(second.display, 1) << "the last sequence's 0x02 is not inherited";
  EXPECT_EQ(memcmp(second.colour, "\x04\x03\x02\x01", 4), 0);
  EXPECT_EQ(memcmp(second.contrast, "\x0C\x0D\x0E\x0F", 4), 0);
  EXPECT_EQ(second.x1, 5);
  EXPECT_EQ(second.y2, 8);
  EXPECT_EQ(memcmp(&s.decoder().units[2].carried, &second, sizeof second), 0)
      << "a one-sequence unit passes its inherited state on unchanged";

  // At display time the state starts from the carried one.
  s.set_start(0);
  s.push_all(assemble_unit({0, 0}, {{0, {0x01}}}));
  SubpicDisplayState state;
  ASSERT_EQ(subpic_render_active(&s.decoder(), nullptr, &state, 0), 0);
  EXPECT_EQ(state.x1, 5);
  EXPECT_EQ(state.contrast[3], 15);

  s.command(CMD_RESET);
  s.push_all(assemble_unit({0, 0}, {{0, {}}}));
  const SubpicDisplayState &after_reset = s.decoder().units[0].carried;
  SubpicDisplayState expected = {};
  EXPECT_EQ(memcmp(&after_reset, &expected, sizeof expected), 0) << "after a reset: a zero state";
}

// Units that break the format: the walks stay inside the bytes the unit holds and end. Stale bytes
// of an earlier unit lie behind each broken unit in its slot, laid out as a valid chain would be,
// so a walk that read past the unit's own bytes would find sequences there.
TEST(SubpicControl, BrokenUnitsAreNeverVisible) {
  auto be16 = [](int v) { return Bytes{static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; };
  struct Case {
    const char *what;
    Bytes unit;
  } cases[] = {
      {"first sequence past the unit", cat({be16(12), be16(20), Bytes(8, 0)})},
      {"first sequence header cut by the unit's end", cat({be16(12), be16(10), Bytes(8, 0)})},
      {"next offset past the unit", cat({be16(16), be16(4), Bytes{0, 0, 0, 44, 0x01, 0xFF}, Bytes(6, 0)})},
      {"chain in a circle",
       cat({be16(20), be16(4), Bytes{0, 0, 0, 12, 0x01, 0xFF, 0, 0, 0, 0, 0, 4, 0xFF}, Bytes(3, 0)})},
  };
  for (const Case &c : cases) {
    SubpicUnderTest s(true);
    // The stale unit: 64 bytes whose every 8-byte step would be a valid, self-pointing sequence.
    Bytes stale(64, 0);
    stale[0] = 0;
    stale[1] = 64;
    for (int o = 4; o + 8 <= 64; o += 8) {
      const uint8_t seq[] = {0, 0, 0, static_cast<uint8_t>(o), 0x01, 0xFF, 0, 0};
      memcpy(stale.data() + o, seq, 8);
    }
    stale[3] = 20;
    for (int i = 0; i < 10; ++i) s.push_all(stale);  // every slot holds the stale bytes
    s.command(CMD_RESET);
    s.set_start(0);
    ASSERT_EQ(s.push_all(c.unit), 1) << c.what;
    EXPECT_EQ(s.decoder().units[0].end, -1) << c.what;
    EXPECT_EQ(s.last_end_time(), -1) << c.what;
    SubpicDisplayState state;
    EXPECT_EQ(subpic_render_active(&s.decoder(), nullptr, &state, 0), 1) << c.what;
    // The next unit inherits the broken unit's own (zero) state.
    s.push_all(assemble_unit({0, 0}, {{0, {0x01}}}));
    EXPECT_EQ(s.decoder().units[1].carried.display, 0) << c.what;
  }
}

// A command list that runs past the unit's end keeps what it read; cut operands are not applied.
TEST(SubpicControl, CommandListsEndAtTheUnitsEnd) {
  SubpicUnit unit = {};
  memset(unit.bytes, 0xFF, sizeof unit.bytes);  // an 0xFF behind the unit would end the list
  const uint8_t list[] = {0x01, 0x03, 0x12, 0x34, 0x05, 0x01, 0x02};
  memcpy(unit.bytes + 4, list, sizeof list);
  unit.received = 4 + sizeof list;
  SubpicDisplayState state = {};
  EXPECT_EQ(subpic_apply_control_sequence(4, unit, &state), unit.received);
  EXPECT_EQ(state.display, 1);
  EXPECT_EQ(state.colour[3], 1);
  EXPECT_EQ(state.x1, 0) << "the area's operands are cut";
  // 0x07 whose block runs past the end; and one with L = 0, which skips nothing.
  const uint8_t skip[] = {0x07, 0x00, 0x00, 0x01, 0x07, 0x7F, 0xFF};
  memcpy(unit.bytes + 4, skip, sizeof skip);
  unit.received = 4 + sizeof skip;
  state = {};
  EXPECT_EQ(subpic_apply_control_sequence(4, unit, &state), unit.received);
  EXPECT_EQ(state.display, 1);
  EXPECT_EQ(state.colour_change_length, 0x7FFF - 2);

  // The same unit pushed whole, with its only sequence's list running off the end: it is shown.
  SubpicUnderTest s(true);
  s.set_start(0);
  s.push_all(cat({{0x00, 0x0A, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04}, {0x01, 0x3A}}));
  SubpicDisplayState shown;
  ASSERT_EQ(subpic_render_active(&s.decoder(), nullptr, &shown, 0), 0);
  EXPECT_EQ(shown.display, 1);
}

}  // namespace
}  // namespace zelnar
