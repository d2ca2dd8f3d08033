// Sets profile keys of section "QORVANT" for the length of a test: on Windows in the test program's
// own profile file (see begin_test_profile), on Linux in a temporary file named by ZELNAR_PROFILE.
#ifndef ZELNAR_TESTS_SUPPORT_SCOPED_PROFILE_H
#define ZELNAR_TESTS_SUPPORT_SCOPED_PROFILE_H

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace zelnar {
namespace test {

// On Windows the per-user profile is one for every process of the user: a key that one test program
// writes there is read by every decoder that another program (another run of the suite, a host)
// makes meanwhile, which then runs at the forced processor level or without threads. So the test
// program reads and writes a profile file of its own instead: begin_test_profile (main calls it
// first) makes an empty one in the temporary directory and points the library at it,
// end_test_profile deletes it. Both do nothing on Linux, where the environment of the process names
// its profile. Returns false when the file cannot be made.
bool begin_test_profile();
void end_test_profile();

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
