/*
 * Gives tests profile keys that reach the library through a file made for the test program. On
 * Windows one file serves the whole run: begin_test_profile makes it, and each ScopedProfile adds
 * its keys and takes them out again. Elsewhere each ScopedProfile writes a file of its own and
 * names it in the environment.
 */
#include "support/scoped_profile.h"

#include <stdio.h>
#include <stdlib.h>

#include "platform/test_seams.h"

#if defined(_WIN32)
#include <windows.h>

#include "platform/profile.h"
#else
#include <unistd.h>
#endif

namespace zelnar {
namespace test {

#if defined(_WIN32)

namespace {

std::string &test_profile_path() {
  static std::string path;
  return path;
}

}  // namespace

bool begin_test_profile() {
  std::string &path = test_profile_path();
  // A non-empty path means the file exists and is in use, so a second call changes nothing.
  if (!path.empty()) return true;
  char directory[MAX_PATH];
  char name[MAX_PATH];
  const DWORD length = GetTempPathA(sizeof directory, directory);
  // GetTempPathA returns the size it needs when the buffer is too small, hence the upper check.
  // GetTempFileNameA with 0 creates the file, so a later failure has to delete it.
  if (length == 0 || length >= sizeof directory || GetTempFileNameA(directory, "zpr", 0, name) == 0) return false;
  if (!set_profile_file(name)) {
    DeleteFileA(name);
    return false;
  }
  path = name;
  // Keys of the same names in another section, which the library must not take.
  WritePrivateProfileStringA("other", "CPUFeatures", "sse2", name);
  WritePrivateProfileStringA("other", "MT_OFF", "1", name);
  return true;
}

void end_test_profile() {
  std::string &path = test_profile_path();
  if (path.empty()) return;
  // The library is pointed away from the file before it is deleted.
  set_profile_file(nullptr);
  DeleteFileA(path.c_str());
  path.clear();
}

ScopedProfile::ScopedProfile(std::initializer_list<std::pair<std::string, std::string>> keys) : keys_(keys) {
  if (!begin_test_profile()) {
    fprintf(stderr, "ScopedProfile: no profile file of the test program's own\n");
    abort();
  }
  path_ = test_profile_path();
  for (const auto &key : keys_)
    WritePrivateProfileStringA("QORVANT", key.first.c_str(), key.second.c_str(), path_.c_str());
}

ScopedProfile::~ScopedProfile() {
  // A null value removes the key, which leaves the shared file ready for the next test.
  for (const auto &key : keys_) WritePrivateProfileStringA("QORVANT", key.first.c_str(), nullptr, path_.c_str());
}

#else

bool begin_test_profile() { return true; }
void end_test_profile() {}

ScopedProfile::ScopedProfile(std::initializer_list<std::pair<std::string, std::string>> keys) : keys_(keys) {
  char name[] = "/tmp/zelnar-profile-XXXXXX";
  // mkstemp writes the final name into the array and creates the file; the descriptor is not
  // needed, as fopen opens it by name.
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
}

ScopedProfile::~ScopedProfile() {
  unsetenv("ZELNAR_PROFILE");
  if (!path_.empty()) remove(path_.c_str());
}

#endif

}  // namespace test
}  // namespace zelnar
