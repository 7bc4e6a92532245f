// The platform's directory rules as bindtextdomain applies them, row by row
// with the environment that decides each row, and the same rules under bad
// input (empty, one-character and megabyte values).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "bindings/bindings.h"
#include "common/shared_directory.h"
#include "common/alloc.h"
#include "platform/platform.h"
#include "support/fixture.h"
#include "support/shim.h"
#include "tolk.h"

namespace {

using tolk_test::TolkTest;

class EffectiveDirectoryTest : public TolkTest {
 protected:
  // NULL unsets the variable.
  static void set(const char *name, const char *value) {
    if (value) setenv(name, value, 1); else unsetenv(name);
  }
  static void environment(const char *unixroot, const char *home, const char *x11root) {
    set("UNIXROOT", unixroot);
    set("HOME", home);
    set("X11ROOT", x11root);
  }
};

constexpr const char *kUnset = nullptr;

struct Row {
  const char *unixroot, *home, *x11root;
  const char *given;
  const char *expected;
  // The binding holds the value of _nl_default_dirname__ itself.
  bool is_default;
};

// Every row binds a fresh domain, so each one creates its binding.
const Row kRows[] = {
    // No drive letter, the X Window System's directory.
    {"U:", kUnset, "X:", "/XFree86/lib/X11/locale", "X:/XFree86/lib/X11/locale", false},
    {"U:", kUnset, "X:", "/xfree86/lib/x11/locale/extra", "X:/XFree86/lib/X11/locale", false},
    {"U:", kUnset, "X:", "/XFREE86/LIB/X11/LOCALEX", "X:/XFree86/lib/X11/locale", false},
    {kUnset, kUnset, "x11", "/XFree86/lib/X11/locale", "x11/XFree86/lib/X11/locale", false},
    {"U:", kUnset, "x", "/XFree86/lib/X11/locale", "x/XFree86/lib/X11/locale", false},
    {"U:", kUnset, "D:/X11R6", "/XFree86/lib/X11/locale", "D:/X11R6/XFree86/lib/X11/locale", false},
    // X11ROOT set but empty is set: the directory without a root.
    {"U:", kUnset, "", "/XFree86/lib/X11/locale", "/XFree86/lib/X11/locale", false},
    // X11ROOT unset: unchanged, case and tail kept.
    {"U:", "H:/home", kUnset, "/XFree86/lib/X11/locale", "/XFree86/lib/X11/locale", false},
    {"U:", kUnset, kUnset, "/xfree86/lib/x11/locale/extra", "/xfree86/lib/x11/locale/extra", false},
    // Not quite the X directory: 22 characters, no leading "/", backslashes.
    {"U:", kUnset, "X:", "/XFree86/lib/X11/local", "U:/usr/share/locale", true},
    {"U:", kUnset, "X:", "XFree86/lib/X11/locale", "U:/usr/share/locale", true},
    {"U:", kUnset, "X:", "\\XFree86\\lib\\X11\\locale", "U:/usr/share/locale", true},
    // No drive letter, anything else: the standard directory.
    {"U:", kUnset, kUnset, "/opt/app/locale", "U:/usr/share/locale", true},
    {"U:", "H:/home", kUnset, "po", "U:/usr/share/locale", true},
    {"U:", kUnset, kUnset, "", "U:/usr/share/locale", true},
    {"U:", kUnset, kUnset, "\\\\server\\share", "U:/usr/share/locale", true},
    {"U:", kUnset, kUnset, "1:/numbered", "U:/usr/share/locale", true},
    {"E:/emx/root", kUnset, kUnset, "/opt", "E:/usr/share/locale", true},
    {kUnset, "H:/home", kUnset, "/opt/locale", "H:/usr/share/locale", false},
    {kUnset, "H:/home", kUnset, "po", "/usr/share/locale", true},
    {kUnset, "H:/home", kUnset, "\\locale", "/usr/share/locale", true},
    {kUnset, kUnset, kUnset, "/opt/locale", "/usr/share/locale", true},
    {"U", "H:", kUnset, "/opt", "H:/usr/share/locale", false},
    {"", "H", kUnset, "/opt", "/usr/share/locale", true},
    {":", "", kUnset, "/opt", "/usr/share/locale", true},
    {"/unix", "H:x", kUnset, "/opt", "H:/usr/share/locale", false},
    // A drive letter and the X directory: unchanged whatever UNIXROOT holds.
    {"U:", kUnset, kUnset, "X:/XFree86/lib/X11/locale", "X:/XFree86/lib/X11/locale", false},
    {kUnset, kUnset, kUnset, "X:/XFree86/lib/X11/locale", "X:/XFree86/lib/X11/locale", false},
    {"U:", kUnset, "Y:", "x:/xfree86/LIB/x11/locale", "x:/xfree86/LIB/x11/locale", false},
    {"U:", kUnset, kUnset, "X:/XFree86/lib/X11/ab", "X:/XFree86/lib/X11/ab", false},
    {"U:", kUnset, kUnset, "X:/XFree86/lib/X11/locale/../../../etc",
     "X:/XFree86/lib/X11/locale/../../../etc", false},
    // Twenty characters are not enough; the directory part must hold all 17
    // characters "/XFree86/lib/X11/", with '/' as the separator.
    {"U:", kUnset, kUnset, "X:/XFree86/lib/X11/a", "U:/usr/share/locale", true},
    {"U:", kUnset, kUnset, "X:/XFree86/lib/X11xxxxxxx", "U:/usr/share/locale", true},
    {"U:", kUnset, kUnset, "X:\\XFree86\\lib\\X11\\locale", "U:/usr/share/locale", true},
    {"U:", kUnset, kUnset, "X:XFree86/lib/X11/locale/", "U:/usr/share/locale", true},
    // A drive letter otherwise: the drive of UNIXROOT, else unchanged.
    {"U:", kUnset, kUnset, "D:/app/locale", "U:/usr/share/locale", true},
    {"u:/", kUnset, kUnset, "d:relative", "u:/usr/share/locale", true},
    {kUnset, kUnset, kUnset, "D:/app/locale", "D:/app/locale", false},
    {kUnset, "H:/home", kUnset, "D:/app/locale", "D:/app/locale", false},
    {"U", "H:", kUnset, "d:", "d:", false},
    {"", kUnset, "X:", "D:\\app", "D:\\app", false},
    // UNIXROOT's first character need not be a letter: its second decides.
    {"::", kUnset, kUnset, "D:/app", "::/usr/share/locale", true},
};

TEST_F(EffectiveDirectoryTest, EveryRowOfTheDirectoryRules) {
  int index = 0;
  for (const Row &row : kRows) {
    SCOPED_TRACE("row " + std::to_string(index) + ": " + row.given);
    environment(row.unixroot, row.home, row.x11root);
    const std::string domain = "domain" + std::to_string(index++);
    // The default directory of this environment is stored beforehand, so
    // that the blocks counted below are the binding's alone.
    tolk::refresh_default_dirname();
    const int64_t before = tolk::fault::live_blocks();
    const int32_t counter = _nl_msg_cat_cntr;

    const char *result = shim::bindtextdomain(domain.c_str(), row.given);
    ASSERT_STREQ(result, row.expected);
    const domain_binding *binding = tolk::find_binding(domain.c_str());
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->directory, result);
    EXPECT_EQ(result == _nl_default_dirname__, row.is_default);
    EXPECT_EQ(tolk::is_shared_directory(result), row.is_default);
    EXPECT_EQ(_nl_msg_cat_cntr, counter + 1);
    // The record, plus the directory when it is the binding's own: a string
    // made by the rules and not stored was released.
    EXPECT_EQ(tolk::fault::live_blocks() - before, row.is_default ? 1 : 2);

    // The same directory again changes nothing, even when the rules make a
    // new string for it; and allocates nothing lasting.
    EXPECT_EQ(shim::bindtextdomain(domain.c_str(), row.given), result);
    EXPECT_EQ(_nl_msg_cat_cntr, counter + 1);
    EXPECT_EQ(tolk::fault::live_blocks() - before, row.is_default ? 1 : 2);
  }
}

TEST_F(EffectiveDirectoryTest, DefaultDirectoryOfAnEarlierEnvironmentIsKept) {
  // Bound while UNIXROOT was U:, the binding holds that default value; after
  // the drive changed, binding a directory that the rules turn into the old
  // text compares equal and keeps the pointer.
  environment("U:", kUnset, kUnset);
  const char *first = shim::bindtextdomain("app", "/opt");
  ASSERT_EQ(first, _nl_default_dirname__);
  environment("V:", kUnset, kUnset);
  const char *second = shim::bindtextdomain("app", "/opt");
  ASSERT_STREQ(second, "V:/usr/share/locale");
  EXPECT_EQ(second, _nl_default_dirname__);
  // The earlier default value was not released: it still reads.
  EXPECT_STREQ(first, "U:/usr/share/locale");
  environment(kUnset, kUnset, kUnset);
  // D:/app stays unchanged without UNIXROOT: an own copy replaces the
  // shared value, which again is not released.
  tolk::refresh_default_dirname();
  const int64_t before = tolk::fault::live_blocks();
  EXPECT_STREQ(shim::bindtextdomain("app", "D:/app"), "D:/app");
  EXPECT_EQ(tolk::fault::live_blocks() - before, 1);
  EXPECT_STREQ(second, "V:/usr/share/locale");
  // And an own copy replaced by a default value is released.
  EXPECT_EQ(shim::bindtextdomain("app", "po"), _nl_default_dirname__);
  EXPECT_EQ(tolk::fault::live_blocks() - before, 0);
}

// Bad input: values of megabytes, through every row that reads them.
TEST_F(EffectiveDirectoryTest, MegabyteValuesGiveTheDocumentedDirectories) {
  const size_t kBig = 4 << 20;
  const std::string filler(kBig, 'a');

  environment("U:", kUnset, ("R:" + filler).c_str());
  const int64_t before = tolk::fault::live_blocks();
  const char *x = shim::bindtextdomain("x", "/XFree86/lib/X11/locale");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(std::string(x), "R:" + filler + "/XFree86/lib/X11/locale");
  // The X directory with a megabyte tail: the tail is dropped.
  const char *tail = shim::bindtextdomain("tail", ("/XFree86/lib/X11/locale/" + filler).c_str());
  ASSERT_NE(tail, nullptr);
  EXPECT_EQ(std::string(tail), "R:" + filler + "/XFree86/lib/X11/locale");

  // Megabyte UNIXROOT and HOME: only their first two characters count.
  environment(("U:" + filler).c_str(), kUnset, kUnset);
  EXPECT_STREQ(shim::bindtextdomain("u", "/opt"), "U:/usr/share/locale");
  environment(filler.c_str(), ("H:" + filler).c_str(), kUnset);
  EXPECT_STREQ(shim::bindtextdomain("h", "/opt"), "H:/usr/share/locale");
  EXPECT_STREQ(shim::bindtextdomain("h2", "po"), "/usr/share/locale");

  // Megabyte directories: without a drive the standard directory, with a
  // drive and no UNIXROOT drive a copy of the whole directory.
  EXPECT_STREQ(shim::bindtextdomain("d1", ("/" + filler).c_str()), "H:/usr/share/locale");
  const std::string drive_dir = "D:/" + filler + "/locale";
  const char *copy = shim::bindtextdomain("d2", drive_dir.c_str());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy, drive_dir);
  const std::string x_dir = "X:/XFree86/lib/X11/" + filler;
  environment("U:", kUnset, kUnset);
  copy = shim::bindtextdomain("d3", x_dir.c_str());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy, x_dir);
  EXPECT_STREQ(shim::bindtextdomain("d4", drive_dir.c_str()), "U:/usr/share/locale");

  // A megabyte domain name is a domain like any other.
  const std::string long_domain = "dom" + filler;
  EXPECT_STREQ(shim::bind_textdomain_codeset(long_domain.c_str(), "UTF-8"), "UTF-8");
  const domain_binding *b = tolk::find_binding(long_domain.c_str());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->directory, _nl_default_dirname__);
  EXPECT_EQ(b->codeset_changes, 1);
  EXPECT_EQ(tolk::find_binding(("dom" + filler + "b").c_str()), nullptr);

  // Each record, its own strings, and the two default texts stored on the
  // way ("U:/usr/share/locale" once for both environments that give it, and
  // "/usr/share/locale"): nothing else stays.
  int own = 0, records = 0;
  for (const domain_binding *p = _nl_domain_bindings__; p; p = p->next) {
    ++records;
    own += tolk::is_shared_directory(p->directory) ? 0 : 1;
    own += p->codeset ? 1 : 0;
  }
  EXPECT_EQ(records, 10);
  EXPECT_EQ(tolk::fault::live_blocks() - before, records + own + 2);
}

TEST_F(EffectiveDirectoryTest, FormattedX11RootIsNeverCutShort) {
  // Every byte of X11ROOT is kept, including '%' signs, which must not be
  // taken for formatting directives.
  environment("U:", kUnset, "%s%n%999999d");
  EXPECT_STREQ(shim::bindtextdomain("x", "/XFree86/lib/X11/locale"),
               "%s%n%999999d/XFree86/lib/X11/locale");
}

}  // namespace
