// The one pass over the environment that a translation call makes must give
// exactly what getenv gives for each variable it reads: the first entry of
// a name, empty values as they are, names that only begin like another
// passed over, entries without '=' ignored.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/fixture.h"

extern char **environ;

namespace {

using tolk::platform::CallEnvironment;
using tolk::platform::read_call_environment;

// Installs a generated environment for the life of the object.
class InstalledEnvironment {
 public:
  explicit InstalledEnvironment(std::vector<std::string> entries) : entries_(std::move(entries)) {
    for (std::string &e : entries_) pointers_.push_back(e.data());
    pointers_.push_back(nullptr);
    saved_ = environ;
    environ = pointers_.data();
  }
  ~InstalledEnvironment() { environ = saved_; }
  InstalledEnvironment(const InstalledEnvironment &) = delete;
  InstalledEnvironment &operator=(const InstalledEnvironment &) = delete;

 private:
  std::vector<std::string> entries_;
  std::vector<char *> pointers_;
  char **saved_;
};

// getenv's answer and the pass's, the same pointer or both NULL.
void expect_same(const char *category) {
  const CallEnvironment env = read_call_environment(category);
  EXPECT_EQ(env.unixroot, getenv("UNIXROOT"));
  EXPECT_EQ(env.language, getenv("LANGUAGE"));
  EXPECT_EQ(env.lc_all, getenv("LC_ALL"));
  EXPECT_EQ(env.category, getenv(category));
  EXPECT_EQ(env.lang, getenv("LANG"));
}

class CallEnvironmentTest : public tolk_test::TolkTest {};

constexpr const char *kCategories[] = {"LC_MESSAGES", "LC_ALL", "LC_TIME", "LC_XXX",
                                       "LC_CTYPE"};

TEST_F(CallEnvironmentTest, HandPickedEnvironments) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"LANG=de"},
      {"LANG="},                                      // empty stays empty
      {"LANG=de", "LANG=fr"},                         // the first wins
      {"LANG", "LANG=de"},                            // no '=': no entry
      {"LAN=x", "LANGX=y", "LANGUAGEX=z", "LANGUAG=w", "LANGUAGE=fr:de", "LANG=de"},
      {"LANGUAGE=", "LANGUAGE=fr"},
      {"LC_ALL=C", "LC_ALL=de", "LC_AL=x", "LC_ALLX=y", "LC_=z", "LC="},
      {"LC_MESSAGES=sv", "LC_MESSAGE=x", "LC_MESSAGESX=y", "LC_TIME=fi"},
      {"LC_XXX=xx", "LC_XX=x"},
      {"UNIXROOT=T:", "UNIXROOT=U:", "UNIXROO=x", "UNIXROOTX=y", "U=z", "U"},
      {"=LANG", "==", "=", "L", "LA", "LAN", "LC", "LC_", "LC_A", "LC_ALL", "UNIX"},
      {"LANG=de=fr", "LC_ALL==", "UNIXROOT=:"},       // '=' inside the value
      {"lang=de", "Lang=fr", "LANG=sv"},              // names are case-sensitive
  };
  for (const auto &entries : cases) {
    InstalledEnvironment installed(entries);
    for (const char *category : kCategories) {
      SCOPED_TRACE(testing::Message() << category << " in environment of " << entries.size());
      expect_same(category);
    }
  }
}

TEST_F(CallEnvironmentTest, GeneratedEnvironments) {
  // Names the pass reads, names that share their beginnings, and others.
  const std::vector<std::string> names = {
      "LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LC_TIME", "LC_XXX", "UNIXROOT", "HOME",
      "LAN", "LANGU", "LANGUAGES", "LC_", "LC_A", "LC_ALLX", "LC_MESSAGE", "UNIXROOT_",
      "U", "L", "PATH", "LOGNAME", "LESS", "USER", "HOSTNAME", "",
      // The first letter of one name with the second of another.
      "LNIXROOT", "UANG", "UC_ALL", "UCIXROOT", "LAIXROOT"};
  const std::vector<std::string> values = {"", "de", "fr:de", "C", "T:", "=", "x=y", "de_DE.UTF-8"};
  std::mt19937 random(20261224);
  for (int round = 0; round < 400; ++round) {
    std::vector<std::string> entries;
    const size_t count = random() % 40;
    for (size_t i = 0; i < count; ++i) {
      const std::string &name = names[random() % names.size()];
      if (random() % 10 == 0)
        entries.push_back(name);  // no '='
      else
        entries.push_back(name + "=" + values[random() % values.size()]);
    }
    InstalledEnvironment installed(entries);
    for (const char *category : kCategories) {
      SCOPED_TRACE(testing::Message() << "round " << round << ", " << category);
      expect_same(category);
    }
  }
}

TEST_F(CallEnvironmentTest, NoEnvironmentAtAll) {
  char **saved = environ;
  environ = nullptr;
  const CallEnvironment env = read_call_environment("LC_MESSAGES");
  environ = saved;
  EXPECT_EQ(env.unixroot, nullptr);
  EXPECT_EQ(env.language, nullptr);
  EXPECT_EQ(env.lc_all, nullptr);
  EXPECT_EQ(env.category, nullptr);
  EXPECT_EQ(env.lang, nullptr);
}

}  // namespace
