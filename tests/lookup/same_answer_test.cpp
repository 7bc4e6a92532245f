// A translation call repeated with the same environment, bindings and files
// answers as the first one did, which is what a new process answers too:
// however the nodes of earlier calls were made (as heads, as fallbacks of a
// longer name, under an alias's text), and with the caches of the call on
// or off.  And each candidate file is still opened at most once.
#include "support/open_counter.h"  // first: it defines open()

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <string>
#include <vector>

#include "lookup/lookup.h"
#include "support/catalog_file.h"
#include "support/fixture.h"
#include "support/shim.h"
#include "tolk.h"

namespace {

class SameAnswerTest : public tolk_test::TolkTest, public testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    TolkTest::SetUp();
    tolk::TEST_reset_caches(GetParam());
    tolk_test::catalog_opens = &opens_;
  }
  void TearDown() override {
    tolk_test::catalog_opens = nullptr;
    for (const auto &[file, count] : opens_) EXPECT_EQ(count, 1) << file;
    TolkTest::TearDown();
  }

  static void catalog(const std::string &locale, const std::string &domain,
                      const std::string &hello) {
    ASSERT_TRUE(tolk_test::write_catalog(
        std::string(kLocaleDir) + "/" + locale + "/LC_MESSAGES/" + domain + ".mo",
        {tolk_test::header_entry("UTF-8"), {"Hello", hello}}));
  }

  std::map<std::string, int> opens_;
};

// One catalog, under the directory named, and the locale setting that
// reaches it only through a fallback that the first call's head holds and
// the node made for the setting's own text lacks.  Each row in a domain of
// its own, so that it meets every name for the first time.
TEST_P(SameAnswerTest, EveryRepeatAnswersAsTheFirstCall) {
  const struct {
    const char *directory;
    const char *lang;
  } rows[] = {
      {"de_DE.utf8", "de_DE.UTF-8"}, {"de.utf8", "de_DE.UTF-8"},  {"fr+euro", "fr_FR@euro"},
      {"de_DE+euro", "de_DE@euro"},  {"ja.eucjp", "ja_JP.eucJP"}, {"sr+latin", "sr_RS@latin"},
      {"de_DE", "de_DE.UTF-8"},      {"de", "de_DE.UTF-8"},
  };
  int n = 0;
  for (const auto &row : rows) {
    std::string domain = "d";  // appended: GCC 12 at -O3 misreads a prepended literal
    domain += std::to_string(n++);
    const std::string hello = std::string("Hello from ") + row.directory;
    catalog(row.directory, domain, hello);
    setenv("LANG", row.lang, 1);
    for (int call = 1; call <= 3; ++call)
      EXPECT_EQ(shim::dgettext(domain.c_str(), "Hello"), hello)
          << row.directory << " with " << row.lang << ", call " << call;
  }
}

// Calls one after the other in one domain: a name's node made by the call
// before (as a fallback, or as a head of its own) changes nothing for the
// names asked for later.
TEST_P(SameAnswerTest, SequencesOfNamesAnswerAsNewProcessesWould) {
  tolk_test::write_file(std::string(kLocaleDir) + "/locale.alias", "de fr\n");
  const struct Step {
    const char *domain;
    const char *lang;
    const char *hello;
  } steps[] = {
      // A name and one of its fallbacks taking turns.
      {"a", "de_DE.UTF-8", "Hallo (de_DE.utf8)"},
      {"a", "de_DE", "Hallo (de_DE)"},
      {"a", "de_DE.UTF-8", "Hallo (de_DE.utf8)"},
      // The alias de stands for fr, also once a node de exists as the
      // fallback of de_DE.
      {"b", "de_DE", "Hallo (de)"},
      {"b", "de", "Bonjour"},
      {"b", "de_DE", "Hallo (de)"},
      {"b", "de", "Bonjour"},
      // A modifier's chain, its short form and back.
      {"c", "de_DE@euro", "Hallo (de+euro)"},
      {"c", "de@euro", "Hallo (de+euro)"},
      {"c", "de_DE@euro", "Hallo (de+euro)"},
  };
  catalog("de_DE.utf8", "a", "Hallo (de_DE.utf8)");
  catalog("de_DE", "a", "Hallo (de_DE)");
  catalog("de", "b", "Hallo (de)");
  catalog("fr", "b", "Bonjour");
  catalog("de+euro", "c", "Hallo (de+euro)");
  int n = 0;
  for (const Step &step : steps) {
    SCOPED_TRACE(testing::Message() << "step " << ++n << ": " << step.lang);
    setenv("LANG", step.lang, 1);
    for (int call = 0; call < 2; ++call) EXPECT_EQ(std::string(shim::dgettext(step.domain, "Hello")), step.hello);
  }
}

INSTANTIATE_TEST_SUITE_P(Caches, SameAnswerTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) {
                           return info.param ? "On" : "Off";
                         });

}  // namespace
