/*
 * Checks how a path gets its drive from UNIXROOT or HOME, how the resulting texts are shared, and
 * how _nl_default_dirname__ follows the environment. Each shared text is stored once, so equal
 * pointers prove reuse where equal texts would not. The allocation attempt counter, zeroed by
 * reset(), shows whether a step asked for memory. The last test relies on the fixture to supply
 * UNIXROOT with drive T: and a null _nl_default_dirname__.
 */
#include "common/shared_directory.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "bindings/bindings.h"
#include "common/alloc.h"
#include "common/unixroot_path.h"
#include "platform/platform.h"
#include "support/fixture.h"
#include "tolk.h"

namespace {

using tolk_test::TolkTest;

class UnixrootTest : public TolkTest {};

struct PathCase {
  const char *unixroot;  // NULL: unset
  const char *home;
  bool home_allowed;
  const char *expected;
};

// A value lends its first two characters when the second is a colon: "D:/unix" gives "D:", while
// "/unix", "U" and "" give nothing. HOME is tried only then, and only if allowed.
TEST_F(UnixrootTest, DrivePrefixComesFromUnixrootThenHome) {
  const PathCase cases[] = {
      {"U:", nullptr, false, "U:/usr/share/locale"},
      {"D:/unix", nullptr, false, "D:/usr/share/locale"},
      {"/unix", "H:/home", false, "/usr/share/locale"},
      {"/unix", "H:/home", true, "H:/usr/share/locale"},
      {nullptr, "H:/home", true, "H:/usr/share/locale"},
      {nullptr, "H:/home", false, "/usr/share/locale"},
      {"", "H", true, "/usr/share/locale"},
      {"U", nullptr, true, "/usr/share/locale"},
      {"U:", "H:", true, "U:/usr/share/locale"},
  };
  for (const auto &c : cases) {
    if (c.unixroot) setenv("UNIXROOT", c.unixroot, 1); else unsetenv("UNIXROOT");
    if (c.home) setenv("HOME", c.home, 1); else unsetenv("HOME");
    char *p = tolk::unixroot_path("/usr/share/locale", c.home_allowed);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, c.expected) << (c.unixroot ? c.unixroot : "(unset)");
    // The shared text is not released here, unlike p, which belongs to the caller.
    EXPECT_STREQ(tolk::shared_unixroot_path("/usr/share/locale", c.home_allowed), c.expected);
    tolk::mem::release(p);
  }
}

TEST_F(UnixrootTest, SharedValuesAreStoredOncePerText) {
  const char *a = tolk::shared_directory("U:/usr/share/locale");
  const char *b = tolk::shared_directory("V:/usr/share/locale");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  tolk::fault::reset();
  EXPECT_EQ(tolk::shared_directory("U:/usr/share/locale"), a);
  EXPECT_EQ(tolk::fault::attempts(), 0u);
  EXPECT_TRUE(tolk::is_shared_directory(a));
  // Same text at another address: membership goes by pointer, not by content.
  char copy[] = "U:/usr/share/locale";
  EXPECT_FALSE(tolk::is_shared_directory(copy));
  EXPECT_FALSE(tolk::is_shared_directory(nullptr));
}

TEST_F(UnixrootTest, RefreshIsStableAndAllocatesOnlyForNewTexts) {
  setenv("UNIXROOT", "E:", 1);
  // HOME has a usable drive, so an empty prefix after UNIXROOT is unset proves it was ignored.
  setenv("HOME", "H:/home", 1);
  tolk::refresh_default_dirname();
  const char *first = _nl_default_dirname__;
  ASSERT_STREQ(first, "E:/usr/share/locale");
  unsetenv("UNIXROOT");
  tolk::refresh_default_dirname();
  // HOME never lends its drive to the default directory, at any call.
  EXPECT_STREQ(_nl_default_dirname__, "/usr/share/locale");
  tolk::refresh_default_dirname();
  EXPECT_STREQ(_nl_default_dirname__, "/usr/share/locale");
  setenv("UNIXROOT", "E:", 1);
  tolk::fault::reset();
  for (int i = 0; i < 1000; ++i) tolk::refresh_default_dirname();
  // Back on E:, the refresh finds the text stored at the first call, even though another was
  // current in between.
  EXPECT_EQ(_nl_default_dirname__, first);
  EXPECT_EQ(tolk::fault::attempts(), 0u);
}

TEST_F(UnixrootTest, RefreshSeesEveryChangeOfTheDriveAndOfTheValue) {
  // Each step: UNIXROOT (NULL: unset), then the text expected.
  const struct {
    const char *unixroot;
    const char *expected;
  } steps[] = {
      {"E:", "E:/usr/share/locale"}, {"F:", "F:/usr/share/locale"},
      {"f:", "f:/usr/share/locale"}, {"f:/other", "f:/usr/share/locale"},
      {"f", "/usr/share/locale"},    {nullptr, "/usr/share/locale"},
      {"", "/usr/share/locale"},     {":E", "/usr/share/locale"},
      {"E:", "E:/usr/share/locale"},
  };
  for (const auto &step : steps) {
    SCOPED_TRACE(step.unixroot ? step.unixroot : "(unset)");
    if (step.unixroot)
      setenv("UNIXROOT", step.unixroot, 1);
    else
      unsetenv("UNIXROOT");
    tolk::refresh_default_dirname();
    EXPECT_STREQ(_nl_default_dirname__, step.expected);
    // A repeat with nothing changed must keep the result.
    tolk::refresh_default_dirname();
    EXPECT_STREQ(_nl_default_dirname__, step.expected);
  }
  // The value changed in place, under the same pointer.
  char value[] = "G:";
  tolk::refresh_default_dirname(value);
  EXPECT_STREQ(_nl_default_dirname__, "G:/usr/share/locale");
  // Remembering only the pointer of the last value would miss this change and leave "G:" in place.
  value[0] = 'H';
  tolk::refresh_default_dirname(value);
  EXPECT_STREQ(_nl_default_dirname__, "H:/usr/share/locale");
  // A value the application put there itself is kept when it has the
  // standard text, and replaced at the next refresh otherwise.
  static const char kOwn[] = "H:/usr/share/locale";
  _nl_default_dirname__ = kOwn;
  tolk::refresh_default_dirname(value);
  EXPECT_EQ(_nl_default_dirname__, kOwn);
  _nl_default_dirname__ = "elsewhere";
  tolk::refresh_default_dirname(value);
  EXPECT_STREQ(_nl_default_dirname__, "H:/usr/share/locale");
}

TEST_F(UnixrootTest, RefreshKeepsThePreviousValueWhenMemoryRunsOut) {
  tolk::fault::fail_at(1, true);
  tolk::refresh_default_dirname();
  // With no earlier value to keep, failure leaves the variable null.
  EXPECT_EQ(_nl_default_dirname__, nullptr);
  tolk::fault::reset();
  tolk::refresh_default_dirname();
  const char *t = _nl_default_dirname__;
  ASSERT_STREQ(t, "T:/usr/share/locale");
  // Q: is a new text and needs memory, so the failure is really met and the old T: pointer must
  // stay.
  setenv("UNIXROOT", "Q:", 1);
  tolk::fault::fail_at(1, true);
  tolk::refresh_default_dirname();
  EXPECT_EQ(_nl_default_dirname__, t);
  tolk::fault::reset();
}

}  // namespace
