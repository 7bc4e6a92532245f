// Allocation-failure sweep over a whole scenario: a domain bound with a
// codeset, locales chosen through LANGUAGE with two names and an alias, two
// catalogs with plural rules and a conversion, singular and plural lookups.
//
// The scenario runs in a child process for each N with the N-th allocation
// failing (and, in a second sweep, every allocation from the N-th on), until
// a run completes without reaching N.  In every child: no crash, each result
// is the translation or the untranslated message, errno is kept, and once
// memory is given again the later calls behave as the failure rules say:
// what is tried again succeeds (a binding that was not made can be made),
// what was fixed for good stays fixed (results are stable from then on, the
// charset alias table keeps its first result).  Under the sanitizer build
// LeakSanitizer checks each child at exit.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "common/alloc.h"
#include "support/catalog_file.h"
#include "support/fixture.h"
#include "support/shim.h"

namespace {

using tolk_test::CatalogEntry;
using tolk_test::header_entry;
using tolk_test::plural_entry;
using tolk_test::write_catalog;

class ScenarioSweep : public tolk_test::TolkTest {
 protected:
  void SetUp() override {
    TolkTest::SetUp();
    // German catalog in ISO-8859-1, reached through the alias "deutsch".
    ASSERT_TRUE(write_catalog(
        "T:/usr/share/locale/de/LC_MESSAGES/app.mo",
        {header_entry("ISO-8859-1", "nplurals=2; plural=n != 1;"),
         {"Hello", "Hallo"},
         plural_entry("File", "Files", {"Datei", "Dateien"}),
         {"Greetings", "Gr\xfc\xdf" "e"}}));
    // French catalog in UTF-8 with its own plural rule.
    ASSERT_TRUE(write_catalog(
        "T:/usr/share/locale/fr/LC_MESSAGES/app.mo",
        {header_entry("UTF-8", "nplurals=2; plural=(n > 1);"),
         {"Only French", "Seulement fran\xc3\xa7" "ais"},
         plural_entry("Apple", "Apples", {"pomme", "pommes"})}));
    tolk_test::write_file("T:/usr/share/locale/locale.alias",
                          "# aliases\ndeutsch\tde_DE.ISO-8859-1\n");
    // The locale charset UTF-8 is renamed, so that a table that could not be
    // loaded (and stays empty for good) shows in the result.
    tolk_test::write_file("T:/usr/lib/charset.alias", "UTF-8 utf8\n");
    setenv("LANGUAGE", "deutsch:fr", 1);
    setenv("LANG", "de_DE.UTF-8", 1);
  }
};

// What one run of the scenario saw.
struct Outcome {
  std::vector<std::string> results;
  std::string charset;
  bool ok = true;
  std::string why;
};

void expect_one_of(Outcome &o, const char *got, std::initializer_list<const char *> allowed,
                   const char *what) {
  if (got == nullptr) {
    o.ok = false;
    o.why += std::string(what) + ": NULL; ";
    o.results.emplace_back("(null)");
    return;
  }
  for (const char *a : allowed) {
    if (std::strcmp(got, a) == 0) {
      o.results.emplace_back(got);
      return;
    }
  }
  o.ok = false;
  o.why += std::string(what) + ": unexpected \"" + got + "\"; ";
  o.results.emplace_back(got);
}

// The scenario; every call may meet a failed allocation.
Outcome run_scenario() {
  Outcome o;
  (void)shim::textdomain("app");
  (void)shim::bindtextdomain("app", "T:/usr/share/locale");
  (void)shim::bind_textdomain_codeset("app", "UTF-8");
  errno = 4242;
  const char *r = shim::dgettext("app", "Hello");
  expect_one_of(o, r, {"Hallo", "Hello"}, "Hello");
  expect_one_of(o, shim::dngettext("app", "File", "Files", 2), {"Dateien", "Files"}, "Files");
  expect_one_of(o, shim::dngettext("app", "File", "Files", 1), {"Datei", "File"}, "File");
  // Converted to the bound codeset, or, when the conversion could not be
  // made, the stored bytes; or untranslated.
  expect_one_of(o, shim::dgettext("app", "Greetings"),
                {"Gr\xc3\xbc\xc3\x9f" "e", "Gr\xfc\xdf" "e", "Greetings"}, "Greetings");
  expect_one_of(o, shim::dgettext("app", "Only French"),
                {"Seulement fran\xc3\xa7" "ais", "Only French"}, "Only French");
  // A rule that could not be parsed (its nodes could not be allocated)
  // leaves the catalog the default rule, under which 0 takes form 1.
  expect_one_of(o, shim::dngettext("app", "Apple", "Apples", 0), {"pomme", "pommes", "Apples"},
                "Apple");
  expect_one_of(o, shim::gettext("Hello"), {"Hallo", "Hello"}, "Hello (default domain)");
  if (errno != 4242) {
    o.ok = false;
    o.why += "errno changed; ";
  }
  o.charset = locale_charset();
  return o;
}

// Runs the scenario in a child with allocation N failing; returns the exit
// status and whether the fault fired, and the failing site.
struct ChildReport {
  int status = -1;
  bool fired = false;
  uintptr_t site = 0;
};

ChildReport run_child(uint64_t n, bool persistent) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    tolk::fault::fail_at(n, persistent);
    Outcome first = run_scenario();
    bool fired = tolk::fault::fired();
    uintptr_t site = reinterpret_cast<uintptr_t>(tolk::fault::fired_site());
    tolk::fault::reset();

    // Memory is given again.  A binding that was not made can be made now.
    int code = first.ok ? 0 : 10;
    if (shim::bindtextdomain("app", "T:/usr/share/locale") == nullptr) code = 11;
    if (shim::bind_textdomain_codeset("app", "UTF-8") == nullptr) code = 12;
    if (shim::textdomain("app") == nullptr) code = 13;
    Outcome second = run_scenario();
    Outcome third = run_scenario();
    if (!second.ok || !third.ok) code = 14;
    // Whatever the failure fixed for good stays as it is from now on.
    if (second.results != third.results) code = 15;
    // Nothing that was translated before is lost afterwards.
    for (size_t i = 0; i < first.results.size() && i < second.results.size(); ++i) {
      const std::string &a = first.results[i];
      const std::string &b = second.results[i];
      bool a_translated = a != "Hello" && a != "Files" && a != "File" && a != "Greetings" &&
                          a != "Only French" && a != "Apples";
      if (a_translated && (b == "Hello" || b == "Files" || b == "File" || b == "Greetings" ||
                           b == "Only French" || b == "Apples"))
        code = 16;
    }
    // The charset alias table keeps what its first load gave.
    if (second.charset != first.charset) code = 17;
    if (code != 0 && !first.why.empty()) (void)!write(2, first.why.data(), first.why.size());
    char msg[2 * sizeof(uintptr_t) + 2];
    msg[0] = fired ? 'F' : 'N';
    std::memcpy(msg + 1, &site, sizeof site);
    (void)!write(fds[1], msg, 1 + sizeof site);
    close(fds[1]);
    exit(code);  // exit, not _exit: LeakSanitizer checks the child here
  }
  close(fds[1]);
  ChildReport rep;
  char msg[1 + sizeof(uintptr_t)] = {};
  ssize_t got = read(fds[0], msg, sizeof msg);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  rep.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (got == static_cast<ssize_t>(sizeof msg)) {
    rep.fired = msg[0] == 'F';
    std::memcpy(&rep.site, msg + 1, sizeof rep.site);
  }
  return rep;
}

void sweep(bool persistent) {
  std::set<uintptr_t> sites;
  uint64_t n = 1;
  for (; n < 20000; ++n) {
    ChildReport rep = run_child(n, persistent);
    ASSERT_EQ(rep.status, 0) << "scenario harmed with allocation " << n
                             << (persistent ? " and all later ones" : "") << " failing";
    if (!rep.fired) break;
    sites.insert(rep.site);
  }
  ASSERT_LT(n, 20000u) << "the scenario never completed";
  std::cout << "[ sweep    ] " << (persistent ? "persistent" : "single") << " failures: "
            << n - 1 << " allocations, " << sites.size() << " distinct allocation sites\n";
  ::testing::Test::RecordProperty(persistent ? "persistent_sites" : "single_sites",
                                  static_cast<int>(sites.size()));
  // The scenario reaches allocation sites in several subsystems.
  EXPECT_GT(sites.size(), 5u);
}

TEST_F(ScenarioSweep, CompletesWithoutAFault) {
  Outcome o = run_scenario();
  EXPECT_TRUE(o.ok) << o.why;
  // With memory to spare every lookup finds its translation.
  const std::vector<std::string> expected = {"Hallo", "Dateien", "Datei",
                                             "Gr\xc3\xbc\xc3\x9f" "e",
                                             "Seulement fran\xc3\xa7" "ais", "pomme", "Hallo"};
  EXPECT_EQ(o.results, expected);
}

TEST_F(ScenarioSweep, EverySingleAllocationFailure) { sweep(false); }

TEST_F(ScenarioSweep, EveryAllocationFromTheNthOn) { sweep(true); }

}  // namespace
