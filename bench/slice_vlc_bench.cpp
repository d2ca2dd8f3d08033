// Times the slice layer's code readers on random bits: nanoseconds per code (the best of several
// runs). Random bits begin with short codes about as often as real data does (the codes are
// shortest for the most likely values), so the figure is close to the cost per code in a slice.
//
//   slice_vlc_bench
#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "decoder/slice_vlc.h"
#include "harness/random.h"
#include "support/dct_code_reader.h"

namespace {

using namespace zelnar;

// Fills a buffer from a fixed seed, so every row and every run of the program decodes the same
// bytes. time_codes walks that buffer with a small lambda for each kind of code and keeps the
// fastest pass. The timing happens while the rows array is being initialised, in the order listed,
// so printing starts after all measurements are done. Each lambda returns something derived from
// the decoded code, which keeps the work observable, and those that can detect a failed read move
// the reader on themselves, because the timing loop ends only when the read position advances.
std::vector<uint8_t> random_bytes(size_t n) {
  std::vector<uint8_t> bytes(n);
  test::Random random(0x13579BDFu);
  for (uint8_t &b : bytes) b = random.byte();
  return bytes;
}

// Reads codes with `read` until the data is used up; returns nanoseconds per code.
template <class Read>
double time_codes(const std::vector<uint8_t> &data, Read read) {
  // Starts far above any real result, so the first pass always replaces it.
  double best = 1e30;
  // Writing the sum to a volatile forces it to be computed, which stops the compiler from
  // discarding decodes whose results are otherwise unused.
  volatile int32_t sink = 0;
  for (int run = 0; run < 5; ++run) {
    SliceBits b = {0, 16, data.data(), data.data() + data.size()};
    // The position is tested only between codes, so the loop stops 16 bytes early to leave data
    // for a code begun just before the limit.
    const uint8_t *stop = data.data() + data.size() - 16;
    int64_t codes = 0;
    int32_t acc = 0;
    const auto start = std::chrono::steady_clock::now();
    while (b.next_byte < stop) {
      acc += read(b);
      // Failed reads count as codes too, so their cost is part of the average.
      ++codes;
    }
    const auto end = std::chrono::steady_clock::now();
    sink = acc;
    // Interruptions can only lengthen a pass, so the minimum of the five is the least disturbed
    // figure.
    best = std::min(best, std::chrono::duration<double, std::nano>(end - start).count() / static_cast<double>(codes));
  }
  (void)sink;
  return best;
}

}  // namespace

int main() {
  // 4 MiB, generated once and read by all the rows.
  const std::vector<uint8_t> data = random_bytes(4 << 20);
  struct Row {
    const char *name;
    double ns;
  } rows[] = {
      {"dct coefficient, table zero", time_codes(data,
                                                 [](SliceBits &b) {
                                                   int32_t run = 0, level = 0;
                                                   // Random bits can form an invalid code. Consuming
                                                   // one unit after a failure makes the next attempt
                                                   // start elsewhere; without it the reader could stay
                                                   // at the same place and the loop would not end.
                                                   if (read_dct_coefficient<DCT_TABLE_ZERO, DCT_ESCAPE_MPEG2>(
                                                           b, &run, &level) == DCT_INVALID)
                                                     b.consume(1);
                                                   // Adding both outputs makes the caller's sum depend
                                                   // on run as well as level.
                                                   return run + level;
                                                 })},
      {"dct coefficient, table one", time_codes(data,
                                                [](SliceBits &b) {
                                                  int32_t run = 0, level = 0;
                                                  if (read_dct_coefficient<DCT_TABLE_ONE, DCT_ESCAPE_MPEG2>(
                                                          b, &run, &level) == DCT_INVALID)
                                                    b.consume(1);
                                                  return run + level;
                                                })},
      {"dct coefficient, MPEG-1 escapes", time_codes(data,
                                                     [](SliceBits &b) {
                                                       int32_t run = 0, level = 0;
                                                       // Uses table zero like the first row and differs
                                                       // only in the escape format, so the gap between the
                                                       // two figures shows the effect of that choice.
                                                       if (read_dct_coefficient<DCT_TABLE_ZERO, DCT_ESCAPE_MPEG1>(
                                                               b, &run, &level) == DCT_INVALID)
                                                         b.consume(1);
                                                       return run + level;
                                                     })},
      {"coded_block_pattern", time_codes(data,
                                         [](SliceBits &b) {
                                           const int32_t v = read_coded_block_pattern(b);
                                           // A negative result marks a failed read here, in place
                                           // of the DCT_INVALID status of the coefficient reader.
                                           if (v < 0) b.consume(1);
                                           return v;
                                         })},
      {"motion_code, r_size 1", time_codes(data, [](SliceBits &b) { return read_motion_code(b, 1); })},
      {"macroblock_address_increment", time_codes(data,
                                                  [](SliceBits &b) {
                                                    int32_t skip = 0;
                                                    // The address increment and macroblock type rows
                                                    // refill explicitly before reading, so their figures
                                                    // include one refill per code.
                                                    b.refill();
                                                    if (!read_macroblock_address_increment(b, &skip)) b.consume(1);
                                                    return skip;
                                                  })},
      {"macroblock_type, B picture", time_codes(data,
                                                [](SliceBits &b) {
                                                  b.refill();
                                                  const uint32_t t = read_macroblock_type(b, PICTURE_TYPE_B);
                                                  // Zero stands for no valid type, so it doubles as
                                                  // the failure test.
                                                  if (t == 0) b.consume(1);
                                                  return static_cast<int32_t>(t);
                                                })},
      {"dc size and differential, luminance",
       time_codes(data, [](SliceBits &b) { return read_dc_differential(b, read_dc_size_luminance(b)); })},
  };
  for (const Row &r : rows) printf("%-40s %6.2f ns per code\n", r.name, r.ns);
  return 0;
}
