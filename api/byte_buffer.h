// ByteBuffer: the front end's staging area between the host's pushes, which come in pieces of any
// size, and the decoder, which takes one whole start-code unit at a time.
//
// Bytes are copied in up to and including the next start code; the unit in front of that start code
// is then complete. Extension and user data start codes never end a unit, so a header reaches the
// decoder together with its extensions and user data. The buffered bytes are [read, write).
#ifndef ZELNAR_API_BYTE_BUFFER_H
#define ZELNAR_API_BYTE_BUFFER_H

#include <stdint.h>

#include "decoder/start_code_scan.h"

namespace zelnar {

// The first allocation of a stream's buffer (a sequence header may size it larger).
constexpr uint32_t BYTE_BUFFER_INITIAL_SIZE = 0x20000;

struct ByteBuffer {
  uint8_t *base;   // start of the storage; null until the first allocation
  uint8_t *read;   // first byte not yet consumed
  uint8_t *write;  // one past the last byte buffered
  uint8_t *end;    // base + capacity
  uint32_t capacity;
  uint32_t scan_word;     // the last four bytes scanned, newest lowest; all ones after a reset
  bool end_code_added;    // byte_buffer_append_end_code ran since the last reset
  uint64_t write_offset;  // the stream offset of write
  // The storage may grow up to this many bytes when a unit does not fit (0: it never grows).
  uint32_t capacity_limit;
  // The start-code search of byte_buffer_copy_to_start_code: the plain form after
  // byte_buffer_init; the owner installs the form for its processor.
  UnitStartCodeScan scan;
};

void byte_buffer_init(ByteBuffer *buffer);
void byte_buffer_destroy(ByteBuffer *buffer);
// Replaces the storage by size fresh bytes; false (and no storage) on failure or for size 0.
bool byte_buffer_allocate(ByteBuffer *buffer, uint32_t size);
// Changes the capacity: growing keeps the contents at the same offsets, shrinking drops the
// buffered bytes. False on failure, with the old storage and contents kept.
bool byte_buffer_resize(ByteBuffer *buffer, uint32_t size);

inline uint8_t *byte_buffer_read_position(const ByteBuffer *buffer) { return buffer->read; }
inline uint32_t byte_buffer_size(const ByteBuffer *buffer) {
  return static_cast<uint32_t>(buffer->write - buffer->read);
}
inline bool byte_buffer_end_code_added(const ByteBuffer *buffer) { return buffer->end_code_added; }
// The stream offset of the next byte to be stored.
inline uint64_t byte_buffer_write_offset(const ByteBuffer *buffer) { return buffer->write_offset; }
// The stream offset of the first buffered byte.
inline uint64_t byte_buffer_read_offset(const ByteBuffer *buffer) {
  return buffer->write_offset - byte_buffer_size(buffer);
}

// Moves the buffered bytes to the start of the storage. Always true.
bool byte_buffer_compact(ByteBuffer *buffer);
// Consumes n bytes; the caller keeps n at most byte_buffer_size.
void byte_buffer_skip(ByteBuffer *buffer, uint32_t n);
// Empties the buffer and its scan state; the storage stays.
void byte_buffer_reset(ByteBuffer *buffer);

// Appends up to n bytes without scanning them (compacting first when they do not fit at the end);
// returns the count appended.
uint32_t byte_buffer_append(ByteBuffer *buffer, const uint8_t *data, uint32_t n);

// Copies bytes of data up to and including the next start code that ends a unit. *taken receives
// the number of bytes copied. True when it stopped at such a start code (its four bytes are then
// the last four buffered), false when the data or the room ran out. When even a compacted buffer has
// no room for n bytes and at least half of it is taken (the unit being assembled is larger than
// half the storage), the storage doubles, up to capacity_limit, keeping the buffered bytes. At the
// limit the newest half of the storage's worth of buffered bytes is given up once the storage is
// full, so that copying can go on (the unit being assembled, larger than the limit, is then
// damaged); a storage that may not grow (capacity_limit 0), or that cannot get the larger block,
// gives it up at once.
bool byte_buffer_copy_to_start_code(ByteBuffer *buffer, const uint8_t *data, uint32_t n, uint32_t *taken);

// Appends a sequence_end_code (00 00 01 B7) and marks it added; returns the count appended. The
// code is always whole when there is storage: when even a compacted buffer lacks room for it, the
// newest buffered bytes make way for it.
uint32_t byte_buffer_append_end_code(ByteBuffer *buffer);

// The length (0 to 3) of the longest tail of the buffered bytes that begins a start code (00,
// 00 00 or 00 00 01): bytes that the next copy may complete into one.
uint32_t byte_buffer_start_code_prefix(const ByteBuffer *buffer);
// Puts up to three bytes back into an empty buffer as its newest bytes, as if the last copy had
// just stored them: they keep the stream offsets before the write offset, and the next copy scans
// on from them, so a start code they begin is completed by the bytes that follow.
void byte_buffer_put_back(ByteBuffer *buffer, const uint8_t *bytes, uint32_t n);

}  // namespace zelnar

#endif
