// The library's exported functions.
#include "api/stream_object.h"
#include "platform/abi.h"
#include "subpic/subpic_decoder.h"
#include "zelnar.h"

extern "C" {

// Thin C-linkage entry points: the version query returns a constant, and the open calls forward to
// the zelnar namespace and hand its result back unchanged.
ZELNAR_API ZELNAR_REALIGN_STACK int32_t ZELNAR_CALL Zelnar_decoder_version(void) { return 2; }

// The first and third arguments are not examined.
ZELNAR_API ZELNAR_REALIGN_STACK StreamObject *ZELNAR_CALL open_Zelnar_Video_stream_ex(int32_t, int32_t flags, int32_t) {
  // The cast keeps the bit pattern, so a flags argument of -1 arrives with all 32 bits set.
  return zelnar::open_video_stream(static_cast<uint32_t>(flags));
}

ZELNAR_API ZELNAR_REALIGN_STACK StreamObject *ZELNAR_CALL open_Zelnar_Video_stream(void) {
  return open_Zelnar_Video_stream_ex(0, 0, 0);
}

ZELNAR_API ZELNAR_REALIGN_STACK StreamObject *ZELNAR_CALL open_Zelnar_Subpic_stream(SubpicResolver resolver,
                                                                                    int32_t pal) {
  return zelnar::open_subpic_stream(resolver, pal);
}

}  // extern "C"
