// Timing of single routine calls, for the benchmarks and for the forms driver's optional timing.
// Figures are nanoseconds per call: the median of several runs of many calls each, so that other
// work on the machine shows less.
#ifndef ZELNAR_TESTS_HARNESS_CALL_TIMER_H
#define ZELNAR_TESTS_HARNESS_CALL_TIMER_H

#include <stdint.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/simd_state.h"

namespace zelnar {
namespace test {

// The median of some figures (0 when there are none).
inline double median_of(std::vector<double> figures) {
  if (figures.empty()) return 0;
  std::sort(figures.begin(), figures.end());
  const size_t middle = figures.size() / 2;
  return figures.size() % 2 ? figures[middle] : (figures[middle - 1] + figures[middle]) / 2;
}

// Nanoseconds per call of body(i) for i = 0 .. calls - 1: the median of `runs` runs.
template <class Body>
double time_calls(int calls, Body body, int runs = 7) {
  std::vector<double> per_call;
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) body(i);
    const auto stop = std::chrono::steady_clock::now();
    clear_mmx_state();
    per_call.push_back(std::chrono::duration<double, std::nano>(stop - start).count() / calls);
  }
  return median_of(per_call);
}

// Seconds per call of body() (a whole frame, say): one call to warm the caches, then `calls` calls
// cut into `runs` runs, the median of the runs.
template <class Body>
double seconds_per_call(int calls, Body body, int runs = 5) {
  body();
  clear_mmx_state();
  const int per_run = calls / runs > 0 ? calls / runs : 1;
  const auto call = [&](int) { body(); };
  return time_calls(per_run, call, runs) / 1e9;
}

// Calls of body() per second, measured as seconds_per_call measures.
template <class Body>
double calls_per_second(int calls, Body body, int runs = 5) {
  const double seconds = seconds_per_call(calls, body, runs);
  return seconds > 0 ? 1 / seconds : 0;
}

}  // namespace test
}  // namespace zelnar

#endif
