#include <windows.h>

#include "platform/profile.h"

namespace zelnar {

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

int32_t profile_get_int(const char *section, const char *key, int32_t default_value) {
  if (g_profile_file[0] != '\0') {
    return static_cast<int32_t>(GetPrivateProfileIntA(section, key, default_value, g_profile_file));
  }
  return static_cast<int32_t>(GetProfileIntA(section, key, default_value));
}

uint32_t profile_get_string(const char *section, const char *key, const char *default_value, char *out, uint32_t size) {
  if (out == nullptr || size == 0) return 0;
  if (g_profile_file[0] != '\0') {
    return GetPrivateProfileStringA(section, key, default_value, out, size, g_profile_file);
  }
  return GetProfileStringA(section, key, default_value, out, size);
}

void debug_output(const char *text) { OutputDebugStringA(text); }

}  // namespace zelnar
