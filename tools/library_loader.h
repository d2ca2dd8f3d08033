// Loads the library at run time and resolves its exports, as a host program does: LoadLibrary and
// GetProcAddress on Windows, dlopen and dlsym on Linux. Shared by the tools.
#ifndef ZELNAR_TOOLS_LIBRARY_LOADER_H
#define ZELNAR_TOOLS_LIBRARY_LOADER_H

#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "zelnar.h"

namespace tools {

// Owns the loaded library: the function pointers are valid only after load() returned true and
// until the destructor unloads it, so every stream must be freed before this object goes.
struct ZelnarLibrary {
  using VersionFn = int32_t(ZELNAR_CALL *)(void);
  using OpenFn = StreamObject *(ZELNAR_CALL *)(void);
  using OpenExFn = StreamObject *(ZELNAR_CALL *)(int32_t, int32_t, int32_t);

  VersionFn version = nullptr;
  OpenFn open = nullptr;
  OpenExFn open_ex = nullptr;
  void *handle = nullptr;
  // Set only when load() returns false; the caller prints it.
  std::string error;

  // The library's file name beside the program (argv[0]'s folder), or in the current folder.
  static std::string default_path(const char *argv0) {
#if defined(_WIN32)
    const char *name = "zelnar.dll";
#else
    const char *name = "libzelnar.so";
#endif
    std::string program = argv0 != nullptr ? argv0 : "";
    const size_t slash = program.find_last_of("/\\");
    // The "./" matters on Linux: dlopen searches the system's library folders for a name without a
    // slash.
    if (slash == std::string::npos) return std::string("./") + name;
    // Keeps the separator, so "/opt/bin/tool" gives "/opt/bin/" plus the name.
    return program.substr(0, slash + 1) + name;
  }

  bool load(const std::string &path) {
#if defined(_WIN32)
    HMODULE module = LoadLibraryA(path.c_str());
    handle = reinterpret_cast<void *>(module);
    if (module == nullptr) {
      error = "cannot load " + path;
      return false;
    }
    version = reinterpret_cast<VersionFn>(reinterpret_cast<void *>(GetProcAddress(module, "Zelnar_decoder_version")));
    open = reinterpret_cast<OpenFn>(reinterpret_cast<void *>(GetProcAddress(module, "open_Zelnar_Video_stream")));
    open_ex =
        reinterpret_cast<OpenExFn>(reinterpret_cast<void *>(GetProcAddress(module, "open_Zelnar_Video_stream_ex")));
#else
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      // dlerror clears its message when read, so it is called once and kept; it may be null, which
      // must not reach std::string.
      const char *why = dlerror();
      error = "cannot load " + path + (why != nullptr ? std::string(": ") + why : std::string());
      return false;
    }
    version = reinterpret_cast<VersionFn>(dlsym(handle, "Zelnar_decoder_version"));
    open = reinterpret_cast<OpenFn>(dlsym(handle, "open_Zelnar_Video_stream"));
    open_ex = reinterpret_cast<OpenExFn>(dlsym(handle, "open_Zelnar_Video_stream_ex"));
#endif
    // The handle stays set on this failure, and the destructor unloads the library.
    if (version == nullptr || open == nullptr || open_ex == nullptr) {
      error = path + " lacks the library's exports";
      return false;
    }
    return true;
  }

  ~ZelnarLibrary() {
    // Null when load() was never called or could not load the file, so there is nothing to
    // release.
    if (handle == nullptr) return;
#if defined(_WIN32)
    FreeLibrary(reinterpret_cast<HMODULE>(handle));
#else
    dlclose(handle);
#endif
  }
};

}  // namespace tools

#endif
