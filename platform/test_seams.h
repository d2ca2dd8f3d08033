// The library's test seams: everything a test program can set or read inside the library that no
// host reaches through the exports. The library's own work never calls the setters; without a test
// every seam stays at its default (the library's factories, no failing allocation, the per-user
// profile), and the counters only count.
#ifndef ZELNAR_PLATFORM_TEST_SEAMS_H
#define ZELNAR_PLATFORM_TEST_SEAMS_H

#include <stdint.h>

struct OutputFrame;

namespace zelnar {

class DecodeControl;
class SliceDecoder;
class VideoDecoder;

// How the decode control and the slice workers make slice decoders (slice_decoder_factory() in
// decoder/slice_decoder.h), and how the front end makes its decoder (video_decoder_factory() in
// decoder/video_decoder.h). A test may substitute a factory that makes a stand-in or a recording
// fake; null restores the library's own.
using SliceDecoderFactory = SliceDecoder *(*)(VideoDecoder *decoder, DecodeControl *control, int32_t class_flags);
void set_slice_decoder_factory(SliceDecoderFactory factory);
using VideoDecoderFactory = VideoDecoder *(*)(uint8_t thread_cap, bool i_only);
void set_video_decoder_factory(VideoDecoderFactory factory);

// The heap's failure hook: the allocation `countdown` calls from now fails (1: the next one), and
// so does every later one when `sticky` is true; 0 turns the hook off. And the number of heap_alloc
// calls so far, for tests that count the allocations of an operation.
void heap_fail_after(uint32_t countdown, bool sticky = false);
uint32_t heap_allocation_count();

// The Picture objects that exist in the process: the pool pictures of every decoder and the
// pictures set apart from a pool that someone still holds.
int32_t pictures_alive();

// The frame converter's worker threads that entered and left their loop since the process started.
int32_t conv_worker_threads_started();
int32_t conv_worker_threads_ended();
// The ConvertLevel that convert_frame takes for these frames with this feature word (the first
// level whose alignment tests both frames pass), or -1 when a FOURCC is unrecognised.
int32_t conv_frame_level(uint32_t cpu_features, const OutputFrame *destination, const OutputFrame *source);

#if defined(_WIN32)
// Only in the static library that the test program links, never in the DLL that hosts load: while a
// path is set, the profile is read from that ini file (GetPrivateProfileIntA,
// GetPrivateProfileStringA) rather than from the per-user profile. The per-user profile is one for
// every process of the user, so settings that one test program forces there reach whatever decoder
// another program makes meanwhile. A null or empty path restores the per-user profile. False (and
// the per-user profile) when the path is longer than MAX_PATH - 1. Set it only while no other
// thread of the process reads the profile.
bool set_profile_file(const char *path);
#endif

}  // namespace zelnar

#endif
