#include "support/scoped_profile.h"

#include <stdio.h>
#include <stdlib.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace zelnar {
namespace test {

ScopedProfile::ScopedProfile(std::initializer_list<std::pair<std::string, std::string>> keys) : keys_(keys) {
#if defined(_WIN32)
  for (const auto &key : keys_) WriteProfileStringA("QORVANT", key.first.c_str(), key.second.c_str());
#else
  char name[] = "/tmp/zelnar-profile-XXXXXX";
  const int fd = mkstemp(name);
  if (fd >= 0) close(fd);
  path_ = name;
  FILE *file = fopen(path_.c_str(), "w");
  if (file != nullptr) {
    fputs("[other]\nCPUFeatures=sse2\nMT_OFF=1\n\n[QORVANT]\n", file);
    for (const auto &key : keys_) fprintf(file, "%s=\"%s\"\n", key.first.c_str(), key.second.c_str());
    fclose(file);
  }
  setenv("ZELNAR_PROFILE", path_.c_str(), 1);
#endif
}

ScopedProfile::~ScopedProfile() {
#if defined(_WIN32)
  for (const auto &key : keys_) WriteProfileStringA("QORVANT", key.first.c_str(), nullptr);
#else
  unsetenv("ZELNAR_PROFILE");
  if (!path_.empty()) remove(path_.c_str());
#endif
}

}  // namespace test
}  // namespace zelnar
