// Profile settings and debugger output.
//
// On Windows these are the per-user profile (GetProfileIntA, GetProfileStringA) and
// OutputDebugStringA. On Linux the profile is an ini-format file named by the environment variable
// ZELNAR_PROFILE ("[SECTION]" lines, "key=value" lines, ';' or '#' comments; sections and keys are
// matched without regard to case); without the variable or the file every key is missing. Debugger
// output goes to standard error.
#ifndef ZELNAR_PLATFORM_PROFILE_H
#define ZELNAR_PLATFORM_PROFILE_H

#include <stdint.h>

namespace zelnar {

// The integer value of a key, or default_value when the key is missing. A value that does not
// start with a number reads as 0.
int32_t profile_get_int(const char *section, const char *key, int32_t default_value);

// Copies the string value of a key (or default_value when it is missing) into out, truncated to
// size - 1 characters and always terminated; returns the number of characters copied.
uint32_t profile_get_string(const char *section, const char *key, const char *default_value, char *out, uint32_t size);

// Writes a string to the debugger output.
void debug_output(const char *text);

}  // namespace zelnar

#endif
