// A host program that loads the library at run time, as a media player does, and checks its binary
// interface through the exports alone: LoadLibrary/GetProcAddress on Windows, dlopen/dlsym on Linux.
// Usage: host_check <path of zelnar.dll or libzelnar.so>. Exit status 0 when every check passes.
#include <stdio.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "zelnar.h"

namespace {

int g_failures = 0;

void check(bool ok, const char *what) {
  printf("%s %s\n", ok ? "ok  " : "FAIL", what);
  if (!ok) ++g_failures;
}

#if defined(_WIN32)
using Library = HMODULE;
Library open_library(const char *path) { return LoadLibraryA(path); }
void *symbol(Library library, const char *name) {
  return reinterpret_cast<void *>(GetProcAddress(library, name));
}
void close_library(Library library) { FreeLibrary(library); }
#else
using Library = void *;
Library open_library(const char *path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
void *symbol(Library library, const char *name) { return dlsym(library, name); }
void close_library(Library library) { dlclose(library); }
#endif

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s <library>\n", argv[0]);
    return 2;
  }
  Library library = open_library(argv[1]);
  if (library == nullptr) {
    fprintf(stderr, "cannot load %s\n", argv[1]);
    return 1;
  }
  using VersionFn = int32_t(ZELNAR_CALL *)(void);
  const char *exports[] = {"Zelnar_decoder_version", "open_Zelnar_Video_stream", "open_Zelnar_Video_stream_ex",
                           "open_Zelnar_Subpic_stream"};
  for (const char *name : exports) {
    char what[128];
    snprintf(what, sizeof what, "export %s under its undecorated name", name);
    check(symbol(library, name) != nullptr, what);
  }
  VersionFn version = reinterpret_cast<VersionFn>(symbol(library, "Zelnar_decoder_version"));
  check(version != nullptr && version() == 2, "Zelnar_decoder_version() returns 2");
  close_library(library);
  printf("%d failure(s)\n", g_failures);
  return g_failures == 0 ? 0 : 1;
}
