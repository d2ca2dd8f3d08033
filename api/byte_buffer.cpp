#include "api/byte_buffer.h"

#include <string.h>

#include "platform/heap.h"

namespace zelnar {

namespace {

constexpr uint32_t SCAN_WORD_EMPTY = 0xFFFFFFFFu;
constexpr uint32_t EXTENSION_START_WORD = 0x1B5;
constexpr uint32_t USER_DATA_START_WORD = 0x1B2;
// Buffered bytes few enough to move to the front of the storage before every copy.
constexpr uint32_t SMALL_REMAINDER = 16;

uint32_t room_at_end(const ByteBuffer *buffer) { return static_cast<uint32_t>(buffer->end - buffer->write); }

void take_storage(ByteBuffer *buffer, uint8_t *block, uint32_t size) {
  buffer->base = block;
  buffer->capacity = size;
  buffer->end = block + size;
}

}  // namespace

void byte_buffer_init(ByteBuffer *buffer) {
  buffer->base = nullptr;
  buffer->read = nullptr;
  buffer->write = nullptr;
  buffer->end = nullptr;
  buffer->capacity = 0;
  buffer->scan_word = SCAN_WORD_EMPTY;
  buffer->end_code_added = false;
  buffer->write_offset = 0;
  buffer->capacity_limit = 0;
  buffer->scan = find_unit_start_code_c;
}

void byte_buffer_destroy(ByteBuffer *buffer) {
  heap_free(buffer->base);
  buffer->base = buffer->read = buffer->write = buffer->end = nullptr;
  buffer->capacity = 0;
}

bool byte_buffer_allocate(ByteBuffer *buffer, uint32_t size) {
  if (size == 0) return false;
  byte_buffer_destroy(buffer);
  uint8_t *block = static_cast<uint8_t *>(heap_alloc(size));
  if (block == nullptr) return false;
  take_storage(buffer, block, size);
  buffer->read = buffer->write = block;
  return true;
}

bool byte_buffer_resize(ByteBuffer *buffer, uint32_t size) {
  if (buffer->base == nullptr) return byte_buffer_allocate(buffer, size);
  uint8_t *block = static_cast<uint8_t *>(heap_alloc(size));
  if (block == nullptr) return false;
  if (size < buffer->capacity) {
    buffer->read = buffer->write = block;
  } else {
    memcpy(block, buffer->base, buffer->capacity);
    buffer->read = block + (buffer->read - buffer->base);
    buffer->write = block + (buffer->write - buffer->base);
  }
  heap_free(buffer->base);
  take_storage(buffer, block, size);
  return true;
}

bool byte_buffer_compact(ByteBuffer *buffer) {
  const uint32_t size = byte_buffer_size(buffer);
  if (buffer->read != buffer->base) memmove(buffer->base, buffer->read, size);
  buffer->read = buffer->base;
  buffer->write = buffer->base + size;
  return true;
}

void byte_buffer_skip(ByteBuffer *buffer, uint32_t n) { buffer->read += n; }

void byte_buffer_reset(ByteBuffer *buffer) {
  buffer->read = buffer->write = buffer->base;
  buffer->scan_word = SCAN_WORD_EMPTY;
  buffer->end_code_added = false;
}

uint32_t byte_buffer_append(ByteBuffer *buffer, const uint8_t *data, uint32_t n) {
  if (buffer->base == nullptr) return 0;
  if (room_at_end(buffer) < n) byte_buffer_compact(buffer);
  const uint32_t room = room_at_end(buffer);
  const uint32_t count = n < room ? n : room;
  if (count > 0) memcpy(buffer->write, data, count);
  buffer->write += count;
  buffer->write_offset += count;
  return count;
}

bool byte_buffer_copy_to_start_code(ByteBuffer *buffer, const uint8_t *data, uint32_t n, uint32_t *taken) {
  *taken = 0;
  // A buffer holding no more than a start code starts again at the front of its storage: the bytes
  // that follow stay in memory the processor has just used.
  if (buffer->read != buffer->base && byte_buffer_size(buffer) <= SMALL_REMAINDER && n > SMALL_REMAINDER) {
    byte_buffer_compact(buffer);
  }
  if (room_at_end(buffer) < n) {
    byte_buffer_compact(buffer);
    const uint32_t half = buffer->capacity / 2;
    if (room_at_end(buffer) < n && static_cast<uint32_t>(buffer->write - buffer->base) >= half) {
      // A unit larger than half the storage: a storage that may grow doubles (up to its limit) so
      // that the unit stays whole; at the limit it gives up the newest half only once it is full,
      // that is for a unit larger than the limit. A fixed storage, or one that cannot get the
      // larger block, gives up the newest half now, so that copying goes on.
      const uint32_t limit = buffer->capacity_limit;
      const bool may_grow = buffer->capacity < limit;
      const uint32_t grown = buffer->capacity < limit / 2 ? buffer->capacity * 2 : limit;
      const bool give_up = may_grow ? !byte_buffer_resize(buffer, grown) : limit == 0 || room_at_end(buffer) == 0;
      if (give_up) {
        buffer->write -= half;
        buffer->write_offset -= half;
      }
    }
  }
  uint32_t w = buffer->scan_word;
  const uint32_t room = room_at_end(buffer);
  const uint32_t limit = n < room ? n : room;
  bool found = false;
  uint32_t i = 0;
  // The first three bytes may complete a start code whose first bytes came before them.
  const uint32_t head = limit < 3 ? limit : 3;
  while (i < head) {
    w = (w << 8) | data[i++];
    if ((w & 0xFFFFFF00u) == 0x100u && w != EXTENSION_START_WORD && w != USER_DATA_START_WORD) {
      found = true;
      break;
    }
  }
  if (!found && limit > 3) {
    // From there on a start code lies wholly in the data.
    const uint32_t at = buffer->scan(data, limit);
    found = at != START_CODE_NOT_FOUND;
    i = found ? at + 4 : limit;
    w = (static_cast<uint32_t>(data[i - 4]) << 24) | (static_cast<uint32_t>(data[i - 3]) << 16) |
        (static_cast<uint32_t>(data[i - 2]) << 8) | data[i - 1];
  }
  if (found) w = SCAN_WORD_EMPTY;
  if (i > 0) memcpy(buffer->write, data, i);
  buffer->write += i;
  buffer->write_offset += i;
  buffer->scan_word = w;
  *taken = i;
  return found;
}

uint32_t byte_buffer_append_end_code(ByteBuffer *buffer) {
  static const uint8_t end_code[4] = {0x00, 0x00, 0x01, 0xB7};
  buffer->end_code_added = true;
  if (buffer->base == nullptr) return 0;
  if (room_at_end(buffer) < sizeof end_code) {
    byte_buffer_compact(buffer);
    // The code must be whole, or the decoder never sees the end of the sequence and never closes
    // the last picture: the newest buffered bytes (the tail of a unit too large for the storage)
    // make way for it.
    const uint32_t room = room_at_end(buffer);
    if (room < sizeof end_code) {
      const uint32_t short_by = static_cast<uint32_t>(sizeof end_code) - room;
      const uint32_t size = byte_buffer_size(buffer);
      const uint32_t given_up = short_by < size ? short_by : size;
      buffer->write -= given_up;
      buffer->write_offset -= given_up;
    }
  }
  return byte_buffer_append(buffer, end_code, sizeof end_code);
}

uint32_t byte_buffer_start_code_prefix(const ByteBuffer *buffer) {
  const uint8_t *p = buffer->write;
  const uint32_t size = byte_buffer_size(buffer);
  if (size >= 3 && p[-3] == 0 && p[-2] == 0 && p[-1] == 1) return 3;
  if (size >= 2 && p[-2] == 0 && p[-1] == 0) return 2;
  if (size >= 1 && p[-1] == 0) return 1;
  return 0;
}

void byte_buffer_put_back(ByteBuffer *buffer, const uint8_t *bytes, uint32_t n) {
  if (buffer->base == nullptr || byte_buffer_size(buffer) != 0 || n > 3 || n > buffer->capacity) return;
  buffer->read = buffer->write = buffer->base;
  uint32_t w = SCAN_WORD_EMPTY;
  for (uint32_t i = 0; i < n; ++i) {
    buffer->write[i] = bytes[i];
    w = (w << 8) | bytes[i];
  }
  buffer->write += n;
  buffer->scan_word = w;
}

}  // namespace zelnar
