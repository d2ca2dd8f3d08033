#include <gtest/gtest.h>

#include <string.h>

#include <string>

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
  ASSERT_TRUE(profile_text_lookup(text.data(), static_cast<uint32_t>(text.size()), "QORVANT", "CPUFeatures", out,
                                  sizeof out));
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

}  // namespace
}  // namespace zelnar
