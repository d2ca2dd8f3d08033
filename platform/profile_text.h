// The profile file format of the Linux build, as a pure function over the file's text, so that
// the tests can feed it any content.
#ifndef ZELNAR_PLATFORM_PROFILE_TEXT_H
#define ZELNAR_PLATFORM_PROFILE_TEXT_H

#include <stdint.h>

namespace zelnar {

// Finds key in section of the ini text [text, text + length). On success copies the value into out
// (truncated to size - 1 characters, terminated) and returns true. Values are trimmed of spaces and
// tabs at both ends; a value enclosed in a pair of double or single quotes loses the quotes and
// keeps what is inside them unchanged. The first occurrence of a key wins.
bool profile_text_lookup(const char *text, uint32_t length, const char *section, const char *key, char *out,
                         uint32_t size);

// GetProfileIntA's reading of a value: optional spaces, an optional minus sign, then decimal
// digits, or "0x" and hexadecimal digits; anything else ends the number; no digits read as 0.
int32_t profile_parse_int(const char *value);

}  // namespace zelnar

#endif
