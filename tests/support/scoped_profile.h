// Sets profile keys of section "QORVANT" for the length of a test: on Windows in the real profile
// (WriteProfileStringA), on Linux in a temporary file named by ZELNAR_PROFILE.
#ifndef ZELNAR_TESTS_SUPPORT_SCOPED_PROFILE_H
#define ZELNAR_TESTS_SUPPORT_SCOPED_PROFILE_H

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace zelnar {
namespace test {

class ScopedProfile {
 public:
  // keys: (key, value) pairs of section "QORVANT".
  explicit ScopedProfile(std::initializer_list<std::pair<std::string, std::string>> keys);
  ~ScopedProfile();
  ScopedProfile(const ScopedProfile &) = delete;
  ScopedProfile &operator=(const ScopedProfile &) = delete;

 private:
  std::vector<std::pair<std::string, std::string>> keys_;
  std::string path_;
};

}  // namespace test
}  // namespace zelnar

#endif
