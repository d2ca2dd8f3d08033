/*
 * Builds the processor feature mask, either from a word list in the profile or from CPUID. The
 * profile is asked first, and a negative result there means "no override" and sends detection on
 * to the processor. An override replaces the CPUID result entirely: its words are not checked
 * against what the processor reports. The CPUID path takes its query as a callback with a context,
 * so the decoding does not depend on where the register values come from.
 */
#include "platform/cpu_features.h"

#include "platform/profile.h"

namespace zelnar {

namespace {

struct OverrideWord {
  const char *word;
  uint32_t bits;
};

// Words must be lower case here, because matching lowers only the input. No word implies another
// beyond the bits in its row: "sse2" alone leaves CPU_SSE and CPU_MMX clear.
const OverrideWord OVERRIDE_WORDS[] = {
    {"tsc", CPU_TSC},
    {"mmx", CPU_MMX},
    {"cmov", CPU_CMOV},
    {"3dnow", CPU_3DNOW},
    {"3dnowext", CPU_3DNOW_EXT},
    {"mmxext", CPU_MMX_EXT},
    {"sse", CPU_SSE | CPU_MMX_EXT},
    {"sse2", CPU_SSE2},
    {"sse3", CPU_SSE3},
    {"ht", CPU_HT},
    {"k6_mtrr", CPU_K6_MTRR},
    {"p6_mtrr", CPU_P6_MTRR},
};

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_separator(char c) { return c == ' ' || c == ',' || c == '\t' || c == '\n'; }

// Compares the word [begin, begin + length) with `word` without regard to case.
bool word_matches(const char *begin, uint32_t length, const char *word) {
  uint32_t i = 0;
  for (; i < length; ++i) {
    if (word[i] == '\0' || lower_ascii(begin[i]) != word[i]) return false;
  }
  // The table word must end here too, so the input "sse" does not match "sse2".
  return word[i] == '\0';
}

bool bit_set(uint32_t value, unsigned bit) { return ((value >> bit) & 1u) != 0; }

}  // namespace

int32_t cpu_features_from_string(const char *value) {
  if (value == nullptr || value[0] == '\0') return -1;
  const char *AUTO = "auto";
  uint32_t i = 0;
  while (AUTO[i] != '\0' && value[i] == AUTO[i]) ++i;
  if (AUTO[i] == '\0' && value[i] == '\0') return -1;  // exactly "auto", case matters

  uint32_t bits = 0;
  const char *p = value;
  while (*p != '\0') {
    while (*p != '\0' && is_separator(*p)) ++p;
    const char *begin = p;
    while (*p != '\0' && !is_separator(*p)) ++p;
    const uint32_t length = static_cast<uint32_t>(p - begin);
    // Trailing separators leave an empty word at the end of the string.
    if (length == 0) continue;
    for (const OverrideWord &entry : OVERRIDE_WORDS) {
      // Unknown words add nothing, so a value made only of them yields just the three status bits
      // below, with every optional feature off.
      if (word_matches(begin, length, entry.word)) bits |= entry.bits;
    }
  }
  return static_cast<int32_t>(bits | CPU_DETECTED | CPU_LEAF1 | CPU_EXT_LEAVES);
}

int32_t cpu_features_from_profile() {
  char value[256];
  profile_get_string("QORVANT", "CPUFeatures", "", value, sizeof value);
  return cpu_features_from_string(value);
}

uint32_t cpu_features_from_cpuid(CpuidQuery query, void *context) {
  const CpuidRegisters leaf0 = query(0, context);
  // Without leaf 1 there are no feature bits to read, and CPU_LEAF1 stays clear.
  if (leaf0.eax == 0) return CPU_DETECTED;
  char vendor[13];
  // The vendor text runs through EBX, EDX, ECX in that order, low byte first: "Auth", "enti",
  // "cAMD".
  const uint32_t vendor_words[3] = {leaf0.ebx, leaf0.edx, leaf0.ecx};
  for (int w = 0; w < 3; ++w) {
    for (int b = 0; b < 4; ++b) vendor[w * 4 + b] = static_cast<char>((vendor_words[w] >> (8 * b)) & 0xFF);
  }
  vendor[12] = '\0';

  uint32_t flags = CPU_LEAF1;
  const CpuidRegisters leaf1 = query(1, context);
  if (bit_set(leaf1.edx, 4)) flags |= CPU_TSC;
  if (bit_set(leaf1.edx, 23)) flags |= CPU_MMX;
  if (bit_set(leaf1.edx, 15)) flags |= CPU_CMOV;
  if (bit_set(leaf1.edx, 12)) flags |= CPU_P6_MTRR;
  if (bit_set(leaf1.edx, 25)) flags |= CPU_SSE | CPU_MMX_EXT;
  if (bit_set(leaf1.edx, 26)) flags |= CPU_SSE2;
  if (bit_set(leaf1.edx, 28)) flags |= CPU_HT;
  if (bit_set(leaf1.ecx, 0)) flags |= CPU_SSE3;
  const uint32_t signature = leaf1.eax;

  const CpuidRegisters ext0 = query(0x80000000u, context);
  if (ext0.eax > 0x80000000u) {
    flags |= CPU_EXT_LEAVES;
    const CpuidRegisters ext1 = query(0x80000001u, context);
    if (bit_set(ext1.edx, 31)) flags |= CPU_3DNOW;
    bool amd = true;
    const char *AMD = "AuthenticAMD";
    for (int i = 0; i < 12; ++i) amd = amd && vendor[i] == AMD[i];
    if (amd) {
      if (bit_set(ext1.edx, 30)) flags |= CPU_3DNOW_EXT;
      // The AMD MMX-extension bit counts only on processors without the 3DNow! extensions.
      if ((flags & CPU_3DNOW_EXT) == 0 && bit_set(ext1.edx, 22)) flags |= CPU_MMX_EXT;
      // Keeps family, model and stepping: 0x58C is family 5, model 8, stepping 12. The range
      // therefore starts at model 8, stepping 8, and runs to the end of family 5.
      const uint32_t family_model = signature & 0xFFF;
      if (family_model >= 0x588 && family_model <= 0x5FF) flags |= CPU_K6_MTRR;
    }
  }
  return flags | CPU_DETECTED;
}

uint32_t processor_cpu_features() { return cpu_features_from_cpuid(cpuid_query_processor, nullptr); }

uint32_t detect_cpu_features() {
  const int32_t r = cpu_features_from_profile();
  if (r >= 0) return static_cast<uint32_t>(r);
  return processor_cpu_features();
}

}  // namespace zelnar
