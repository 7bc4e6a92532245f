// Creating, changing and querying bindings: the sorted list, the counters,
// ownership of the directory and codeset strings, and what exhausted memory
// leaves behind.
#include "bindings/bindings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/shared_directory.h"
#include "common/alloc.h"
#include "support/catalog_file.h"
#include "support/fixture.h"
#include "support/shim.h"
#include "tolk.h"

namespace {

using tolk_test::TolkTest;

// What a binding holds, pointers and texts.
struct Entry {
  std::string name;
  const char *directory;
  std::string directory_text;
  const char *codeset;
  std::string codeset_text;
  int32_t codeset_changes;
  bool operator==(const Entry &) const = default;
};

std::vector<Entry> snapshot() {
  std::vector<Entry> out;
  for (const domain_binding *b = _nl_domain_bindings__; b; b = b->next)
    out.push_back({b->domain_name, b->directory, b->directory ? b->directory : "(null)",
                   b->codeset, b->codeset ? b->codeset : "", b->codeset_changes});
  return out;
}

std::vector<std::string> names() {
  std::vector<std::string> out;
  for (const domain_binding *b = _nl_domain_bindings__; b; b = b->next)
    out.push_back(b->domain_name);
  return out;
}

class BindingsTest : public TolkTest {};

TEST_F(BindingsTest, NullOrEmptyDomainGivesNullAndMakesNothing) {
  shim::bindtextdomain("app", "D:/app");
  const auto before = snapshot();
  const int32_t counter = _nl_msg_cat_cntr;
  for (const char *domain : {static_cast<const char *>(nullptr), ""}) {
    EXPECT_EQ(shim::bindtextdomain(domain, "D:/x"), nullptr);
    EXPECT_EQ(shim::bindtextdomain(domain, nullptr), nullptr);
    EXPECT_EQ(shim::bind_textdomain_codeset(domain, "UTF-8"), nullptr);
    EXPECT_EQ(shim::bind_textdomain_codeset(domain, nullptr), nullptr);
    const char *dir = "D:/x";
    const char *codeset = "UTF-8";
    tolk::update_binding(domain, &dir, &codeset);
    EXPECT_EQ(dir, nullptr);
    EXPECT_EQ(codeset, nullptr);
  }
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(_nl_msg_cat_cntr, counter);
  EXPECT_EQ(tolk::find_binding(nullptr), nullptr);
  EXPECT_EQ(tolk::find_binding(""), nullptr);
}

TEST_F(BindingsTest, QueriesOfAnUnboundDomainGiveTheDefaultsAndMakeNothing) {
  const int32_t counter = _nl_msg_cat_cntr;
  // The default directory is refreshed first, so even the first call ever
  // answers with the value of this environment.
  ASSERT_EQ(_nl_default_dirname__, nullptr);
  const char *dir = shim::bindtextdomain("app", nullptr);
  ASSERT_STREQ(dir, kLocaleDir);
  EXPECT_EQ(dir, _nl_default_dirname__);
  EXPECT_EQ(shim::bind_textdomain_codeset("app", nullptr), nullptr);
  const char *d = nullptr;
  const char *c = nullptr;
  tolk::update_binding("app", &d, &c);
  EXPECT_EQ(d, _nl_default_dirname__);
  EXPECT_EQ(c, nullptr);
  tolk::update_binding("app", nullptr, nullptr);
  EXPECT_EQ(_nl_domain_bindings__, nullptr);
  EXPECT_EQ(_nl_msg_cat_cntr, counter);
  setenv("UNIXROOT", "Q:", 1);
  EXPECT_STREQ(shim::bindtextdomain("app", nullptr), "Q:/usr/share/locale");
}

TEST_F(BindingsTest, CodesetAloneBindsTheDefaultDirectory) {
  const int32_t counter = _nl_msg_cat_cntr;
  const char *codeset = shim::bind_textdomain_codeset("app", "UTF-8");
  ASSERT_STREQ(codeset, "UTF-8");
  const domain_binding *b = tolk::find_binding("app");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->codeset, codeset);
  EXPECT_EQ(b->codeset_changes, 1);
  EXPECT_EQ(b->directory, _nl_default_dirname__);
  EXPECT_STREQ(b->directory, kLocaleDir);
  EXPECT_EQ(_nl_msg_cat_cntr, counter + 1);
  EXPECT_EQ(shim::bindtextdomain("app", nullptr), _nl_default_dirname__);
}

TEST_F(BindingsTest, ListStaysSortedInByteOrder) {
  const std::vector<std::vector<std::string>> orders = {
      {"b", "a", "c"},
      {"zeta", "Zeta", "alpha", "alpha2", "alph", "_x", "\xc3\xa9t\xc3\xa9", "9", "a"},
  };
  const std::vector<std::string> expected[] = {
      {"a", "b", "c"},
      {"9", "Zeta", "_x", "a", "alph", "alpha", "alpha2", "zeta", "\xc3\xa9t\xc3\xa9"},
  };
  // Each order under a prefix of its own, which keeps the relative order.
  for (size_t i = 0; i < orders.size(); ++i) {
    const std::string prefix(1, static_cast<char>('1' + i));
    for (const auto &name : orders[i])
      ASSERT_NE(shim::bindtextdomain((prefix + name).c_str(), "D:/x"), nullptr);
    std::vector<std::string> got;
    for (const auto &name : names())
      if (name.compare(0, 1, prefix) == 0) got.push_back(name.substr(1));
    EXPECT_EQ(got, expected[i]);
    for (const auto &name : orders[i]) {
      const domain_binding *b = tolk::find_binding((prefix + name).c_str());
      ASSERT_NE(b, nullptr) << name;
      EXPECT_EQ(b->domain_name, prefix + name);
    }
    for (const char *absent : {"alpha1", "\xff", "0", ""})
      EXPECT_EQ(tolk::find_binding((prefix + absent).c_str()), nullptr);
  }
  // The whole list is in byte order, across the prefixes too.
  const std::vector<std::string> all = names();
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end(),
                             [](const std::string &a, const std::string &b) {
                               return std::strcmp(a.c_str(), b.c_str()) < 0;
                             }));
  // At most one record per name: binding again changes the record.
  const size_t count = names().size();
  shim::bind_textdomain_codeset("2alpha", "UTF-8");
  EXPECT_EQ(names().size(), count);
}

TEST_F(BindingsTest, RepeatedValuesChangeNothing) {
  const char *dir = shim::bindtextdomain("app", "D:/app");
  const char *codeset = shim::bind_textdomain_codeset("app", "UTF-8");
  const auto before = snapshot();
  const int32_t counter = _nl_msg_cat_cntr;
  const int64_t blocks = tolk::fault::live_blocks();
  // Equal texts from other buffers, and the binding's own pointers.
  const std::string same_dir = "D:/app", same_codeset = "UTF-8";
  EXPECT_EQ(shim::bindtextdomain("app", same_dir.c_str()), dir);
  EXPECT_EQ(shim::bindtextdomain("app", dir), dir);
  EXPECT_EQ(shim::bind_textdomain_codeset("app", same_codeset.c_str()), codeset);
  EXPECT_EQ(shim::bind_textdomain_codeset("app", codeset), codeset);
  EXPECT_EQ(shim::bindtextdomain("app", nullptr), dir);
  EXPECT_EQ(shim::bind_textdomain_codeset("app", nullptr), codeset);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(_nl_msg_cat_cntr, counter);
  EXPECT_EQ(tolk::fault::live_blocks(), blocks);
}

TEST_F(BindingsTest, CodesetChangesCountStoredCodesets) {
  ASSERT_NE(shim::bindtextdomain("app", "D:/app"), nullptr);
  const domain_binding *b = tolk::find_binding("app");
  EXPECT_EQ(b->codeset_changes, 0);
  EXPECT_EQ(b->codeset, nullptr);
  const int32_t counter = _nl_msg_cat_cntr;
  const int64_t blocks = tolk::fault::live_blocks();
  struct Step {
    const char *codeset;
    int32_t changes, counter_delta;
    int64_t blocks_delta;
  } const steps[] = {
      {"ISO-8859-1", 1, 1, 1}, {"UTF-8", 2, 2, 1}, {"UTF-8", 2, 2, 1},
      {nullptr, 2, 2, 1},      {"utf-8", 3, 3, 1}, {"ISO-8859-1", 4, 4, 1},
  };
  for (const auto &s : steps) {
    const char *r = shim::bind_textdomain_codeset("app", s.codeset);
    EXPECT_EQ(r, b->codeset);
    if (s.codeset) { EXPECT_STREQ(r, s.codeset); }
    EXPECT_EQ(b->codeset_changes, s.changes);
    EXPECT_EQ(_nl_msg_cat_cntr, counter + s.counter_delta);
    // The replaced codeset was released: one codeset block at any time.
    EXPECT_EQ(tolk::fault::live_blocks() - blocks, s.blocks_delta);
  }
  // The directory stayed as it was (the standard one, UNIXROOT names T:).
  EXPECT_EQ(b->directory, _nl_default_dirname__);
}

TEST_F(BindingsTest, OneCallChangingBothItemsCountsOnce) {
  unsetenv("UNIXROOT");
  ASSERT_NE(shim::bindtextdomain("app", "D:/old"), nullptr);
  const int32_t counter = _nl_msg_cat_cntr;
  const int64_t blocks = tolk::fault::live_blocks();
  const char *dir = "D:/new";
  const char *codeset = "UTF-8";
  tolk::update_binding("app", &dir, &codeset);
  const domain_binding *b = tolk::find_binding("app");
  EXPECT_STREQ(dir, "D:/new");
  EXPECT_EQ(dir, b->directory);
  EXPECT_STREQ(codeset, "UTF-8");
  EXPECT_EQ(codeset, b->codeset);
  EXPECT_EQ(_nl_msg_cat_cntr, counter + 1);
  // Old directory released, codeset added.
  EXPECT_EQ(tolk::fault::live_blocks() - blocks, 1);
  // Only one item changing also counts once; queries of both count nothing.
  dir = "D:/new";
  codeset = "ISO-8859-1";
  tolk::update_binding("app", &dir, &codeset);
  EXPECT_EQ(_nl_msg_cat_cntr, counter + 2);
  dir = nullptr;
  codeset = nullptr;
  tolk::update_binding("app", &dir, &codeset);
  EXPECT_STREQ(dir, "D:/new");
  EXPECT_STREQ(codeset, "ISO-8859-1");
  EXPECT_EQ(_nl_msg_cat_cntr, counter + 2);
  // A new binding with both items counts once too.
  dir = "D:/other";
  codeset = "UTF-8";
  tolk::update_binding("other", &dir, &codeset);
  EXPECT_STREQ(dir, "D:/other");
  EXPECT_STREQ(codeset, "UTF-8");
  EXPECT_EQ(tolk::find_binding("other")->codeset_changes, 1);
  EXPECT_EQ(_nl_msg_cat_cntr, counter + 3);
}

TEST_F(BindingsTest, OwnDirectoriesAreReleasedAndSharedOnesKept) {
  unsetenv("UNIXROOT");
  setenv("HOME", "H:/home", 1);
  const int64_t start = tolk::fault::live_blocks();
  // Own string: H: is not the default directory's drive.
  const char *home = shim::bindtextdomain("app", "/opt");
  ASSERT_STREQ(home, "H:/usr/share/locale");
  EXPECT_FALSE(tolk::is_shared_directory(home));
  const domain_binding *b = tolk::find_binding("app");
  // Replaced by the default value: the own string goes.
  const int64_t with_own = tolk::fault::live_blocks();
  const char *dflt = shim::bindtextdomain("app", "po");
  ASSERT_EQ(dflt, _nl_default_dirname__);
  EXPECT_EQ(b->directory, dflt);
  EXPECT_EQ(tolk::fault::live_blocks(), with_own - 1);
  // Replaced again by an own copy: the shared value stays valid.
  EXPECT_STREQ(shim::bindtextdomain("app", "D:/app"), "D:/app");
  EXPECT_EQ(tolk::fault::live_blocks(), with_own);
  EXPECT_STREQ(dflt, "/usr/share/locale");
  EXPECT_EQ(_nl_default_dirname__, dflt);
  // The record, its own directory, the default text: nothing else.
  EXPECT_EQ(tolk::fault::live_blocks() - start, 3);
}

TEST_F(BindingsTest, EdgeCasesThroughThePublicCalls) {
  setenv("UNIXROOT", "U:", 1);
  const char *r = shim::bindtextdomain("a", "/opt/app/locale");
  EXPECT_STREQ(r, "U:/usr/share/locale");
  EXPECT_EQ(r, _nl_default_dirname__);
  EXPECT_EQ(tolk::find_binding("a")->directory, _nl_default_dirname__);
  EXPECT_STREQ(shim::bindtextdomain("b", "D:/app/locale"), "U:/usr/share/locale");
  unsetenv("UNIXROOT");
  EXPECT_STREQ(shim::bindtextdomain("c", "D:/app/locale"), "D:/app/locale");
  setenv("X11ROOT", "X:", 1);
  EXPECT_STREQ(shim::bindtextdomain("d", "/XFree86/lib/X11/locale"), "X:/XFree86/lib/X11/locale");
  EXPECT_STREQ(shim::bindtextdomain("e", "/xfree86/lib/x11/locale/extra"), "X:/XFree86/lib/X11/locale");
  setenv("HOME", "H:/home", 1);
  EXPECT_STREQ(shim::bindtextdomain("f", "/opt/locale"), "H:/usr/share/locale");
  EXPECT_STREQ(shim::bindtextdomain("g", "po"), "/usr/share/locale");
  for (const char *root : {"U:", "Y:/x", ""}) {
    setenv("UNIXROOT", root, 1);
    EXPECT_STREQ(shim::bindtextdomain("x", "X:/XFree86/lib/X11/locale"), "X:/XFree86/lib/X11/locale");
  }
}

// ---------------------------------------------------------------------------
// Exhausted memory.  Each scenario runs once for every N with the N-th
// allocation failing (and again with every allocation from the N-th on)
// until a run completes without the fault firing.

struct Scenario {
  const char *name;
  const char *unixroot, *home, *x11root;
  // Bound before the fault is armed (NULL: the domain stays unbound).
  const char *setup_directory, *setup_codeset;
  // The call under test; a NULL reference leaves that item out.
  bool with_directory, with_codeset;
  const char *directory, *codeset;
  // Texts after success.
  const char *expected_directory, *expected_codeset;
};

const Scenario kScenarios[] = {
    {"new binding, own copy", nullptr, nullptr, nullptr, nullptr, nullptr,
     true, false, "D:/app", nullptr, "D:/app", nullptr},
    {"new binding, default value", "U:", nullptr, nullptr, nullptr, nullptr,
     true, false, "/opt", nullptr, "U:/usr/share/locale", nullptr},
    {"new binding, made own string", nullptr, "H:", nullptr, nullptr, nullptr,
     true, false, "/opt", nullptr, "H:/usr/share/locale", nullptr},
    {"new binding, X11ROOT", "U:", nullptr, "X:", nullptr, nullptr,
     true, false, "/XFree86/lib/X11/locale", nullptr, "X:/XFree86/lib/X11/locale", nullptr},
    {"new binding, codeset only", "U:", nullptr, nullptr, nullptr, nullptr,
     false, true, nullptr, "UTF-8", "U:/usr/share/locale", "UTF-8"},
    {"new binding, both", nullptr, "H:", nullptr, nullptr, nullptr,
     true, true, "/opt", "UTF-8", "H:/usr/share/locale", "UTF-8"},
    {"directory change, own copy", nullptr, nullptr, nullptr, "D:/old", "ISO-8859-1",
     true, false, "D:/new", nullptr, "D:/new", "ISO-8859-1"},
    {"directory change, made own string", nullptr, "H:", nullptr, "D:/old", nullptr,
     true, false, "/opt", nullptr, "H:/usr/share/locale", nullptr},
    {"directory change to the default", "U:", nullptr, nullptr, "X:/XFree86/lib/X11/locale",
     nullptr, true, false, "/opt", nullptr, "U:/usr/share/locale", nullptr},
    {"codeset change", nullptr, nullptr, nullptr, "D:/old", "ISO-8859-1",
     false, true, nullptr, "UTF-8", "D:/old", "UTF-8"},
    {"first codeset", nullptr, nullptr, nullptr, "D:/old", nullptr,
     false, true, nullptr, "UTF-8", "D:/old", "UTF-8"},
    {"both at once", nullptr, nullptr, nullptr, "D:/old", "ISO-8859-1",
     true, true, "D:/new", "UTF-8", "D:/new", "UTF-8"},
    {"both at once, made own string", nullptr, "H:", "X:", "D:/old", "ISO-8859-1",
     true, true, "/XFree86/lib/X11/locale/x", "UTF-8", "X:/XFree86/lib/X11/locale", "UTF-8"},
};

class BindingFaultSweep : public TolkTest,
                          public ::testing::WithParamInterface<bool> {};

void set_variable(const char *name, const char *value) {
  if (value) setenv(name, value, 1); else unsetenv(name);
}

TEST_P(BindingFaultSweep, StateEndsAsTheFailureRulesSay) {
  const bool persistent = GetParam();
  for (const Scenario &s : kScenarios) {
    SCOPED_TRACE(s.name);
    set_variable("UNIXROOT", s.unixroot);
    set_variable("HOME", s.home);
    set_variable("X11ROOT", s.x11root);
    const bool existing = s.setup_directory != nullptr;
    bool completed = false;
    for (uint64_t n = 1; n < 100 && !completed; ++n) {
      SCOPED_TRACE("failing allocation " + std::to_string(n));
      // A domain of its own for each N, between neighbours, so that a
      // misplaced or half-made record shows in the list.
      const std::string domain = std::string(s.name) + " " + std::to_string(n);
      if (existing) {
        ASSERT_NE(shim::bindtextdomain(domain.c_str(), s.setup_directory), nullptr);
        if (s.setup_codeset) {
          ASSERT_NE(shim::bind_textdomain_codeset(domain.c_str(), s.setup_codeset), nullptr);
        }
      }
      shim::bindtextdomain((domain + "+").c_str(), "D:/neighbour");
      tolk::refresh_default_dirname();
      const auto before = snapshot();
      const int32_t counter = _nl_msg_cat_cntr;
      const int64_t blocks = tolk::fault::live_blocks();

      const char *dir = s.directory;
      const char *codeset = s.codeset;
      tolk::fault::fail_at(n, persistent);
      tolk::update_binding(domain.c_str(), s.with_directory ? &dir : nullptr,
                           s.with_codeset ? &codeset : nullptr);
      const bool fired = tolk::fault::fired();
      tolk::fault::reset();
      completed = !fired;
      const auto after = snapshot();
      const domain_binding *b = tolk::find_binding(domain.c_str());

      if (!existing) {
        if (fired) {
          // All or nothing: nothing made, nothing counted, nothing kept.
          EXPECT_EQ(after, before);
          EXPECT_EQ(_nl_msg_cat_cntr, counter);
          EXPECT_EQ(tolk::fault::live_blocks(), blocks);
          if (s.with_directory) { EXPECT_EQ(dir, nullptr); }
          if (s.with_codeset) { EXPECT_EQ(codeset, nullptr); }
          continue;
        }
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(after.size(), before.size() + 1);
        EXPECT_EQ(_nl_msg_cat_cntr, counter + 1);
        EXPECT_STREQ(b->directory, s.expected_directory);
        if (s.with_directory) { EXPECT_EQ(dir, b->directory); }
        EXPECT_EQ(b->codeset_changes, s.codeset ? 1 : 0);
        if (s.expected_codeset) { EXPECT_STREQ(b->codeset, s.expected_codeset); }
        if (s.with_codeset) { EXPECT_EQ(codeset, b->codeset); }
        const int64_t own =
            (tolk::is_shared_directory(b->directory) ? 0 : 1) + (b->codeset ? 1 : 0);
        EXPECT_EQ(tolk::fault::live_blocks() - blocks, 1 + own);
        continue;
      }

      // An existing binding: each item either changed as on success (and
      // was counted) or kept its value and gave NULL, independently.
      ASSERT_NE(b, nullptr);
      const Entry old = *std::find_if(before.begin(), before.end(),
                                      [&](const Entry &e) { return e.name == domain; });
      bool dir_changed = false, codeset_changed = false;
      if (s.with_directory && dir == nullptr) {
        EXPECT_TRUE(fired);
        EXPECT_EQ(b->directory, old.directory);
      } else if (s.with_directory) {
        EXPECT_EQ(dir, b->directory);
        EXPECT_STREQ(dir, s.expected_directory);
        dir_changed = b->directory != old.directory;
      } else {
        EXPECT_EQ(b->directory, old.directory);
      }
      if (s.with_codeset && codeset == nullptr) {
        EXPECT_TRUE(fired);
        EXPECT_EQ(b->codeset, old.codeset);
        EXPECT_EQ(b->codeset_changes, old.codeset_changes);
      } else if (s.with_codeset) {
        EXPECT_EQ(codeset, b->codeset);
        EXPECT_STREQ(codeset, s.expected_codeset);
        codeset_changed = true;
        EXPECT_EQ(b->codeset_changes, old.codeset_changes + 1);
      } else {
        EXPECT_EQ(b->codeset, old.codeset);
      }
      EXPECT_EQ(_nl_msg_cat_cntr, counter + (dir_changed || codeset_changed ? 1 : 0));
      // Replacing releases what was replaced; a first codeset adds one.
      auto own = [](const char *d) { return tolk::is_shared_directory(d) ? 0 : 1; };
      const int64_t dir_delta = dir_changed ? own(b->directory) - own(old.directory) : 0;
      const int64_t codeset_delta = codeset_changed && old.codeset == nullptr ? 1 : 0;
      EXPECT_EQ(tolk::fault::live_blocks() - blocks, dir_delta + codeset_delta);
      EXPECT_EQ(after.size(), before.size());
      // Nothing else in the list moved.
      for (size_t i = 0; i < after.size() && i < before.size(); ++i)
        if (after[i].name != domain) { EXPECT_EQ(after[i], before[i]); }
    }
    EXPECT_TRUE(completed);
  }
}

INSTANTIATE_TEST_SUITE_P(OnceAndFromThenOn, BindingFaultSweep, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "Persistent" : "Once"; });

TEST_F(BindingsTest, DirectoryThatCannotBeBuiltFailsThatItemOnly) {
  // The platform rules make a new string for /opt (the drive of HOME); when
  // it cannot be had the directory fails like a copy, the codeset of the
  // same call is still stored.
  unsetenv("UNIXROOT");
  setenv("HOME", "H:", 1);
  ASSERT_STREQ(shim::bindtextdomain("app", "D:/old"), "D:/old");
  const int32_t counter = _nl_msg_cat_cntr;
  const char *dir = "/opt";
  const char *codeset = "UTF-8";
  tolk::fault::fail_at(1, false);
  tolk::update_binding("app", &dir, &codeset);
  EXPECT_TRUE(tolk::fault::fired());
  tolk::fault::reset();
  EXPECT_EQ(dir, nullptr);
  EXPECT_STREQ(codeset, "UTF-8");
  EXPECT_STREQ(tolk::find_binding("app")->directory, "D:/old");
  EXPECT_EQ(_nl_msg_cat_cntr, counter + 1);
  // For a domain not yet bound, nothing is made.
  tolk::fault::fail_at(1, false);
  EXPECT_EQ(shim::bindtextdomain("new", "/opt"), nullptr);
  tolk::fault::reset();
  EXPECT_EQ(tolk::find_binding("new"), nullptr);
  EXPECT_STREQ(shim::bindtextdomain("new", "/opt"), "H:/usr/share/locale");
}

TEST_F(BindingsTest, DefaultDirectoryThatCannotBeRefreshedLeavesTheOldOne) {
  // The first value is stored; a new drive whose text cannot be stored
  // leaves the old default, and the binding's own copy of the new text is
  // then not the default value (nor is it taken for one later).
  ASSERT_STREQ(shim::bindtextdomain("app", nullptr), kLocaleDir);
  setenv("UNIXROOT", "V:", 1);
  tolk::fault::fail_at(1, false);
  const char *dir = shim::bindtextdomain("app", "/opt");
  tolk::fault::reset();
  ASSERT_STREQ(dir, "V:/usr/share/locale");
  EXPECT_STREQ(_nl_default_dirname__, kLocaleDir);
  EXPECT_FALSE(tolk::is_shared_directory(dir));
  const int64_t blocks = tolk::fault::live_blocks();
  // Equal text: unchanged, even now that the default holds that text.
  EXPECT_EQ(shim::bindtextdomain("app", "D:/x"), dir);
  EXPECT_STREQ(_nl_default_dirname__, "V:/usr/share/locale");
  EXPECT_EQ(tolk::fault::live_blocks(), blocks + 1);  // the new default text
  // Moving to a default value releases the own copy.
  unsetenv("UNIXROOT");
  tolk::refresh_default_dirname();
  EXPECT_EQ(tolk::fault::live_blocks(), blocks + 2);
  EXPECT_EQ(shim::bindtextdomain("app", "po"), _nl_default_dirname__);
  EXPECT_EQ(tolk::fault::live_blocks(), blocks + 1);
}

TEST_F(BindingsTest, WithoutAnyDefaultDirectoryNoBindingTakesIt) {
  // The very first refresh cannot store its value: there is no default
  // directory yet, so a binding that would hold it is not made, and a
  // directory of its own still can be.
  tolk::fault::fail_at(1, false);
  EXPECT_EQ(shim::bind_textdomain_codeset("app", "UTF-8"), nullptr);
  EXPECT_TRUE(tolk::fault::fired());
  EXPECT_EQ(_nl_default_dirname__, nullptr);
  EXPECT_EQ(_nl_domain_bindings__, nullptr);
  EXPECT_EQ(tolk::fault::live_blocks(), 0);
  tolk::fault::fail_at(1, false);
  const char *own = shim::bindtextdomain("app", "/opt");
  tolk::fault::reset();
  ASSERT_STREQ(own, kLocaleDir);
  EXPECT_FALSE(tolk::is_shared_directory(own));
  EXPECT_EQ(_nl_domain_bindings__->codeset, nullptr);
}

// ---------------------------------------------------------------------------
// The lookup rewrites a binding directory that begins with "/" into the
// standard directory; later queries see the rewritten value.

class BindingRewriteTest : public TolkTest {
 protected:
  void SetUp() override {
    TolkTest::SetUp();
    setenv("LANG", "de", 1);
  }
  static void catalog(const std::string &dir, const char *translation,
                      const std::string &domain = "app") {
    ASSERT_TRUE(tolk_test::write_catalog(dir + "/de/LC_MESSAGES/" + domain + ".mo",
                                         {{"Hello", translation}}));
  }
};

TEST_F(BindingRewriteTest, StandardDirectoryFollowsUnixrootAfterBinding) {
  // Bound while UNIXROOT was unset: the binding holds /usr/share/locale.
  unsetenv("UNIXROOT");
  const char *bound = shim::bindtextdomain("app", "/opt/app/locale");
  ASSERT_STREQ(bound, "/usr/share/locale");
  catalog("E:/usr/share/locale", "Hallo von E");
  setenv("UNIXROOT", "E:", 1);
  EXPECT_STREQ(shim::dgettext("app", "Hello"), "Hallo von E");
  const char *now = shim::bindtextdomain("app", nullptr);
  EXPECT_STREQ(now, "E:/usr/share/locale");
  EXPECT_EQ(tolk::find_binding("app")->directory, now);
  // The value handed out before the rewrite is still valid.
  EXPECT_STREQ(bound, "/usr/share/locale");
  // Binding the standard directory's text again changes nothing.
  const int32_t counter = _nl_msg_cat_cntr;
  EXPECT_EQ(shim::bindtextdomain("app", "D:/elsewhere"), now);
  EXPECT_EQ(_nl_msg_cat_cntr, counter);
  // A later change replaces the rewritten value without releasing it.
  unsetenv("UNIXROOT");
  EXPECT_STREQ(shim::bindtextdomain("app", "D:/elsewhere"), "D:/elsewhere");
  EXPECT_STREQ(now, "E:/usr/share/locale");
}

TEST_F(BindingRewriteTest, X11DirectoryBoundWithoutX11RootIsLookedUpInTheStandardOne) {
  // The binding's own copy, which the lookup replaces by the standard
  // directory: it must not be dropped unreleased (LeakSanitizer sees it).
  const char *bound = shim::bindtextdomain("app", "/XFree86/lib/X11/locale");
  ASSERT_STREQ(bound, "/XFree86/lib/X11/locale");
  ASSERT_FALSE(tolk::is_shared_directory(bound));
  catalog(kLocaleDir, "Hallo");
  EXPECT_STREQ(shim::dgettext("app", "Hello"), "Hallo");
  EXPECT_STREQ(shim::bindtextdomain("app", nullptr), kLocaleDir);
  // Directories the lookup leaves alone: a query returns them as bound.
  unsetenv("UNIXROOT");
  EXPECT_STREQ(shim::bindtextdomain("drive", "d:locale"), "d:locale");
  setenv("UNIXROOT", "T:", 1);
  EXPECT_STREQ(shim::dgettext("drive", "Hello"), "Hello");
  EXPECT_STREQ(shim::bindtextdomain("drive", nullptr), "d:locale");
  setenv("X11ROOT", "x11", 1);
  EXPECT_STREQ(shim::bindtextdomain("rel", "/XFree86/lib/X11/locale"), "x11/XFree86/lib/X11/locale");
  // A relative directory is made absolute for each lookup, never stored so.
  catalog("x11/XFree86/lib/X11/locale", "Hallo relativ", "rel");
  EXPECT_STREQ(shim::dgettext("rel", "Hello"), "Hallo relativ");
  EXPECT_STREQ(shim::bindtextdomain("rel", nullptr), "x11/XFree86/lib/X11/locale");
}

}  // namespace
