// The library's test seams: everything a test program can set or read inside the library that no
// host reaches through the exports. On this branch they are still declared beside the code they
// reach; this header gathers them for the tests.
#ifndef ZELNAR_PLATFORM_TEST_SEAMS_H
#define ZELNAR_PLATFORM_TEST_SEAMS_H

#include "convert/convert_context.h"
#include "decoder/picture.h"
#include "decoder/slice_decoder.h"
#include "decoder/video_decoder.h"
#include "platform/heap.h"
#include "platform/profile.h"

#endif
