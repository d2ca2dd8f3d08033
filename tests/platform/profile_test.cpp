#include <gtest/gtest.h>
#include <string.h>

#include <string>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "platform/cpu_features.h"
#include "platform/profile.h"
#include "platform/profile_text.h"
#include "support/scoped_profile.h"

namespace zelnar {
namespace {

std::string lookup(const char *text, const char *section, const char *key, bool *found = nullptr) {
  char out[256] = "untouched";
  const bool ok = profile_text_lookup(text, static_cast<uint32_t>(strlen(text)), section, key, out, sizeof out);
  if (found != nullptr) *found = ok;
  return ok ? std::string(out) : std::string("<missing>");
}

TEST(ProfileText, Lookup) {
  const char *text =
      "; comment\n"
      "[Other]\nMT_OFF=5\n"
      "[qorvant]\r\n"
      "  MT_OFF = 1 \r\n"
      "cpufeatures=\"auto \"\n"
      "# another comment\n"
      "Empty=\n"
      "Quoted='x'\n"
      "MT_OFF=2\n"
      "[Last]\nkey=v";
  EXPECT_EQ(lookup(text, "QORVANT", "MT_OFF"), "1") << "sections and keys ignore case; first wins";
  EXPECT_EQ(lookup(text, "QORVANT", "CPUFeatures"), "auto ") << "quotes keep inner spaces";
  EXPECT_EQ(lookup(text, "QORVANT", "Empty"), "");
  EXPECT_EQ(lookup(text, "QORVANT", "Quoted"), "x");
  EXPECT_EQ(lookup(text, "QORVANT", "missing"), "<missing>");
  EXPECT_EQ(lookup(text, "Other", "MT_OFF"), "5");
  EXPECT_EQ(lookup(text, "Last", "key"), "v") << "no final line feed";
  EXPECT_EQ(lookup(text, "Nowhere", "key"), "<missing>");
}

TEST(ProfileText, Truncation) {
  std::string text = "[QORVANT]\nCPUFeatures=" + std::string(300, 'a') + "\n";
  char out[256];
  ASSERT_TRUE(
      profile_text_lookup(text.data(), static_cast<uint32_t>(text.size()), "QORVANT", "CPUFeatures", out, sizeof out));
  EXPECT_EQ(strlen(out), 255u);
}

TEST(ProfileText, Integers) {
  struct Case {
    const char *text;
    int32_t value;
  } cases[] = {{"1", 1}, {"0", 0}, {"  42x", 42}, {"-7", -7}, {"0x1F", 31}, {"yes", 0}, {"", 0}, {"12 34", 12}};
  for (const Case &c : cases) EXPECT_EQ(profile_parse_int(c.text), c.value) << '"' << c.text << '"';
}

TEST(Profile, ReadsSectionQorvant) {
  EXPECT_EQ(profile_get_int("QORVANT", "MT_OFF", 0), 0) << "no profile: the default";
  EXPECT_EQ(profile_get_int("QORVANT", "MT_OFF", 9), 9);
  {
    test::ScopedProfile profile({{"MT_OFF", "3"}, {"CPUFeatures", "mmx sse"}});
    EXPECT_EQ(profile_get_int("QORVANT", "MT_OFF", 0), 3);
    char value[256];
    EXPECT_EQ(profile_get_string("QORVANT", "CPUFeatures", "", value, sizeof value), 7u);
    EXPECT_STREQ(value, "mmx sse");
    EXPECT_EQ(profile_get_string("QORVANT", "Absent", "dflt", value, sizeof value), 4u);
    EXPECT_STREQ(value, "dflt");
  }
  char value[256];
  profile_get_string("QORVANT", "CPUFeatures", "", value, sizeof value);
  EXPECT_STREQ(value, "");
}

#if defined(_WIN32)
// The per-user profile is one for all the user's processes: what a test forces must stay in the
// test program's own profile file, or a decoder that another program makes meanwhile (another run
// of the suite, a host) takes the forced processor level. The words below are ones no test forces,
// so another program writing the per-user profile at the same time cannot make this pass.
TEST(Profile, ForcedKeysStayInTheTestProgram) {
  char seen[256];
  {
    test::ScopedProfile profile({{"CPUFeatures", "MMX  ht"}, {"MT_OFF", "417"}});
    EXPECT_EQ(detect_cpu_features(), static_cast<uint32_t>(cpu_features_from_string("MMX  ht")));
    EXPECT_EQ(profile_get_int("QORVANT", "MT_OFF", 0), 417);
    GetProfileStringA("QORVANT", "CPUFeatures", "", seen, sizeof seen);
    EXPECT_STRNE(seen, "MMX  ht") << "the forced word reached the per-user profile";
    EXPECT_NE(GetProfileIntA("QORVANT", "MT_OFF", 0), 417u) << "the forced MT_OFF reached the per-user profile";
  }
  EXPECT_EQ(profile_get_int("QORVANT", "MT_OFF", 0), 0) << "the key outlived its ScopedProfile";
}

// Without a file of its own the library reads the per-user profile (a section no decoder reads).
TEST(Profile, ReadsThePerUserProfileWithoutAFile) {
  const char *section = "ZelnarProfileTest";
  test::end_test_profile();
  WriteProfileStringA(section, "Word", "per user");
  WriteProfileStringA(section, "Number", "23");
  char value[256];
  const uint32_t length = profile_get_string(section, "Word", "", value, sizeof value);
  const int32_t number = profile_get_int(section, "Number", 0);
  WriteProfileStringA(section, nullptr, nullptr);
  ASSERT_TRUE(test::begin_test_profile());
  EXPECT_EQ(length, 8u);
  EXPECT_STREQ(value, "per user");
  EXPECT_EQ(number, 23);
  EXPECT_EQ(profile_get_int(section, "Number", 0), 0) << "the test program's own file holds no such key";
}
#endif

}  // namespace
}  // namespace zelnar
