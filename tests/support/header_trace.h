// ffmpeg's trace of every header field of a video elementary stream (-bsf:v trace_headers), read
// into one record per sequence, GOP and picture header, and the list of streams to trace. Linux
// only: the trace runs ffmpeg.
#ifndef ZELNAR_TESTS_SUPPORT_HEADER_TRACE_H
#define ZELNAR_TESTS_SUPPORT_HEADER_TRACE_H

#ifndef _WIN32

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

namespace zelnar {
namespace test {

using Fields = std::map<std::string, long>;

// One header as the trace prints it, with the extensions and user data that follow it.
struct Record {
  std::string kind;  // "seq", "gop" or "pic"
  Fields fields;     // "Group:name" -> value, for instance "Picture Header:temporal_reference"
  std::vector<uint8_t> user_data;
};

// Runs the trace of one stream; false when ffmpeg failed.
bool run_trace(const std::string &stream, std::vector<Record> *records);
// True when ffmpeg can be run.
bool ffmpeg_available();
// The streams of the shared conformance folder and of tests/data, sorted.
std::vector<std::string> trace_streams();

}  // namespace test
}  // namespace zelnar

#endif
#endif
