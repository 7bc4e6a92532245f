// What a translation call must see afresh at every call, however much of
// the work earlier calls did: the environment, the bindings and their
// codesets, the working directory under a relative binding.  And what it
// must not do again: open a candidate file a second time.  Each case
// alternates between states, so an answer remembered from one state and
// served in another shows as a wrong translation.
#include "support/open_counter.h"  // first: it defines open()

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "support/catalog_file.h"
#include "support/fixture.h"
#include "support/shim.h"
#include "tolk.h"

namespace {

using tolk_test::header_entry;

// Variable settings of one step: NULL value unsets, "" sets empty.
struct Setting {
  const char *name;
  const char *value;
};

void apply(std::initializer_list<Setting> settings) {
  for (const Setting &s : settings) {
    if (s.value == nullptr)
      unsetenv(s.name);
    else
      setenv(s.name, s.value, 1);
  }
}

class SteadyStateTest : public tolk_test::TolkTest {
 protected:
  // ROOT/LOCALE/CATEGORY/DOMAIN.mo holding "Hello" as HELLO and "Greeting"
  // as a UTF-8 text.
  static void catalog(const std::string &root, const std::string &locale,
                      const std::string &hello, const std::string &domain = "app",
                      const std::string &category = "LC_MESSAGES") {
    ASSERT_TRUE(tolk_test::write_catalog(
        root + "/" + locale + "/" + category + "/" + domain + ".mo",
        {header_entry("UTF-8"), {"Hello", hello}, {"Greeting", "Gr\xc3\xbc\xc3\x9f" "e"}}));
  }
  static void catalog(const std::string &locale, const std::string &hello) {
    catalog(kLocaleDir, locale, hello);
  }

  // Asks three times: a repeat must give what the first call gave.
  static std::string tr(const char *domain, const char *message = "Hello",
                        int32_t category = TOLK_LC_MESSAGES) {
    const std::string first = shim::dcgettext(domain, message, category);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(shim::dcgettext(domain, message, category), first);
    return first;
  }
};

TEST_F(SteadyStateTest, EveryLocaleVariableIsReadAtEveryCall) {
  catalog("de", "Hallo");
  catalog("fr", "Bonjour");
  catalog("sv", "Hej");
  catalog("es", "Hola");
  catalog("U:/usr/share/locale", "de", "Hallo (U)");
  catalog(kLocaleDir, "de", "Hallo (Zeit)", "app", "LC_TIME");
  catalog(kLocaleDir, "sv", "Hej (tid)", "app", "LC_TIME");
  const struct Step {
    std::initializer_list<Setting> change;
    const char *messages;  // dgettext
    const char *time;      // dcgettext for LC_TIME
  } steps[] = {
      {{{"LANG", "de"}}, "Hallo", "Hallo (Zeit)"},
      {{{"LANG", "fr"}}, "Bonjour", "Hello"},
      {{{"LC_MESSAGES", "sv"}}, "Hej", "Hello"},
      {{{"LC_TIME", "sv"}}, "Hej", "Hej (tid)"},
      {{{"LC_ALL", "es"}}, "Hola", "Hello"},
      {{{"LANGUAGE", "fr:de"}}, "Bonjour", "Hallo (Zeit)"},
      {{{"LANGUAGE", "de"}}, "Hallo", "Hallo (Zeit)"},
      {{{"LANGUAGE", "xx:sv"}}, "Hej", "Hej (tid)"},
      {{{"LANGUAGE", ""}}, "Hola", "Hello"},  // empty counts as unset
      {{{"LC_ALL", ""}}, "Hej", "Hej (tid)"},
      {{{"LC_MESSAGES", nullptr}, {"LC_TIME", nullptr}}, "Bonjour", "Hello"},
      {{{"LANG", "C"}, {"LANGUAGE", "de"}}, "Hello", "Hello"},  // C ignores LANGUAGE
      {{{"LANG", "fr"}}, "Hallo", "Hallo (Zeit)"},
      {{{"UNIXROOT", "U:"}}, "Hallo (U)", "Hello"},
      {{{"UNIXROOT", "T:"}}, "Hallo", "Hallo (Zeit)"},
      {{{"LANGUAGE", "fr:C:de"}}, "Bonjour", "Hello"},
      {{{"LANGUAGE", nullptr}, {"LANG", "de"}}, "Hallo", "Hallo (Zeit)"},
      {{{"LANG", nullptr}}, "Hello", "Hello"},
      {{{"LC_ALL", "sv"}}, "Hej", "Hej (tid)"},
  };
  int n = 0;
  for (const Step &step : steps) {
    SCOPED_TRACE(testing::Message() << "step " << ++n);
    apply(step.change);
    EXPECT_EQ(tr("app"), step.messages);
    EXPECT_EQ(tr("app", "Hello", TOLK_LC_TIME), step.time);
  }
}

// Lookups below run with UNIXROOT naming a drive of the sandbox whenever a
// candidate is new or a catalog loads, so that nothing (alias or charset
// tables) is read from the host's drive-less standard directories.

TEST_F(SteadyStateTest, BindingRewriteTakesTheDriveOfHomeAtTheCall) {
  const char *domain = "home";
  setenv("LANG", "de", 1);
  catalog("H:/usr/share/locale", "de", "Hallo (H)", domain);
  catalog("K:/usr/share/locale", "de", "Hallo (K)", domain);
  for (const char *drive : {"H:", "K:"}) {
    setenv("UNIXROOT", drive, 1);
    EXPECT_EQ(tr(domain), std::string("Hallo (") + drive[0] + ")");
  }
  // Bound while neither UNIXROOT nor HOME gives a drive: the binding holds
  // the standard directory without drive, which a call rewrites with the
  // drive of the moment.
  unsetenv("UNIXROOT");
  unsetenv("LANG");
  ASSERT_STREQ(shim::bindtextdomain(domain, "/opt/app/locale"), "/usr/share/locale");
  EXPECT_EQ(tr(domain), "Hello");  // no locale: nothing is looked for
  setenv("LANG", "de", 1);
  setenv("HOME", "H:/home", 1);
  EXPECT_EQ(tr(domain), "Hallo (H)");
  EXPECT_STREQ(shim::bindtextdomain(domain, nullptr), "H:/usr/share/locale");
  // The rewrite lasts: the binding now has a drive of its own.
  setenv("HOME", "K:/home", 1);
  EXPECT_EQ(tr(domain), "Hallo (H)");
  // Bound again without a drive at hand: the drive comes at the call.
  unsetenv("HOME");
  ASSERT_STREQ(shim::bindtextdomain(domain, "/opt/app/locale"), "/usr/share/locale");
  setenv("HOME", "K:/home", 1);
  EXPECT_EQ(tr(domain), "Hallo (K)");
}

TEST_F(SteadyStateTest, BindingAndCodesetChangesTakeEffectAtTheNextCall) {
  // Bound without UNIXROOT, a directory with a drive is kept as given; the
  // lookups run with UNIXROOT set again.
  auto bind_as_given = [](const char *domain, const char *directory) {
    unsetenv("UNIXROOT");
    const char *bound = shim::bindtextdomain(domain, directory);
    setenv("UNIXROOT", kDrive, 1);
    return bound;
  };
  const char *domain = "app";
  setenv("LANG", "de", 1);
  catalog("A:/loc", "de", "Hallo (A)", domain);
  catalog("B:/loc", "de", "Hallo (B)", domain);
  const std::string utf8 = "Gr\xc3\xbc\xc3\x9f" "e", latin1 = "Gr\xfc\xdf" "e";
  const struct Step {
    const char *bind;     // directory to bind, or NULL
    const char *codeset;  // codeset to bind, or NULL
    const char *other;    // another domain to bind first, or NULL
    const char *hello;
    std::string greeting;
  } steps[] = {
      {nullptr, nullptr, nullptr, "Hello", "Greeting"},
      {"A:/loc", "UTF-8", nullptr, "Hallo (A)", utf8},
      {"B:/loc", nullptr, nullptr, "Hallo (B)", utf8},
      {nullptr, "ISO-8859-1", nullptr, "Hallo (B)", latin1},
      {"A:/loc", nullptr, nullptr, "Hallo (A)", latin1},
      {nullptr, "UTF-8", nullptr, "Hallo (A)", utf8},
      // Bindings inserted before and after it change nothing for it.
      {nullptr, nullptr, "a-first", "Hallo (A)", utf8},
      {nullptr, nullptr, "zz-last", "Hallo (A)", utf8},
      {"B:/loc", "ISO-8859-1", nullptr, "Hallo (B)", latin1},
      {"C:/nothing", nullptr, nullptr, "Hello", "Greeting"},
      {"B:/loc", "UTF-8", nullptr, "Hallo (B)", utf8},
  };
  int n = 0;
  for (const Step &step : steps) {
    SCOPED_TRACE(testing::Message() << "step " << ++n);
    if (step.other) {
      ASSERT_NE(bind_as_given(step.other, "B:/loc"), nullptr);
    }
    if (step.bind) {
      ASSERT_STREQ(bind_as_given(domain, step.bind), step.bind);
    }
    if (step.codeset) {
      ASSERT_STREQ(shim::bind_textdomain_codeset(domain, step.codeset), step.codeset);
    }
    EXPECT_EQ(tr(domain), step.hello);
    EXPECT_EQ(tr(domain, "Greeting"), step.greeting);
  }
}

TEST_F(SteadyStateTest, BindingRecordsLinkedByTheCallerAreFollowed) {
  // The list head and its records are the caller's to see and to change;
  // a record unlinked and released must never be reached again.
  setenv("LANG", "de", 1);
  catalog("A:/loc", "de", "Hallo (A)");
  catalog("B:/loc", "de", "Hallo (B)");
  catalog("de", "Hallo");
  auto record = [](const char *domain, const char *directory) {
    const size_t n = std::strlen(domain) + 1, d = std::strlen(directory) + 1;
    auto *b = static_cast<domain_binding *>(std::calloc(1, sizeof(domain_binding) + n + d));
    std::memcpy(b->domain_name, domain, n);
    b->directory = b->domain_name + n;
    std::memcpy(b->directory, directory, d);
    return b;
  };
  const char *expected[] = {"Hallo (A)", "Hallo (B)", "Hallo", "Hallo (A)", "Hallo (B)", "Hallo"};
  for (const char *want : expected) {
    SCOPED_TRACE(want);
    domain_binding *b = nullptr;
    if (std::strcmp(want, "Hallo") != 0) b = record("app", want[7] == 'A' ? "A:/loc" : "B:/loc");
    _nl_domain_bindings__ = b;
    EXPECT_EQ(tr("app"), want);
    _nl_domain_bindings__ = nullptr;
    std::free(b);
  }
}

TEST_F(SteadyStateTest, RelativeBindingFollowsTheWorkingDirectory) {
  setenv("LANG", "de", 1);
  setenv("X11ROOT", "x11", 1);
  ASSERT_STREQ(shim::bindtextdomain("app", "/XFree86/lib/X11/locale"), "x11/XFree86/lib/X11/locale");
  unsetenv("X11ROOT");
  const std::string top = sandbox();
  catalog(top + "/one/x11/XFree86/lib/X11/locale", "de", "Hallo (eins)");
  catalog(top + "/two/x11/XFree86/lib/X11/locale", "de", "Hallo (zwei)");
  tolk_test::make_dirs(top + "/three");
  const struct {
    const char *directory;
    const char *hello;
  } steps[] = {{"one", "Hallo (eins)"}, {"two", "Hallo (zwei)"}, {"three", "Hello"},
               {"one", "Hallo (eins)"}, {"three", "Hello"},       {"two", "Hallo (zwei)"}};
  for (const auto &step : steps) {
    SCOPED_TRACE(step.directory);
    ASSERT_EQ(chdir((top + "/" + step.directory).c_str()), 0);
    EXPECT_EQ(tr("app"), step.hello);
  }
  ASSERT_EQ(chdir(top.c_str()), 0);
}

// A locale name's node first made among another name's fallbacks has a
// shorter chain of fallbacks: fr_FR@euro is answered through the node of
// its full parts (whose fallbacks hold fr+euro) at every call, never
// through the node that merely bears its text (whose fallbacks go straight
// to fr).  Each setting below in a domain of its own, so that every row
// meets the name for the first time.
TEST_F(SteadyStateTest, NameFirstMetAsAFallbackAnswersAsItsFirstCallDid) {
  const struct {
    const char *domain;
    std::initializer_list<Setting> settings;
  } rows[] = {
      {"all", {{"LC_ALL", "fr_FR@euro"}}},
      {"lang", {{"LC_ALL", nullptr}, {"LANG", "fr_FR@euro"}}},
      {"list", {{"LANG", "de"}, {"LANGUAGE", "sv:fr_FR@euro"}}},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.domain);
    catalog(kLocaleDir, "fr+euro", "Bonjour (euro)", row.domain);
    catalog(kLocaleDir, "fr", "Bonjour", row.domain);
    apply(row.settings);
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(shim::dgettext(row.domain, "Hello"), "Bonjour (euro)");
  }
}

TEST_F(SteadyStateTest, EachCandidateFileIsOpenedAtMostOnceWhateverChangesBetweenCalls) {
  std::map<std::string, int> opens;
  tolk_test::catalog_opens = &opens;
  catalog("de", "Hallo");
  catalog("fr", "Bonjour");
  tolk_test::write_file(std::string(kLocaleDir) + "/sv/LC_MESSAGES/app.mo", "not a catalog\n");
  const std::string top = sandbox();
  catalog(top + "/one/x11/XFree86/lib/X11/locale", "de", "Hallo (eins)", "rel");
  catalog(top + "/two/x11/XFree86/lib/X11/locale", "fr", "Bonjour (deux)", "rel");
  setenv("X11ROOT", "x11", 1);
  ASSERT_NE(shim::bindtextdomain("rel", "/XFree86/lib/X11/locale"), nullptr);
  unsetenv("X11ROOT");
  const char *languages[] = {"de_DE.UTF-8", "fr_FR@euro:de", "sv:fr", "de_AT:de_DE:de", "xx"};
  const char *codesets[] = {"UTF-8", "ISO-8859-1"};
  for (int round = 0; round < 3; ++round) {
    for (const char *language : languages) {
      setenv("LANG", "de_DE", 1);
      setenv("LANGUAGE", language, 1);
      for (const char *where : {"one", "two"}) {
        ASSERT_EQ(chdir((top + "/" + where).c_str()), 0);
        shim::dgettext("rel", "Hello");
        shim::dgettext("app", "Hello");
        shim::dngettext("app", "Hello", "Hellos", 2);
        shim::dcgettext("app", "Hello", TOLK_LC_TIME);
        shim::bind_textdomain_codeset("app", codesets[round % 2]);
      }
    }
  }
  ASSERT_EQ(chdir(top.c_str()), 0);
  tolk_test::catalog_opens = nullptr;
  EXPECT_FALSE(opens.empty());
  for (const auto &[path, count] : opens) EXPECT_EQ(count, 1) << path;
  for (const char *locale : {"de", "fr", "sv", "de_DE", "de_AT", "fr_FR+euro"})
    EXPECT_EQ(opens.count(std::string(kLocaleDir) + "/" + locale + "/LC_MESSAGES/app.mo"), 1u)
        << locale;
}

}  // namespace
