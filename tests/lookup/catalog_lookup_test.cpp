// Real translations end to end: catalogs written under the sandbox's
// standard directory, looked up through the public calls with the locale
// chosen by the environment.
//
// The executable counts the catalog files it opens (an interposed open), to
// show that each candidate file is opened at most once per process.
#include "support/open_counter.h"  // first: it defines open()

#include <stdlib.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/alloc.h"
#include "support/catalog_file.h"
#include "support/fixture.h"
#include "support/shim.h"

namespace {

using tolk_test::CatalogEntry;

class CatalogLookupTest : public tolk_test::TolkTest {
 protected:
  void SetUp() override {
    TolkTest::SetUp();
    tolk_test::catalog_opens = &opens_;
  }
  void TearDown() override {
    tolk_test::catalog_opens = nullptr;
    TolkTest::TearDown();
  }

  static std::string path_of(const std::string &locale, const std::string &category = "LC_MESSAGES") {
    return std::string(kLocaleDir) + "/" + locale + "/" + category + "/app.mo";
  }

  static void catalog(const std::string &locale, std::vector<CatalogEntry> entries,
                      const std::string &category = "LC_MESSAGES") {
    entries.push_back(tolk_test::header_entry("UTF-8"));
    ASSERT_TRUE(tolk_test::write_catalog(path_of(locale, category), entries));
  }

  static std::string tr(const char *message) { return shim::dgettext("app", message); }

  // Opens counted since the last call of this.
  std::map<std::string, int> take_opens() {
    std::map<std::string, int> seen;
    seen.swap(opens_);
    return seen;
  }

  std::map<std::string, int> opens_;
};

TEST_F(CatalogLookupTest, TranslatesThroughEveryCall) {
  catalog("de", {{"Hello", "Hallo"}});
  setenv("LANG", "de", 1);
  EXPECT_EQ(tr("Hello"), "Hallo");
  EXPECT_STREQ(shim::dcgettext("app", "Hello", TOLK_LC_MESSAGES), "Hallo");
  ASSERT_STREQ(shim::textdomain("app"), "app");
  EXPECT_STREQ(shim::gettext("Hello"), "Hallo");
  // Without a translation the very argument comes back.
  const char *missing = "Not there";
  EXPECT_EQ(shim::gettext(missing), missing);
  EXPECT_EQ(shim::dgettext("other", "Hello"), std::string("Hello"));
}

TEST_F(CatalogLookupTest, FallsBackFromTheFullNameToTheLanguage) {
  catalog("de", {{"Hello", "Hallo"}});
  setenv("LANG", "de_DE.UTF-8", 1);
  EXPECT_EQ(tr("Hello"), "Hallo");
}

TEST_F(CatalogLookupTest, CatalogUnderAModifierNameIsFoundByThatName) {
  catalog("de_DE@euro", {{"Price", "Preis in Euro"}});
  catalog("de", {{"Price", "Preis"}});
  setenv("LANG", "de_DE@euro", 1);
  EXPECT_EQ(tr("Price"), "Preis in Euro");
  // The same name again, now answered by the node of that very name.
  EXPECT_EQ(tr("Price"), "Preis in Euro");
}

TEST_F(CatalogLookupTest, LocaleListOrder) {
  catalog("fr", {{"Hello", "Bonjour"}});
  catalog("de", {{"Hello", "Hallo"}, {"Bye", "Tschuess"}});
  setenv("LANG", "de_DE", 1);
  const struct {
    const char *language;
    const char *message;
    const char *expected;
  } cases[] = {
      {"fr:de", "Hello", "Bonjour"},
      {"de:fr", "Hello", "Hallo"},
      // Not in the first catalog: the next locale name has it.
      {"fr:de", "Bye", "Tschuess"},
      // C ends the list before de is reached.
      {"fr:C:de", "Bye", "Bye"},
      {"fr:POSIX:de", "Bye", "Bye"},
      {"fr:C:de", "Hello", "Bonjour"},
      {"::it::de", "Hello", "Hallo"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.language << " " << c.message);
    setenv("LANGUAGE", c.language, 1);
    EXPECT_EQ(tr(c.message), c.expected);
  }
}

TEST_F(CatalogLookupTest, PluralFormsByTheDefaultRule) {
  catalog("de", {tolk_test::plural_entry("File", "Files", {"Datei", "Dateien"})});
  setenv("LANG", "de", 1);
  ASSERT_STREQ(shim::textdomain("app"), "app");
  const struct {
    uint32_t count;
    const char *form;
  } cases[] = {{1, "Datei"}, {0, "Dateien"}, {2, "Dateien"}, {5, "Dateien"},
               {0xffffffffu, "Dateien"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.count);
    EXPECT_STREQ(shim::ngettext("File", "Files", c.count), c.form);
    EXPECT_STREQ(shim::dngettext("app", "File", "Files", c.count), c.form);
    EXPECT_STREQ(shim::dcngettext("app", "File", "Files", c.count, TOLK_LC_MESSAGES), c.form);
  }
  // Untranslated: the singular for 1, the plural otherwise.
  EXPECT_STREQ(shim::ngettext("Dir", "Dirs", 1), "Dir");
  EXPECT_STREQ(shim::ngettext("Dir", "Dirs", 3), "Dirs");
}

TEST_F(CatalogLookupTest, CategoryChoosesTheCatalogDirectory) {
  catalog("de", {{"Hello", "Hallo"}});
  catalog("de", {{"Hello", "Hallo (Zeit)"}, {"noon", "Mittag"}}, "LC_TIME");
  setenv("LANG", "de", 1);
  EXPECT_STREQ(shim::dcgettext("app", "Hello", TOLK_LC_TIME), "Hallo (Zeit)");
  EXPECT_STREQ(shim::dcgettext("app", "Hello", TOLK_LC_MESSAGES), "Hallo");
  EXPECT_STREQ(shim::dcgettext("app", "noon", TOLK_LC_MESSAGES), "noon");
  // 5 is this library's LC_TIME; 1729 is its LC_MESSAGES.
  EXPECT_STREQ(shim::dcgettext("app", "noon", 5), "Mittag");
  EXPECT_STREQ(shim::dcgettext("app", "noon", 1729), "noon");
  // A category's own variable picks its locale.
  catalog("fr", {{"noon", "midi"}}, "LC_TIME");
  setenv("LC_TIME", "fr", 1);
  EXPECT_STREQ(shim::dcgettext("app", "noon", TOLK_LC_TIME), "midi");
  EXPECT_STREQ(shim::dcgettext("app", "Hello", TOLK_LC_MESSAGES), "Hallo");
}

TEST_F(CatalogLookupTest, SecondIdenticalCallLoadsNothing) {
  catalog("de", {{"Hello", "Hallo"}});
  setenv("LANG", "de_DE.UTF-8", 1);
  EXPECT_EQ(tr("Hello"), "Hallo");
  EXPECT_EQ(tr("Missing"), "Missing");
  const std::map<std::string, int> first = take_opens();
  EXPECT_EQ(first.at(path_of("de")), 1);
  EXPECT_EQ(first.at(path_of("de_DE.UTF-8")), 1);
  for (const auto &[path, count] : first) EXPECT_EQ(count, 1) << path;

  tolk::fault::reset();
  EXPECT_EQ(tr("Hello"), "Hallo");
  EXPECT_EQ(tr("Missing"), "Missing");
  EXPECT_EQ(tolk::fault::attempts(), 0u);
  EXPECT_TRUE(take_opens().empty());
}

// Locale names sharing less specific candidates, an invalid file, a missing
// one, many calls: every candidate file is opened once at most, and a file
// that failed to load never again.
TEST_F(CatalogLookupTest, EachCandidateFileIsOpenedAtMostOnce) {
  tolk_test::write_file(path_of("de_DE"), "not a catalog, only text\n");
  catalog("de", {{"Hello", "Hallo"}, tolk_test::plural_entry("File", "Files", {"Datei", "Dateien"})});
  catalog("fr", {{"Bye", "Au revoir"}});
  setenv("LANGUAGE", "de_AT:de_DE.UTF-8:de_DE:de:fr", 1);
  setenv("LANG", "de_DE", 1);
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(tr("Hello"), "Hallo");
    EXPECT_EQ(tr("Bye"), "Au revoir");
    EXPECT_EQ(tr("Nowhere"), "Nowhere");
    EXPECT_STREQ(shim::dngettext("app", "File", "Files", 2), "Dateien");
    EXPECT_STREQ(shim::dcgettext("app", "Hello", TOLK_LC_TIME), "Hello");
  }
  const std::map<std::string, int> opens = take_opens();
  for (const auto &[path, count] : opens) EXPECT_EQ(count, 1) << path;
  for (const char *locale : {"de_AT", "de_DE", "de_DE.UTF-8", "de", "fr"})
    EXPECT_EQ(opens.count(path_of(locale)), 1u) << locale;
  EXPECT_EQ(opens.count(path_of("de_DE", "LC_TIME")), 1u);
}

}  // namespace
