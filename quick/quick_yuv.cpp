// The clamp vectors of the packed-YUV quick converters. The converters themselves live in the build
// files quick_yuv_plain_mmx.cpp, quick_yuv_3dnow.cpp and quick_yuv_mmxext.cpp, their families and
// table in quick_members.cpp.
#include "quick/quick_yuv.h"

namespace zelnar {

alignas(8) const uint8_t QUICK_CLAMP_Y_FIRST[3][8] = {
    {20, 15, 20, 15, 20, 15, 20, 15}, {36, 31, 36, 31, 36, 31, 36, 31}, {16, 16, 16, 16, 16, 16, 16, 16}};
alignas(8) const uint8_t QUICK_CLAMP_C_FIRST[3][8] = {
    {15, 20, 15, 20, 15, 20, 15, 20}, {31, 36, 31, 36, 31, 36, 31, 36}, {16, 16, 16, 16, 16, 16, 16, 16}};

}  // namespace zelnar
