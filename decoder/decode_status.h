// Internal constants of the decoder core: the per-unit status codes, the change words and the
// size of the picture pool.
#ifndef ZELNAR_DECODER_DECODE_STATUS_H
#define ZELNAR_DECODER_DECODE_STATUS_H

#include <stdint.h>

namespace zelnar {

// The decoder's status word, set per unit. The front end stops feeding on DEC_HEADER_ERROR and
// DEC_NO_MEMORY.
using DecodeStatus = int32_t;
constexpr DecodeStatus DEC_OK = 0;
constexpr DecodeStatus DEC_NO_PICTURE = 1;      // a slice while no picture is open
constexpr DecodeStatus DEC_NO_SEQUENCE = 2;     // a picture, slice or sequence end without a valid sequence header
constexpr DecodeStatus DEC_BACKWARD_ONLY = 4;   // a B picture of an open GOP found only the backward reference
constexpr DecodeStatus DEC_HEADER_ERROR = 5;    // a sequence, GOP or picture header too short
constexpr DecodeStatus DEC_END_OF_DATA = 6;     // the data held no start code
constexpr DecodeStatus DEC_NOT_STARTED = 7;     // the decoder's parts do not exist yet
constexpr DecodeStatus DEC_BAD_PARAMETERS = 9;  // a bad picture type, size or reserved value
constexpr DecodeStatus DEC_NO_MEMORY = 10;      // an allocation failed or no picture was free

// The header-change word: which header changes force new picture geometry.
constexpr uint32_t HEADER_CHANGED_SIZE = 0x1;
constexpr uint32_t HEADER_CHANGED_STRUCTURE = 0x4;
constexpr uint32_t HEADER_CHANGED_CHROMA_FORMAT = 0x10;
// Changes that start a sequence change at the next picture, and those that rebuild the layout.
constexpr uint32_t HEADER_CHANGED_GEOMETRY =
    HEADER_CHANGED_SIZE | HEADER_CHANGED_STRUCTURE | HEADER_CHANGED_CHROMA_FORMAT;
constexpr uint32_t HEADER_CHANGED_LAYOUT = HEADER_CHANGED_SIZE | HEADER_CHANGED_CHROMA_FORMAT;

// The option-change word.
constexpr uint32_t OPTIONS_CHANGED = 0x1;
constexpr uint32_t SKIP_MODE_CHANGED = 0x2;

// Skip modes in force (the values of CMD_START's SKIP_* modes).
constexpr int32_t SKIP_MODE_NONE = 0;
constexpr int32_t SKIP_MODE_B = 1;
constexpr int32_t SKIP_MODE_NON_I = 2;

// Pictures in a decoder's pool.
constexpr int32_t PICTURE_POOL_SIZE = 5;

// Start codes the decoder acts on.
constexpr int32_t PICTURE_START_CODE = 0x100;
constexpr int32_t SLICE_START_CODE_FIRST = 0x101;
constexpr int32_t SLICE_START_CODE_LAST = 0x1AF;
constexpr int32_t USER_DATA_START_CODE = 0x1B2;
constexpr int32_t SEQUENCE_HEADER_CODE = 0x1B3;
constexpr int32_t EXTENSION_START_CODE = 0x1B5;
constexpr int32_t SEQUENCE_END_CODE = 0x1B7;
constexpr int32_t GROUP_START_CODE = 0x1B8;

inline bool is_slice_start_code(int32_t code) {
  return code >= SLICE_START_CODE_FIRST && code <= SLICE_START_CODE_LAST;
}

// Picture types and structures.
constexpr int32_t PICTURE_TYPE_I = 1;
constexpr int32_t PICTURE_TYPE_P = 2;
constexpr int32_t PICTURE_TYPE_B = 3;
constexpr int32_t PICTURE_STRUCTURE_TOP_FIELD = 1;
constexpr int32_t PICTURE_STRUCTURE_BOTTOM_FIELD = 2;
constexpr int32_t PICTURE_STRUCTURE_FRAME = 3;

}  // namespace zelnar

#endif
