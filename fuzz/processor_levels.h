// The processor levels that a host can force through the "CPUFeatures" setting, for the fuzz
// targets: each input picks one of the levels this processor can run by one byte. The settings
// are profile files written once per process; ZELNAR_PROFILE names the one in force at each open.
#ifndef ZELNAR_FUZZ_PROCESSOR_LEVELS_H
#define ZELNAR_FUZZ_PROCESSOR_LEVELS_H

#include <cpuid.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

namespace zelnar {
namespace fuzz {

struct ProcessorLevel {
  const char *setting;  // the CPUFeatures value; empty: detection
  bool needs_3dnow;
  bool needs_3dnow_ext;
};

const ProcessorLevel PROCESSOR_LEVELS[] = {
    {"cmov", false, false},                          // no MMX
    {"mmx", false, false},                           // the plain MMX forms
    {"mmx cmov mmxext", false, false},               // the MMX extensions without SSE
    {"mmx cmov mmxext sse", false, false},           //
    {"mmx cmov mmxext sse sse2", false, false},      // the SSE2 forms
    {"", false, false},                              // whatever detection finds
    {"mmx 3dnow", true, false},                      // K6-2
    {"mmx cmov mmxext 3dnow 3dnowext", true, true},  // Athlon
};

// The profile files, in plain storage: they are removed at exit, when the destructors of static
// objects may already have run.
struct LevelProfiles {
  char directory[32];
  char paths[sizeof PROCESSOR_LEVELS / sizeof PROCESSOR_LEVELS[0]][64];
  int count;
};
inline LevelProfiles level_profiles;

inline void remove_level_profiles() {
  for (int i = 0; i < level_profiles.count; ++i) remove(level_profiles.paths[i]);
  if (level_profiles.directory[0] != '\0') remove(level_profiles.directory);
}

// Writes one profile file for each level this processor runs.
inline void write_level_profiles() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  const bool extended = __get_cpuid(0x80000001u, &a, &b, &c, &d) != 0;
  const bool has_3dnow = extended && (d & (1u << 31)) != 0;
  const bool has_3dnow_ext = extended && (d & (1u << 30)) != 0;
  LevelProfiles &profiles = level_profiles;
  snprintf(profiles.directory, sizeof profiles.directory, "/tmp/zelnar_fuzz_XXXXXX");
  if (mkdtemp(profiles.directory) == nullptr) abort();
  atexit(remove_level_profiles);
  for (const ProcessorLevel &level : PROCESSOR_LEVELS) {
    if ((level.needs_3dnow && !has_3dnow) || (level.needs_3dnow_ext && !has_3dnow_ext)) continue;
    char *path = profiles.paths[profiles.count];
    snprintf(path, sizeof profiles.paths[0], "%s/level%d.ini", profiles.directory, profiles.count);
    FILE *file = fopen(path, "w");
    if (file == nullptr) abort();
    fprintf(file, "[QORVANT]\nCPUFeatures=%s\n", level.setting);
    fclose(file);
    ++profiles.count;
  }
}

// Makes the level that the byte picks the one in force for the next open.
inline void use_level(uint8_t choice) {
  if (level_profiles.count > 0) setenv("ZELNAR_PROFILE", level_profiles.paths[choice % level_profiles.count], 1);
}

}  // namespace fuzz
}  // namespace zelnar

#endif
