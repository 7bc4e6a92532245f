// Translations through the whole lookup: the locale list decides which
// catalog answers, the directory rules decide where it lies, and neither
// errno nor the heap is disturbed by a call.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "common/alloc.h"
#include "lookup/lookup.h"
#include "lookup/recorder.h"
#include "support/catalog_file.h"
#include "support/fixture.h"
#include "support/shim.h"
#include "tolk.h"

namespace {

using Event = tolk::observe::Event;
using tolk_test::plural_entry;
using tolk_test::write_catalog;

class TranslationTest : public tolk_test::TolkTest {
 protected:
  void TearDown() override {
    _nl_domain_bindings__ = nullptr;
    std::free(binding_);
    TolkTest::TearDown();
  }

  static std::string path(const std::string &locale, const std::string &domain = "app",
                          const std::string &category = "LC_MESSAGES",
                          const std::string &root = kLocaleDir) {
    return root + "/" + locale + "/" + category + "/" + domain + ".mo";
  }

  // The only binding: DOMAIN in DIRECTORY, as the lookup finds it.
  domain_binding *bind(const char *domain, const char *directory) {
    std::free(binding_);
    const size_t n = std::strlen(domain), d = std::strlen(directory);
    binding_ = static_cast<domain_binding *>(std::calloc(1, sizeof(domain_binding) + n + 1 + d + 1));
    std::memcpy(binding_->domain_name, domain, n + 1);
    binding_->directory = binding_->domain_name + n + 1;
    std::memcpy(binding_->directory, directory, d + 1);
    _nl_domain_bindings__ = binding_;
    return binding_;
  }

  domain_binding *binding_ = nullptr;
};

TEST_F(TranslationTest, FullLocaleNameFallsBackToTheLanguage) {
  ASSERT_TRUE(write_catalog(path("de"), {{"Hello", "Hallo"}}));
  setenv("LANG", "de_DE.ISO8859-1", 1);
  tolk_test::Recorder recorder;
  errno = 42;
  EXPECT_STREQ(shim::dgettext("app", "Hello"), "Hallo");
  EXPECT_EQ(errno, 42);
  EXPECT_EQ(recorder.last(Event::kMessageFound).a, path("de"));
  EXPECT_EQ(recorder.last(Event::kResult).b, "translated");
  EXPECT_STREQ(shim::dgettext("app", "Absent"), "Absent");
  EXPECT_EQ(errno, 42);
}

TEST_F(TranslationTest, LocaleListIsTriedInOrder) {
  ASSERT_TRUE(write_catalog(path("fr"), {{"Hello", "Bonjour"}}));
  ASSERT_TRUE(write_catalog(path("de"), {{"Hello", "Hallo"}, {"Bye", "Tschüss"}}));
  setenv("LANG", "de", 1);
  const struct {
    const char *language;
    const char *hello, *bye;
  } cases[] = {
      {"fr:de", "Bonjour", "Tschüss"},  // the list goes on past a catalog without it
      {"sv:de:fr", "Hallo", "Tschüss"},
      {"fr:C:de", "Bonjour", "Bye"},    // names behind C are never tried
      {"sv:POSIX:de", "Hello", "Bye"},
      {"::fr::", "Bonjour", "Bye"},
      {"", "Hallo", "Tschüss"},
  };
  for (const auto &c : cases) {
    setenv("LANGUAGE", c.language, 1);
    EXPECT_STREQ(shim::dgettext("app", "Hello"), c.hello) << c.language;
    EXPECT_STREQ(shim::dgettext("app", "Bye"), c.bye) << c.language;
  }
  // LANGUAGE is ignored while the locale is C.
  setenv("LANGUAGE", "fr", 1);
  setenv("LC_ALL", "C", 1);
  EXPECT_STREQ(shim::dgettext("app", "Hello"), "Hello");
}

TEST_F(TranslationTest, PluralFormsFollowTheCountAndStayInsideTheTranslation) {
  ASSERT_TRUE(write_catalog(
      path("de"), {plural_entry("file", "files", {"Datei", "Dateien"}),
                   plural_entry("dir", "dirs", {"nur eine Form"}),
                   {"Hello", "Hallo"}}));
  setenv("LANG", "de", 1);
  const struct {
    const char *id;
    uint32_t count;
    const char *expected;
  } cases[] = {
      {"file", 0, "Dateien"}, {"file", 1, "Datei"}, {"file", 2, "Dateien"},
      {"file", UINT32_MAX, "Dateien"},
      // Fewer forms than the rule's index: the first form.
      {"dir", 1, "nur eine Form"}, {"dir", 5, "nur eine Form"},
      // A plural call on a message stored without forms.
      {"Hello", 3, "Hallo"},
      // Untranslated: the singular for 1, the plural otherwise.
      {"absent", 1, "absent"}, {"absent", 0, "absents"},
  };
  for (const auto &c : cases) {
    const std::string plural = std::string(c.id) + (std::strcmp(c.id, "absent") == 0 ? "s" : "x");
    errno = 6;
    const char *result = shim::dngettext("app", c.id, plural.c_str(), c.count);
    EXPECT_STREQ(result, c.expected) << c.id << " " << c.count;
    EXPECT_EQ(errno, 6);
  }
}

TEST_F(TranslationTest, CategoryChoosesTheCatalogFile) {
  ASSERT_TRUE(write_catalog(path("de", "app", "LC_TIME"), {{"today", "heute"}}));
  ASSERT_TRUE(write_catalog(path("de", "app", "LC_XXX"), {{"today", "heut"}}));
  setenv("LANG", "de", 1);
  EXPECT_STREQ(shim::dcgettext("app", "today", TOLK_LC_TIME), "heute");
  EXPECT_STREQ(shim::dgettext("app", "today"), "today");
  EXPECT_STREQ(shim::dcgettext("app", "today", 99), "heut");
  // The category variable decides for its own category only.
  unsetenv("LANG");
  setenv("LC_TIME", "de", 1);
  EXPECT_STREQ(shim::dcgettext("app", "today", TOLK_LC_TIME), "heute");
  EXPECT_STREQ(shim::dcgettext("app", "today", 99), "today");
}

TEST_F(TranslationTest, CatalogsLieWhereTheBindingSaysAtLookupTime) {
  setenv("LANG", "de", 1);
  ASSERT_TRUE(write_catalog(path("de", "app", "LC_MESSAGES", "x11/XFree86/lib/X11/locale"),
                            {{"Hello", "Hallo (relativ)"}}));
  domain_binding *b = bind("app", "x11/XFree86/lib/X11/locale");
  EXPECT_STREQ(shim::dgettext("app", "Hello"), "Hallo (relativ)");
  EXPECT_STREQ(b->directory, "x11/XFree86/lib/X11/locale");
  // A directory beginning with "/" stands for the standard one.
  ASSERT_TRUE(write_catalog(path("de", "std"), {{"Hello", "Hallo (Standard)"}}));
  b = bind("std", "/opt/app/share/locale");
  EXPECT_STREQ(shim::dgettext("std", "Hello"), "Hallo (Standard)");
  EXPECT_STREQ(b->directory, "T:/usr/share/locale");
}

TEST_F(TranslationTest, ScratchFailuresNeverLeakAndNeverGiveAWrongResult) {
  // Names longer than the driver's inline buffers, but still valid file
  // name components, so the catalog exists.  The repeated calls must walk
  // the list, not take its memo.
  tolk::TEST_reset_caches(false);
  const std::string locale(200, 'l');
  const std::string domain(245, 'd');
  ASSERT_TRUE(write_catalog(path(locale, domain), {{"Hello", "Hallo"}}));
  const std::string language = "sv:" + locale;
  setenv("LANG", "de", 1);
  setenv("LANGUAGE", language.c_str(), 1);
  ASSERT_STREQ(shim::dgettext(domain.c_str(), "Hello"), "Hallo");  // what lasts is made
  const int64_t live = tolk::fault::live_blocks();
  int refused = 0;
  for (uint64_t n = 1;; ++n) {
    tolk::fault::fail_at(n, false);
    errno = 9;
    const char *result = shim::dgettext(domain.c_str(), "Hello");
    const bool fired = tolk::fault::fired();
    tolk::fault::reset();
    EXPECT_EQ(errno, 9);
    EXPECT_EQ(tolk::fault::live_blocks(), live) << "allocation " << n;
    if (!fired) {
      EXPECT_STREQ(result, "Hallo");
      break;
    }
    ++refused;
    EXPECT_STREQ(result, "Hello") << "allocation " << n;
    ASSERT_LT(n, 20u);
  }
  EXPECT_GE(refused, 2);  // at least the file name and the long locale name
}

TEST_F(TranslationTest, SteadyStateTranslationsMakeNoHeapAllocation) {
  ASSERT_TRUE(write_catalog(path("de"), {{"Hello", "Hallo"},
                                         plural_entry("file", "files", {"Datei", "Dateien"})}));
  setenv("LANG", "de_DE.UTF-8", 1);
  setenv("LANGUAGE", "fr:de_DE:de", 1);
  for (int i = 0; i < 2; ++i) {
    shim::dgettext("app", "Hello");
    shim::dngettext("app", "file", "files", 3);
  }
  tolk::fault::reset();
  for (int i = 0; i < 1000; ++i) {
    ASSERT_STREQ(shim::dgettext("app", "Hello"), "Hallo");
    ASSERT_STREQ(shim::dngettext("app", "file", "files", 3), "Dateien");
  }
  EXPECT_EQ(tolk::fault::attempts(), 0u);
}

}  // namespace
