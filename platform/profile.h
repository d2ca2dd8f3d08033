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

#if defined(_WIN32)
// For the test program: while a path is set, the profile is read from that ini file
// (GetPrivateProfileIntA, GetPrivateProfileStringA) rather than from the per-user profile. The
// per-user profile is one for every process of the user, so settings that one test program forces
// there reach whatever decoder another program makes meanwhile. A null or empty path restores the
// per-user profile. False (and the per-user profile) when the path is longer than MAX_PATH - 1. Set
// it only while no other thread of the process reads the profile.
bool set_profile_file(const char *path);
#endif

}  // namespace zelnar

#endif
