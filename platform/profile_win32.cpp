// The per-user profile (win.ini). This file is compiled twice: into the DLL as it is, and into the
// static library that the test program links with ZELNAR_TEST_SEAMS, which adds the test seam
// set_profile_file (platform/test_seams.h): an ini file of the test program's own that replaces
// the per-user profile while it is set.
#include <windows.h>

#include "platform/profile.h"
#include "platform/test_seams.h"

namespace zelnar {

#if defined(ZELNAR_TEST_SEAMS)
namespace {

// The ini file that replaces the per-user profile; empty for the per-user profile.
char g_profile_file[MAX_PATH] = "";

}  // namespace

bool set_profile_file(const char *path) {
  g_profile_file[0] = '\0';
  if (path == nullptr) return true;
  uint32_t n = 0;
  while (path[n] != '\0') {
    if (n == sizeof g_profile_file - 1) return false;
    ++n;
  }
  for (uint32_t i = 0; i <= n; ++i) g_profile_file[i] = path[i];
  return true;
}
#endif

int32_t profile_get_int(const char *section, const char *key, int32_t default_value) {
#if defined(ZELNAR_TEST_SEAMS)
  if (g_profile_file[0] != '\0') {
    return static_cast<int32_t>(GetPrivateProfileIntA(section, key, default_value, g_profile_file));
  }
#endif
  return static_cast<int32_t>(GetProfileIntA(section, key, default_value));
}

uint32_t profile_get_string(const char *section, const char *key, const char *default_value, char *out, uint32_t size) {
  if (out == nullptr || size == 0) return 0;
#if defined(ZELNAR_TEST_SEAMS)
  if (g_profile_file[0] != '\0') {
    return GetPrivateProfileStringA(section, key, default_value, out, size, g_profile_file);
  }
#endif
  return GetProfileStringA(section, key, default_value, out, size);
}

void debug_output(const char *text) { OutputDebugStringA(text); }

}  // namespace zelnar
