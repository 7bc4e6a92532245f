// The lookup driver's own decisions, seen through the observer seam: which
// directory it searches, which file name and locale names it asks for, and
// what it returns when nothing is found.  (Translations from real catalogs
// are in translation_test.cpp.)
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "common/alloc.h"
#include "lookup/lookup.h"
#include "lookup/recorder.h"
#include "support/fixture.h"
#include "support/shim.h"
#include "tolk.h"

namespace {

using Event = tolk::observe::Event;
using Names = std::vector<std::string>;
using tolk_test::Recorder;

std::string working_directory() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) ? buffer : "";
}

class DriverTest : public tolk_test::TolkTest {
 protected:
  void TearDown() override {
    _nl_domain_bindings__ = nullptr;
    for (auto &[record, own] : made_) {
      std::free(own);
      std::free(record);
    }
    TolkTest::TearDown();
  }

  // A binding record as the bindings code makes them, built by hand so
  // that the driver's directory rules can be tried on any directory text.
  // The test releases it (and its own directory string) at the end.
  domain_binding *make_binding(const char *domain, const char *directory) {
    const size_t n = std::strlen(domain);
    auto *b = static_cast<domain_binding *>(std::malloc(sizeof(domain_binding) + n + 1));
    b->next = nullptr;
    b->directory = strdup(directory);
    b->codeset_changes = 0;
    b->codeset = nullptr;
    std::memcpy(b->domain_name, domain, n + 1);
    made_.emplace_back(b, b->directory);
    return b;
  }

  // Links BINDINGS onto the list head in the order given.
  static void link_bindings(std::initializer_list<domain_binding *> bindings) {
    domain_binding **tail = &_nl_domain_bindings__;
    for (domain_binding *b : bindings) {
      *tail = b;
      tail = &b->next;
    }
    *tail = nullptr;
  }

  // The directory the last lookup searched, and how it was chosen.
  Recorder::Entry directory() const { return recorder_.last(Event::kDirectory); }
  Names tried() const { return recorder_.firsts(Event::kLocaleName); }

  Recorder recorder_;
  std::vector<std::pair<domain_binding *, char *>> made_;
};

TEST_F(DriverTest, NullMessageGivesNullButTheDirectoryIsRefreshedFirst) {
  setenv("UNIXROOT", "E:", 1);
  errno = 4321;
  EXPECT_EQ(dcigettext__("app", nullptr, "many", 1, 2, TOLK_LC_MESSAGES), nullptr);
  EXPECT_EQ(shim::gettext(nullptr), nullptr);
  EXPECT_EQ(shim::ngettext(nullptr, "many", 1), nullptr);
  EXPECT_EQ(errno, 4321);
  EXPECT_STREQ(_nl_default_dirname__, "E:/usr/share/locale");
  EXPECT_FALSE(recorder_.saw(Event::kLookup));
}

TEST_F(DriverTest, UntranslatedResultIsTheCallersOwnString) {
  setenv("LANG", "de", 1);
  const char *one = "one file";
  const char *many = "%u files";
  const struct {
    int32_t plural;
    uint32_t count;
    const char *expected;
  } cases[] = {
      {0, 0, one},         {0, 7, one},        {1, 1, one},  {1, 0, many},
      {1, 2, many},        {1, 11, many},      {1, UINT32_MAX, many},
  };
  for (const auto &c : cases) {
    errno = 99;
    EXPECT_EQ(dcigettext__("app", one, many, c.plural, c.count, TOLK_LC_MESSAGES), c.expected)
        << "plural " << c.plural << " count " << c.count;
    EXPECT_EQ(errno, 99);
    EXPECT_EQ(recorder_.last(Event::kResult).b, "untranslated");
  }
}

TEST_F(DriverTest, WithoutAnyLocaleNothingIsLookedFor) {
  EXPECT_STREQ(shim::gettext("Hello"), "Hello");
  EXPECT_TRUE(tried().empty());
  EXPECT_EQ(recorder_.firsts(Event::kLocaleStop), Names{"C"});
  EXPECT_EQ(recorder_.last(Event::kLocaleValue).a, "default");
}

TEST_F(DriverTest, LocaleListWalk) {
  setenv("LANG", "de", 1);
  const struct {
    const char *language;
    Names tried;
    const char *stop;
  } cases[] = {
      {"fr:de", {"fr", "de"}, "C"},
      {"fr:C:de", {"fr"}, "C"},  // names behind C are never tried
      {"de:POSIX:fr", {"de"}, "POSIX"},
      {"::de::", {"de"}, "C"},
      {"de::fr", {"de", "fr"}, "C"},
      {":", {}, "C"},
      {":::::", {}, "C"},
      // Only the whole, exact names stop the walk.
      {"posix:c:C.UTF-8:CC:POSIX2", {"posix", "c", "C.UTF-8", "CC", "POSIX2"}, "C"},
      // An empty LANGUAGE counts as unset: the locale itself.
      {"", {"de"}, "C"},
  };
  for (const auto &c : cases) {
    setenv("LANGUAGE", c.language, 1);
    recorder_.clear();
    errno = 5;
    EXPECT_STREQ(shim::gettext("Hello"), "Hello") << c.language;
    EXPECT_EQ(errno, 5);
    EXPECT_EQ(tried(), c.tried) << c.language;
    EXPECT_EQ(recorder_.firsts(Event::kLocaleStop), Names{c.stop}) << c.language;
  }
}

TEST_F(DriverTest, PrivilegedProcessSkipsNamesThatReachOutside) {
  // ':' separates the names, so no name of a list can carry a drive.
  setenv("LANG", "de", 1);
  setenv("LANGUAGE", "../de:a\\b:fr:/abs:de_DE:x/y:de\\:sv", 1);
  tolk::secure_mode = 1;
  shim::gettext("Hello");
  EXPECT_EQ(tried(), (Names{"fr", "de_DE", "sv"}));
  EXPECT_EQ(recorder_.firsts(Event::kLocaleSkipped),
            (Names{"../de", "a\\b", "/abs", "x/y", "de\\"}));

  tolk::secure_mode = -1;
  recorder_.clear();
  shim::gettext("Hello");
  EXPECT_EQ(tried(), (Names{"../de", "a\\b", "fr", "/abs", "de_DE", "x/y", "de\\", "sv"}));
  EXPECT_FALSE(recorder_.saw(Event::kLocaleSkipped));
}

TEST_F(DriverTest, PrivilegeIsDeterminedOnceAtTheFirstLookup) {
  ASSERT_EQ(tolk::secure_mode, 0);
  shim::gettext(nullptr);  // ends before the determination
  EXPECT_EQ(tolk::secure_mode, 0);
  shim::gettext("Hello");
  // The test runs with equal real and effective ids.
  EXPECT_EQ(tolk::secure_mode, -1);
}

TEST_F(DriverTest, CatalogFileNameIsCategoryDomainMo) {
  setenv("LANG", "de", 1);
  const struct {
    int32_t category;
    const char *file;
  } cases[] = {
      {TOLK_LC_MESSAGES, "LC_MESSAGES/app.mo"}, {TOLK_LC_TIME, "LC_TIME/app.mo"},
      {TOLK_LC_ALL, "LC_ALL/app.mo"},           {TOLK_LC_CTYPE, "LC_CTYPE/app.mo"},
      {42, "LC_XXX/app.mo"},                    {-7, "LC_XXX/app.mo"},
  };
  for (const auto &c : cases) {
    EXPECT_STREQ(shim::dcgettext("app", "Hello", c.category), "Hello");
    EXPECT_EQ(recorder_.last(Event::kCategory).b, c.file);
  }
  shim::gettext("Hello");
  EXPECT_EQ(recorder_.last(Event::kCategory).b, "LC_MESSAGES/messages.mo");
  // A domain name longer than the driver's inline buffer.
  const std::string domain(5000, 'q');
  shim::dgettext(domain.c_str(), "Hello");
  EXPECT_EQ(recorder_.last(Event::kCategory).b, "LC_MESSAGES/" + domain + ".mo");
}

TEST_F(DriverTest, NullDomainMeansTheCurrentDefaultDomain) {
  setenv("LANG", "de", 1);
  ASSERT_NE(shim::textdomain("app"), nullptr);
  link_bindings({make_binding("app", "\\app\\locale")});
  shim::ngettext("file", "files", 3);
  EXPECT_EQ(recorder_.last(Event::kLookup).a, "app");
  EXPECT_EQ(recorder_.last(Event::kCategory).b, "LC_MESSAGES/app.mo");
  EXPECT_EQ(directory().b, "\\app\\locale");
}

TEST_F(DriverTest, DomainWithoutBindingUsesTheDefaultDirectory) {
  setenv("LANG", "de", 1);
  shim::dgettext("app", "Hello");
  EXPECT_EQ(directory().a, "default");
  EXPECT_EQ(directory().b, "T:/usr/share/locale");
  setenv("UNIXROOT", "E:", 1);
  setenv("HOME", "H:/home", 1);
  shim::dgettext("app", "Hello");
  EXPECT_EQ(directory().b, "E:/usr/share/locale");
  // The default directory never takes HOME's drive, at any call.  (No
  // locale from here on: nothing is read from the host's directory.)
  unsetenv("UNIXROOT");
  unsetenv("LANG");
  for (int i = 0; i < 3; ++i) {
    shim::dgettext("app", "Hello");
    EXPECT_EQ(directory().b, "/usr/share/locale");
  }
}

TEST_F(DriverTest, BindingWalkStopsAtTheFirstGreaterName) {
  setenv("LANG", "de", 1);
  domain_binding *a = make_binding("a", "A:/a");
  domain_binding *c = make_binding("c", "C:/c");
  link_bindings({a, c});
  const struct {
    const char *domain;
    const char *directory;
  } cases[] = {{"a", "A:/a"}, {"b", "T:/usr/share/locale"}, {"c", "C:/c"},
               {"d", "T:/usr/share/locale"}, {"", "T:/usr/share/locale"},
               {"ab", "T:/usr/share/locale"}};
  for (const auto &k : cases) {
    shim::dgettext(k.domain, "Hello");
    EXPECT_EQ(directory().b, k.directory) << "domain '" << k.domain << "'";
  }
  // The list is trusted to be sorted: a binding behind a greater name is
  // never reached.
  domain_binding *b = make_binding("b", "B:/b");
  link_bindings({c, b});
  shim::dgettext("b", "Hello");
  EXPECT_EQ(directory().b, "T:/usr/share/locale");
  link_bindings({a, b, c});
  shim::dgettext("b", "Hello");
  EXPECT_EQ(directory().b, "B:/b");
}

TEST_F(DriverTest, BindingDirectoryRulesAtLookupTime) {
  // No locale: the directory is chosen and reported, but nothing is read
  // (some cases search the host's /usr/share/locale).
  const std::string cwd = working_directory();
  const struct {
    const char *bound;       // what the binding holds when the lookup runs
    const char *unixroot;    // NULL: unset
    const char *home;
    const char *how;
    std::string searched;
    const char *held_after;  // NULL: the bound text, unchanged
  } cases[] = {
      {"/usr/share/locale", "E:", nullptr, "binding rewritten to the standard directory",
       "E:/usr/share/locale", "E:/usr/share/locale"},
      {"/XFree86/lib/X11/locale", nullptr, "H:/home",
       "binding rewritten to the standard directory", "H:/usr/share/locale",
       "H:/usr/share/locale"},
      {"/opt/app/locale", nullptr, nullptr, "binding rewritten to the standard directory",
       "/usr/share/locale", "/usr/share/locale"},
      {"/opt/app/locale", "U", "H", "binding rewritten to the standard directory",
       "/usr/share/locale", "/usr/share/locale"},
      {"\\locale", "E:", nullptr, "binding used unchanged", "\\locale", nullptr},
      {"d:locale", "E:", nullptr, "binding used unchanged", "d:locale", nullptr},
      {"Z:/x", "E:", "H:/home", "binding used unchanged", "Z:/x", nullptr},
      {"x11/XFree86/lib/X11/locale", "E:", nullptr, "binding made absolute",
       cwd + "/x11/XFree86/lib/X11/locale", nullptr},
      {"1:/x", "E:", nullptr, "binding made absolute", cwd + "/1:/x", nullptr},
      {"", "E:", nullptr, "binding made absolute", cwd + "/", nullptr},
  };
  for (const auto &c : cases) {
    if (c.unixroot) setenv("UNIXROOT", c.unixroot, 1); else unsetenv("UNIXROOT");
    if (c.home) setenv("HOME", c.home, 1); else unsetenv("HOME");
    domain_binding *b = make_binding("app", c.bound);
    char *own = b->directory;
    link_bindings({b});
    EXPECT_STREQ(shim::dgettext("app", "Hello"), "Hello");
    EXPECT_EQ(directory().a, c.how) << c.bound;
    EXPECT_EQ(directory().b, c.searched) << c.bound;
    EXPECT_STREQ(b->directory, c.held_after ? c.held_after : c.bound);
    if (c.held_after == nullptr) {
      EXPECT_EQ(b->directory, own);
    }
  }
}

TEST_F(DriverTest, RewrittenDirectoriesShareOneStoredValue) {
  setenv("LANG", "de", 1);
  setenv("UNIXROOT", "E:", 1);
  domain_binding *a = make_binding("a", "/one");
  domain_binding *b = make_binding("b", "/two");
  link_bindings({a, b});
  shim::dgettext("a", "Hello");
  shim::dgettext("b", "Hello");
  EXPECT_STREQ(a->directory, "E:/usr/share/locale");
  EXPECT_EQ(a->directory, b->directory);
  // Same environment, same text: the default directory is that value too.
  EXPECT_EQ(a->directory, _nl_default_dirname__);
}

TEST_F(DriverTest, RewriteThatCannotBeStoredLeavesTheBindingAndTranslatesNothing) {
  setenv("LANG", "de", 1);
  setenv("UNIXROOT", "E:", 1);
  shim::gettext("warm up");  // stores E:/usr/share/locale as the default
  setenv("UNIXROOT", "F:", 1);  // the rewrite needs the new text F:/usr/...
  domain_binding *b = make_binding("app", "/opt/locale");
  char *own = b->directory;
  link_bindings({b});
  recorder_.clear();
  tolk::fault::fail_at(1, true);
  errno = 31;
  EXPECT_STREQ(shim::dgettext("app", "Hello"), "Hello");
  EXPECT_EQ(errno, 31);
  EXPECT_TRUE(tolk::fault::fired());
  EXPECT_EQ(b->directory, own);
  EXPECT_TRUE(tried().empty());
  tolk::fault::reset();
  shim::dgettext("app", "Hello");
  EXPECT_STREQ(b->directory, "F:/usr/share/locale");
}

TEST_F(DriverTest, RewriteKeepsTheBindingsOldStringValid) {
  setenv("LANG", "de", 1);
  setenv("UNIXROOT", "E:", 1);
  shim::dgettext("app", "warm up");  // E:/usr/share/locale and its nodes are made
  domain_binding *b = make_binding("app", "/opt/locale");
  char *own = b->directory;
  link_bindings({b});
  // The standard directory is at hand; keeping the old string needs room.
  tolk::fault::fail_at(1, false);
  EXPECT_STREQ(shim::dgettext("app", "Hello"), "Hello");
  EXPECT_TRUE(tolk::fault::fired());
  EXPECT_EQ(b->directory, own);
  tolk::fault::reset();
  const int64_t live = tolk::fault::live_blocks();
  shim::dgettext("app", "Hello");
  EXPECT_STREQ(b->directory, "E:/usr/share/locale");
  EXPECT_EQ(b->directory, _nl_default_dirname__);
  EXPECT_STREQ(own, "/opt/locale");  // a caller may still hold it
  EXPECT_EQ(tolk::fault::live_blocks(), live + 1);
}

TEST_F(DriverTest, StandardDirectoryWithoutDriveIsRewrittenToItselfForFree) {
  // Without any drive the standard directory itself begins with "/", so
  // the binding is rewritten at every call: to the very value it holds.
  // (No locale: nothing is read from the host's directory.)
  unsetenv("UNIXROOT");
  domain_binding *b = make_binding("app", "/opt/locale");
  link_bindings({b});
  shim::dgettext("app", "Hello");
  const char *standard = b->directory;
  EXPECT_STREQ(standard, "/usr/share/locale");
  tolk::fault::reset();
  for (int i = 0; i < 100; ++i) shim::dgettext("app", "Hello");
  EXPECT_EQ(tolk::fault::attempts(), 0u);
  EXPECT_EQ(b->directory, standard);
  EXPECT_EQ(directory().a, "binding rewritten to the standard directory");
}

TEST_F(DriverTest, NoDefaultDirectoryEverStoredTranslatesNothing) {
  setenv("LANG", "de", 1);
  tolk::fault::fail_at(1, true);
  errno = 8;
  EXPECT_STREQ(shim::dgettext("app", "Hello"), "Hello");
  EXPECT_STREQ(shim::dngettext("app", "Hello", "Hellos", 4), "Hellos");
  EXPECT_EQ(errno, 8);
  EXPECT_EQ(_nl_default_dirname__, nullptr);
  EXPECT_FALSE(recorder_.saw(Event::kDirectory));
  EXPECT_TRUE(tried().empty());
  tolk::fault::reset();
  shim::dgettext("app", "Hello");
  EXPECT_STREQ(_nl_default_dirname__, "T:/usr/share/locale");
}

TEST_F(DriverTest, WorkingDirectoryThatCannotBeObtainedEndsTheLookup) {
  setenv("LANG", "de", 1);
  const std::string gone = sandbox() + "/gone";
  ASSERT_EQ(mkdir(gone.c_str(), 0755), 0);
  ASSERT_EQ(chdir(gone.c_str()), 0);
  ASSERT_EQ(rmdir(gone.c_str()), 0);
  link_bindings({make_binding("app", "x11/locale")});
  errno = 1234;
  EXPECT_STREQ(shim::dgettext("app", "Hello"), "Hello");
  EXPECT_STREQ(shim::dngettext("app", "Hello", "Hellos", 1), "Hello");
  EXPECT_EQ(errno, 1234);
  EXPECT_FALSE(recorder_.saw(Event::kDirectory));
  EXPECT_TRUE(tried().empty());
  // Other domains are not affected.
  shim::dgettext("other", "Hello");
  EXPECT_EQ(tried(), Names{"de"});
  ASSERT_EQ(chdir(sandbox().c_str()), 0);
}

TEST_F(DriverTest, WorkingDirectoryDeeperThanThePathLimit) {
  setenv("LANG", "de", 1);
  const std::string top = working_directory();
  const std::string component(200, 'd');
  const int depth = PATH_MAX / 200 + 10;  // well past the first capacity
  for (int i = 0; i < depth; ++i) {
    ASSERT_EQ(mkdir(component.c_str(), 0755), 0);
    ASSERT_EQ(chdir(component.c_str()), 0);
  }
  link_bindings({make_binding("app", "x11/locale")});
  errno = 77;
  EXPECT_STREQ(shim::dgettext("app", "Hello"), "Hello");
  EXPECT_EQ(errno, 77);
  // The working directory is found by growing the buffer, and the catalog
  // search goes on with it (the files there cannot be opened, but nothing
  // breaks).
  const std::string expected_tail = "/" + component + "/x11/locale";
  ASSERT_EQ(directory().a, "binding made absolute");
  EXPECT_EQ(directory().b.size(),
            top.size() + depth * (component.size() + 1) + std::strlen("/x11/locale"));
  EXPECT_EQ(directory().b.compare(directory().b.size() - expected_tail.size(),
                                  expected_tail.size(), expected_tail),
            0);
  EXPECT_EQ(tried(), Names{"de"});
  // nftw cannot remove a tree this deep: take it down level by level.
  for (int i = 0; i < depth; ++i) {
    ASSERT_EQ(chdir(".."), 0);
    ASSERT_EQ(rmdir(component.c_str()), 0);
  }
}

TEST_F(DriverTest, HugeLocaleValues) {
  setenv("LANG", "de", 1);
  const std::string huge(3 << 20, 'x');
  const std::string colons(3 << 20, ':');
  const struct {
    std::string language;
    Names tried;
  } cases[] = {
      {huge, {huge}},
      {colons, {}},
      {colons + "fr" + colons, {"fr"}},
      {"fr:" + huge + ":de", {"fr", huge, "de"}},
      {huge + ":C:" + huge, {huge}},
  };
  for (const auto &c : cases) {
    setenv("LANGUAGE", c.language.c_str(), 1);
    recorder_.clear();
    errno = 3;
    EXPECT_STREQ(shim::dngettext("app", "Hello", "Hellos", 1), "Hello");
    EXPECT_EQ(errno, 3);
    EXPECT_EQ(tried(), c.tried);
  }
}

TEST_F(DriverTest, ScratchThatTheHeapRefusesGivesTheUntranslatedMessage) {
  // The repeated calls must walk the list, not take its memo.
  tolk::TEST_reset_caches(false);
  setenv("LANG", "de", 1);
  const std::string long_name(1000, 'y');    // beyond the inline locale buffer
  const std::string long_domain(1000, 'z');  // beyond the inline file name buffer
  const struct {
    std::string language;
    std::string domain;
    Names tried_when_refused;
  } cases[] = {
      {long_name, "app", {}},
      {"fr:" + long_name, "app", {"fr"}},
      {"fr", long_domain, {}},
  };
  for (const auto &c : cases) {
    setenv("LANGUAGE", c.language.c_str(), 1);
    shim::dgettext(c.domain.c_str(), "Hello");  // warm up: whatever lasts is made
    const int64_t live = tolk::fault::live_blocks();
    recorder_.clear();
    tolk::fault::fail_at(1, false);
    errno = 12;
    EXPECT_STREQ(shim::dngettext(c.domain.c_str(), "Hello", "Hellos", 2), "Hellos");
    EXPECT_EQ(errno, 12);
    EXPECT_TRUE(tolk::fault::fired());
    EXPECT_EQ(tried(), c.tried_when_refused) << c.language.substr(0, 10);
    EXPECT_EQ(tolk::fault::live_blocks(), live);
    tolk::fault::reset();
  }
}

TEST_F(DriverTest, SteadyStateCallsMakeNoHeapAllocation) {
  setenv("LANG", "de_DE.UTF-8", 1);
  setenv("LANGUAGE", "fr_FR:de_DE.UTF-8:sv:nb_NO@nynorsk:pt_BR", 1);
  link_bindings({make_binding("rel", "x11/XFree86/lib/X11/locale"),
                 make_binding("std", "/usr/share/locale")});
  auto calls = [] {
    shim::gettext("Hello");
    shim::dgettext("app", "Hello");
    shim::dcgettext("app", "Hello", TOLK_LC_TIME);
    shim::ngettext("file", "files", 5);
    shim::dngettext("rel", "file", "files", 1);
    shim::dgettext("std", "Hello");
  };
  calls();
  calls();
  tolk::fault::reset();
  for (int i = 0; i < 1000; ++i) calls();
  EXPECT_EQ(tolk::fault::attempts(), 0u);
}

}  // namespace
