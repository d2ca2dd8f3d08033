// The library's exported functions.
#include "platform/abi.h"
#include "zelnar.h"

extern "C" {

ZELNAR_API ZELNAR_REALIGN_STACK int32_t ZELNAR_CALL Zelnar_decoder_version(void) { return 2; }

ZELNAR_API ZELNAR_REALIGN_STACK StreamObject *ZELNAR_CALL open_Zelnar_Video_stream_ex(int32_t, int32_t, int32_t) {
  return nullptr;  // video streams come with the stream front end
}

ZELNAR_API ZELNAR_REALIGN_STACK StreamObject *ZELNAR_CALL open_Zelnar_Video_stream(void) {
  return open_Zelnar_Video_stream_ex(0, 0, 0);
}

ZELNAR_API ZELNAR_REALIGN_STACK StreamObject *ZELNAR_CALL open_Zelnar_Subpic_stream(void *) {
  return nullptr;  // sub-picture streams are not available yet
}

}  // extern "C"
