// Test fixture: every test runs in a fresh temporary working directory with
// the locale environment cleared, and the platform's standard directories
// on the drive "T:", which on this host is the relative directory T: inside
// the temporary directory.  So the default catalog directory is
// "T:/usr/share/locale", the locale alias file
// "T:/usr/share/locale/locale.alias" and the charset alias file
// "T:/usr/lib/charset.alias", all inside the sandbox.
#ifndef TOLK_TESTS_FIXTURE_H
#define TOLK_TESTS_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tolk_test {

// Unsets LANGUAGE, LANG, every LC_* variable, OUTPUT_CHARSET, UNIXROOT,
// HOME and X11ROOT.
void clear_locale_environment();

// Writes DATA to PATH, creating the missing directories.
void write_file(const std::string &path, std::string_view data);

// Reads a whole file (empty string when it cannot be read).
std::string read_file(const std::string &path);

// Creates PATH and its parents.
void make_dirs(const std::string &path);

class TolkTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The temporary directory, which is also the working directory.
  const std::string &sandbox() const { return sandbox_; }

  // The default catalog directory under the fixture's drive.
  static constexpr const char *kDrive = "T:";
  static constexpr const char *kLocaleDir = "T:/usr/share/locale";

 private:
  std::string sandbox_;
  std::string previous_cwd_;
};

}  // namespace tolk_test

#endif  // TOLK_TESTS_FIXTURE_H
