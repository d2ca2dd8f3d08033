/*
 * Answers profile lookups from an ini file and writes debugger output to stderr. Both getters go
 * through lookup, which reads the file into a heap block, searches it with profile_text_lookup and
 * frees it. Nothing is kept between calls, so an edit to the file shows at the next lookup.
 */
#include <stdio.h>
#include <stdlib.h>

#include "platform/heap.h"
#include "platform/profile.h"
#include "platform/profile_text.h"

namespace zelnar {

namespace {

// Reads the whole profile file into a fresh heap block; null when there is none.
char *read_profile_file(uint32_t *length) {
  const char *path = getenv("ZELNAR_PROFILE");
  if (path == nullptr || path[0] == '\0') return nullptr;
  FILE *file = fopen(path, "rb");
  if (file == nullptr) return nullptr;
  char *text = nullptr;
  uint32_t used = 0;
  uint32_t capacity = 0;
  // Doubles the block from 4096 bytes whenever it is full. If the first allocation fails, text
  // stays null and the key counts as missing.
  for (;;) {
    if (used == capacity) {
      const uint32_t grown = capacity == 0 ? 4096 : capacity * 2;
      if (grown > (1u << 24)) break;  // a profile is a few lines; refuse absurd files
      char *bigger = static_cast<char *>(heap_alloc(grown));
      if (bigger == nullptr) break;
      for (uint32_t i = 0; i < used; ++i) bigger[i] = text[i];
      heap_free(text);
      text = bigger;
      capacity = grown;
    }
    const size_t got = fread(text + used, 1, capacity - used, file);
    if (got == 0) break;
    used += static_cast<uint32_t>(got);
  }
  fclose(file);
  *length = used;
  return text;
}

bool lookup(const char *section, const char *key, char *out, uint32_t size) {
  uint32_t length = 0;
  char *text = read_profile_file(&length);
  if (text == nullptr) return false;
  const bool found = profile_text_lookup(text, length, section, key, out, size);
  heap_free(text);
  return found;
}

}  // namespace

int32_t profile_get_int(const char *section, const char *key, int32_t default_value) {
  char value[64];
  // A key that is present with an empty value gives 0, not default_value.
  if (!lookup(section, key, value, sizeof value)) return default_value;
  return profile_parse_int(value);
}

uint32_t profile_get_string(const char *section, const char *key, const char *default_value, char *out, uint32_t size) {
  if (out == nullptr || size == 0) return 0;
  if (!lookup(section, key, out, size)) {
    uint32_t n = 0;
    if (default_value != nullptr) {
      for (; default_value[n] != '\0' && n < size - 1; ++n) out[n] = default_value[n];
    }
    out[n] = '\0';
    return n;
  }
  // lookup reports only success, so the length is counted up to the terminator, which it wrote
  // because size is at least 1 here.
  uint32_t n = 0;
  while (out[n] != '\0') ++n;
  return n;
}

void debug_output(const char *text) {
  if (text == nullptr) return;
  fputs(text, stderr);
  fputc('\n', stderr);
  fflush(stderr);
}

}  // namespace zelnar
