#include <windows.h>

#include "platform/profile.h"

namespace zelnar {

int32_t profile_get_int(const char *section, const char *key, int32_t default_value) {
  return static_cast<int32_t>(GetProfileIntA(section, key, default_value));
}

uint32_t profile_get_string(const char *section, const char *key, const char *default_value, char *out,
                            uint32_t size) {
  if (out == nullptr || size == 0) return 0;
  return GetProfileStringA(section, key, default_value, out, size);
}

void debug_output(const char *text) { OutputDebugStringA(text); }

}  // namespace zelnar
