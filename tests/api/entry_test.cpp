// The public calls and their inner layer: each forwards with the defaults
// (no domain, the messages category, no plural) to the lookup driver, so
// both layers reach the driver with the same arguments and give the same
// result.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "lookup/recorder.h"
#include "support/catalog_file.h"
#include "support/fixture.h"
#include "support/shim.h"
#include "tolk.h"

namespace {

using Event = tolk::observe::Event;

// The base set-up runs first and LANG is set after it, so each test here begins with German as the
// language to look up.
class EntryTest : public tolk_test::TolkTest {
 protected:
  void SetUp() override {
    TolkTest::SetUp();
    setenv("LANG", "de", 1);
  }
};

// Shared pointers rather than repeated literals, because results are compared by address: an
// untranslated call must hand back the very pointer it was given.
constexpr const char *kOne = "one file";
constexpr const char *kMany = "many files";

struct ForwardCase {
  const char *name;
  std::function<char *()> call;
  // "main" stands wherever the call names no domain or passes NULL.
  const char *domain;     // what the driver saw
  // Built as category, slash, domain and ".mo": domain "d" with TOLK_LC_TIME gives "LC_TIME/d.mo".
  // Category 1729 ends up under LC_MESSAGES, while 42 gives LC_XXX.
  const char *file;       // the catalog file name it composed
  // With no catalog written by this test, the count alone decides: 1 gives kOne, while 0, 2, 3 and
  // 5 give kMany.
  const char *expected;   // the result (a pointer of the caller's)
};

TEST_F(EntryTest, BothLayersReachTheDriverWithTheSameArguments) {
  // Has to precede the table's calls, since the rows without a domain expect "main".
  ASSERT_NE(textdomain__("main"), nullptr);
  const ForwardCase cases[] = {
      {"gettext", [] { return shim::gettext(kOne); }, "main", "LC_MESSAGES/main.mo", kOne},
      {"gettext__", [] { return gettext__(kOne); }, "main", "LC_MESSAGES/main.mo", kOne},
      {"dgettext", [] { return shim::dgettext("d", kOne); }, "d", "LC_MESSAGES/d.mo", kOne},
      {"dgettext__", [] { return dgettext__("d", kOne); }, "d", "LC_MESSAGES/d.mo", kOne},
      {"dgettext NULL", [] { return shim::dgettext(nullptr, kOne); }, "main",
       "LC_MESSAGES/main.mo", kOne},
      {"dcgettext", [] { return shim::dcgettext("d", kOne, TOLK_LC_TIME); }, "d",
       "LC_TIME/d.mo", kOne},
      {"dcgettext__", [] { return dcgettext__("d", kOne, TOLK_LC_TIME); }, "d",
       "LC_TIME/d.mo", kOne},
      {"dcgettext 1729", [] { return shim::dcgettext("d", kOne, 1729); }, "d",
       "LC_MESSAGES/d.mo", kOne},
      {"ngettext 1", [] { return shim::ngettext(kOne, kMany, 1); }, "main",
       "LC_MESSAGES/main.mo", kOne},
      {"ngettext__ 0", [] { return ngettext__(kOne, kMany, 0); }, "main",
       "LC_MESSAGES/main.mo", kMany},
      {"ngettext 2", [] { return shim::ngettext(kOne, kMany, 2); }, "main",
       "LC_MESSAGES/main.mo", kMany},
      {"dngettext", [] { return shim::dngettext("d", kOne, kMany, 5); }, "d",
       "LC_MESSAGES/d.mo", kMany},
      {"dngettext__", [] { return dngettext__("d", kOne, kMany, 1); }, "d",
       "LC_MESSAGES/d.mo", kOne},
      {"dcngettext", [] { return shim::dcngettext("d", kOne, kMany, 3, 42); }, "d",
       "LC_XXX/d.mo", kMany},
      {"dcngettext__", [] { return dcngettext__(nullptr, kOne, kMany, 1, TOLK_LC_ALL); },
       "main", "LC_ALL/main.mo", kOne},
  };
  for (const auto &c : cases) {
    // Made anew for each row and before the call, so that the events read below come from that
    // row's lookup.
    tolk_test::Recorder recorder;
    EXPECT_EQ(c.call(), c.expected) << c.name;
    EXPECT_EQ(recorder.last(Event::kLookup).a, c.domain) << c.name;
    // The lookup is keyed by the singular even in rows whose result is kMany.
    EXPECT_EQ(recorder.last(Event::kLookup).b, kOne) << c.name;
    EXPECT_EQ(recorder.last(Event::kCategory).b, c.file) << c.name;
  }
}

// The plural is no fallback for a missing message: kMany with a count of 2 still gives NULL.
TEST_F(EntryTest, NullMessageGivesNullThroughEveryCall) {
  EXPECT_EQ(shim::gettext(nullptr), nullptr);
  EXPECT_EQ(dgettext__("d", nullptr), nullptr);
  EXPECT_EQ(shim::dcgettext("d", nullptr, TOLK_LC_TIME), nullptr);
  EXPECT_EQ(shim::ngettext(nullptr, kMany, 2), nullptr);
  EXPECT_EQ(dngettext__("d", nullptr, kMany, 1), nullptr);
  EXPECT_EQ(shim::dcngettext("d", nullptr, nullptr, 0, 1729), nullptr);
}

TEST_F(EntryTest, DomainCallsForwardToo) {
  EXPECT_STREQ(shim::textdomain("app"), "app");
  // NULL asks for the current domain without changing it, so "app" from the line above is still
  // there.
  EXPECT_STREQ(textdomain__(nullptr), "app");
  EXPECT_EQ(shim::textdomain(nullptr), textdomain__(nullptr));
  EXPECT_EQ(shim::bindtextdomain("x", nullptr), bindtextdomain__("x", nullptr));
  // "x" was never given a directory, so the query answers with the default one.
  EXPECT_STREQ(shim::bindtextdomain("x", nullptr), "T:/usr/share/locale");
  EXPECT_EQ(shim::bind_textdomain_codeset("x", nullptr), nullptr);
  EXPECT_EQ(bind_textdomain_codeset__("", "UTF-8"), nullptr);
}

TEST_F(EntryTest, BothLayersReturnTheSameTranslation) {
  // The catalog is named "messages" because this test sets no domain and the calls below fall back
  // to that name.
  ASSERT_TRUE(tolk_test::write_catalog(
      "T:/usr/share/locale/de/LC_MESSAGES/messages.mo",
      {{"Hello", "Hallo"}, tolk_test::plural_entry(kOne, kMany, {"eine Datei", "viele Dateien"})}));
  // The same message has another text here, so a call that mixed up the categories would show.
  ASSERT_TRUE(tolk_test::write_catalog("T:/usr/share/locale/de/LC_TIME/messages.mo",
                                       {{"Hello", "Guten Tag"}}));
  char *hello = shim::gettext("Hello");
  EXPECT_STREQ(hello, "Hallo");
  // Compares addresses, not text: repeated lookups through either layer must return the same
  // stored string.
  EXPECT_EQ(gettext__("Hello"), hello);
  EXPECT_EQ(shim::dgettext(nullptr, "Hello"), hello);
  EXPECT_EQ(dcgettext__("messages", "Hello", TOLK_LC_MESSAGES), hello);
  EXPECT_STREQ(shim::dcgettext(nullptr, "Hello", TOLK_LC_TIME), "Guten Tag");
  EXPECT_STREQ(shim::ngettext(kOne, kMany, 1), "eine Datei");
  EXPECT_STREQ(ngettext__(kOne, kMany, 7), "viele Dateien");
  EXPECT_EQ(shim::dngettext("messages", kOne, kMany, 7), ngettext__(kOne, kMany, 7));
}

}  // namespace
