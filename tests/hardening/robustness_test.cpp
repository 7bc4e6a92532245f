// The world changing under the library: catalog files replaced, truncated
// or removed after they were loaded, files that shrink while they are read,
// reads interrupted by signals, the environment changing between calls and
// the working directory removed while a relative binding exists.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <string>

#include "support/catalog_file.h"
#include "support/fixture.h"
#include "support/read_faults.h"
#include "support/shim.h"

namespace {

using tolk_test::write_catalog;

class Robustness : public tolk_test::TolkTest {
 protected:
  void SetUp() override {
    TolkTest::SetUp();
    tolk_test::read_faults = {};
    setenv("LANG", "de", 1);
  }

  static std::string catalog_path(const char *locale = "de", const char *domain = "app") {
    return std::string("T:/usr/share/locale/") + locale + "/LC_MESSAGES/" + domain + ".mo";
  }
};

TEST_F(Robustness, LoadedCatalogSurvivesItsFileBeingReplacedTruncatedOrRemoved) {
  const std::string path = catalog_path();
  ASSERT_TRUE(write_catalog(path, {{"Hello", "Hallo"}, {"Bye", "Tschüss"}}));
  const char *hello = shim::dgettext("app", "Hello");
  ASSERT_STREQ(hello, "Hallo");

  // Replaced by other content: what was read stays.
  ASSERT_TRUE(write_catalog(path, {{"Hello", "Servus"}}));
  EXPECT_STREQ(shim::dgettext("app", "Hello"), "Hallo");
  // Truncated to nothing: no SIGBUS, the image is the library's own copy.
  ASSERT_EQ(truncate(path.c_str(), 0), 0);
  EXPECT_STREQ(shim::dgettext("app", "Bye"), "Tschüss");
  // Removed.
  ASSERT_EQ(unlink(path.c_str()), 0);
  EXPECT_STREQ(shim::dgettext("app", "Hello"), "Hallo");
  EXPECT_STREQ(hello, "Hallo");
}

TEST_F(Robustness, InterruptedReadsAreContinued) {
  std::string big;
  for (int i = 0; i < 3000; ++i) big += "abcdefghij";
  ASSERT_TRUE(write_catalog(catalog_path(), {{"Hello", "Hallo"}, {"Long", big}}));
  tolk_test::read_faults.eintr_left = 3;
  tolk_test::read_faults.chunk = 1000;
  EXPECT_STREQ(shim::dgettext("app", "Hello"), "Hallo");
  EXPECT_EQ(tolk_test::read_faults.eintr_left, 0);
  EXPECT_EQ(std::string(shim::dgettext("app", "Long")), big);
}

TEST_F(Robustness, RealSignalsDuringLoadingDoNotBreakIt) {
  std::string big(1 << 20, 'x');
  ASSERT_TRUE(write_catalog(catalog_path(), {{"Hello", "Hallo"}, {"Big", big}}));
  struct sigaction sa = {};
  sa.sa_handler = [](int) {};
  sa.sa_flags = 0;  // no SA_RESTART: system calls see EINTR
  ASSERT_EQ(sigaction(SIGALRM, &sa, nullptr), 0);
  struct itimerval it = {{0, 50}, {0, 50}};
  ASSERT_EQ(setitimer(ITIMER_REAL, &it, nullptr), 0);
  tolk_test::read_faults.chunk = 4096;  // many reads, so that signals land among them
  const char *r = shim::dgettext("app", "Hello");
  struct itimerval off = {};
  setitimer(ITIMER_REAL, &off, nullptr);
  EXPECT_STREQ(r, "Hallo");
}

TEST_F(Robustness, FileEndingEarlyWhileReadIsRejectedAndNotRetried) {
  ASSERT_TRUE(write_catalog(catalog_path(), {{"Hello", "Hallo"}}));
  tolk_test::read_faults.end_after = 20;  // shorter than what fstat reported
  errno = 77;
  EXPECT_STREQ(shim::dgettext("app", "Hello"), "Hello");
  EXPECT_EQ(errno, 77);
  // The file is settled: not read again, even when it could be now.
  tolk_test::read_faults.end_after = -1;
  long before = tolk_test::read_faults.given;
  EXPECT_STREQ(shim::dgettext("app", "Hello"), "Hello");
  EXPECT_EQ(tolk_test::read_faults.given, before);
}

TEST_F(Robustness, EnvironmentChangesTakeEffectAtTheNextCall) {
  ASSERT_TRUE(write_catalog(catalog_path("de"), {{"Hello", "Hallo"}}));
  ASSERT_TRUE(write_catalog(catalog_path("fr"), {{"Hello", "Bonjour"}}));
  EXPECT_STREQ(shim::dgettext("app", "Hello"), "Hallo");
  setenv("LANGUAGE", "fr:de", 1);
  EXPECT_STREQ(shim::dgettext("app", "Hello"), "Bonjour");
  setenv("LC_ALL", "C", 1);
  EXPECT_STREQ(shim::dgettext("app", "Hello"), "Hello");
  unsetenv("LC_ALL");
  unsetenv("LANGUAGE");
  setenv("LANG", "sv", 1);
  EXPECT_STREQ(shim::dgettext("app", "Hello"), "Hello");
  // Another drive: another default directory, nothing there.
  setenv("LANG", "de", 1);
  setenv("UNIXROOT", "Q:", 1);
  EXPECT_STREQ(shim::dgettext("app", "Hello"), "Hello");
  setenv("UNIXROOT", "T:", 1);
  EXPECT_STREQ(shim::dgettext("app", "Hello"), "Hallo");
}

TEST_F(Robustness, RemovedWorkingDirectoryWithARelativeBinding) {
  // Bound while X11ROOT names a relative directory, the binding holds the
  // relative directory x11/XFree86/lib/X11/locale, made absolute at lookup.
  setenv("X11ROOT", "x11", 1);
  const char *dir = shim::bindtextdomain("xapp", "/XFree86/lib/X11/locale");
  ASSERT_STREQ(dir, "x11/XFree86/lib/X11/locale");
  const std::string work = sandbox() + "/work";
  ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
  ASSERT_EQ(chdir(work.c_str()), 0);
  ASSERT_TRUE(write_catalog("x11/XFree86/lib/X11/locale/de/LC_MESSAGES/xapp.mo",
                            {{"Hello", "Hallo"}}));
  EXPECT_STREQ(shim::dgettext("xapp", "Hello"), "Hallo");
  // Remove the working directory from under the process: the directory can
  // no longer be made absolute, so no catalog is searched, even the one
  // already loaded.
  ASSERT_EQ(system(("rm -rf " + work).c_str()), 0);
  errno = 55;
  EXPECT_STREQ(shim::dgettext("xapp", "Hello"), "Hello");
  EXPECT_EQ(errno, 55);
  EXPECT_STREQ(shim::dngettext("xapp", "One", "Many", 3), "Many");
  ASSERT_EQ(chdir(sandbox().c_str()), 0);
}

}  // namespace
