// tolk stats and tolk compile --statistics: one rule counts each entry as
// translated, fuzzy or untranslated (plurals once; the header and obsolete
// entries never), the same in both commands; a catalog's entries are all
// translated; --json gives each file as named; a bar only on a terminal.
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/alloc_sweep.h"
#include "support/fixture.h"
#include "tools/commands.h"
#include "tools/run_cli.h"

namespace tolk_test {
namespace {

using StatsTest = TolkTest;

// Of each kind two or three, in every shape an entry takes (an empty
// translation flagged keep-empty is meant: translated).
constexpr const char kSource[] =
    "#, fuzzy\n"
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
    "\"Plural-Forms: nplurals=3; plural=(n==1 ? 0 : n==2 ? 1 : 2);\\n\"\n"
    "\n"
    "msgid \"translated\"\n"
    "msgstr \"yes\"\n"
    "\n"
    "msgctxt \"one form of three\"\n"
    "msgid \"%u file\"\n"
    "msgid_plural \"%u files\"\n"
    "msgstr[0] \"\"\n"
    "msgstr[1] \"%u two\"\n"
    "msgstr[2] \"\"\n"
    "\n"
    "#, fuzzy, no-wrap\n"
    "msgid \"fuzzy\"\n"
    "msgstr \"maybe\"\n"
    "\n"
    "#, fuzzy\n"
    "msgid \"fuzzy and empty\"\n"
    "msgid_plural \"fuzzy and empties\"\n"
    "msgstr[0] \"\"\n"
    "msgstr[1] \"\"\n"
    "msgstr[2] \"\"\n"
    "\n"
    "msgid \"untranslated\"\n"
    "msgstr \"\"\n"
    "\n"
    "#, keep-empty\n"
    "msgid \"meant to be empty\"\n"
    "msgstr \"\"\n"
    "\n"
    "#. an untranslated plural\n"
    "msgid \"%u dir\"\n"
    "msgid_plural \"%u dirs\"\n"
    "msgstr[0] \"\"\n"
    "msgstr[1] \"\"\n"
    "msgstr[2] \"\"\n"
    "\n"
    "#~ msgid \"obsolete\"\n"
    "#~ msgstr \"kept\"\n"
    "\n"
    "#~ msgid \"obsolete, empty\"\n"
    "#~ msgstr \"\"\n";

constexpr const char kCounts[] = "3 translated, 2 fuzzy, 2 untranslated";

// Runs tolk with ARGS on a pseudo-terminal and gives what it printed.
std::string run_on_terminal(const std::vector<std::string> &args) {
  const std::string binary = TOLK_BINARY_DIR "/tools/tolk";
  std::vector<char *> argv{const_cast<char *>(binary.c_str())};
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid == 0) {
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  std::string out;
  char block[512];
  for (ssize_t n; (n = read(terminal, block, sizeof block)) > 0;) out.append(block, n);
  close(terminal);
  int status = 0;
  waitpid(pid, &status, 0);
  return out;
}

TEST_F(StatsTest, SourcesCatalogsAndTheCompilerCountAlike) {
  write_file("de.po", kSource);
  const CliRun source = run_tolk({"stats", "de.po"});
  EXPECT_EQ(source.status, 0) << source.err;
  EXPECT_EQ(source.out, std::string("de.po: ") + kCounts + "\n");
  EXPECT_EQ(source.err, "");

  // The compiler counts in its own reader: the same numbers, after a
  // compile and after a check, -v as --statistics.
  for (const auto &args : std::vector<std::vector<std::string>>{
           {"compile", "--statistics", "-o", "de.mo", "de.po"},
           {"compile", "-v", "--check", "de.po"},
           {"compile", "--verbose", "--use-fuzzy", "-o", "fuzzy.mo", "de.po"}}) {
    SCOPED_TRACE(args[1]);
    const CliRun compile = run_tolk(args);
    EXPECT_EQ(compile.status, 0);
    EXPECT_EQ(compile.err, std::string("de.po: ") + kCounts + "\n");
    EXPECT_EQ(compile.out, "");
  }
  EXPECT_EQ(run_tolk({"compile", "-o", "quiet.mo", "de.po"}).err, "");

  // A catalog holds only what was compiled, all of it translated (with
  // --use-fuzzy the fuzzy entry that has a translation too).
  const CliRun catalogs = run_tolk({"stats", "de.mo", "fuzzy.mo"});
  EXPECT_EQ(catalogs.status, 0) << catalogs.err;
  EXPECT_EQ(catalogs.out,
            "de.mo: 3 translated, 0 fuzzy, 0 untranslated\n"
            "fuzzy.mo: 4 translated, 0 fuzzy, 0 untranslated\n");

  // A failed compile prints no counts.
  write_file("bad.po", std::string(kSource) + "\nmsgid \"x\"\n");
  const CliRun failed = run_tolk({"compile", "--statistics", "bad.po"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err.find(kCounts), std::string::npos) << failed.err;
}

TEST_F(StatsTest, JsonNamesEachFileAsGivenAndBadFilesAreReported) {
  write_file("de.po", kSource);
  write_file("a \"quoted\"\\name.po", "msgid \"a\"\nmsgstr \"b\"\n");
  write_file("broken.po", "msgid \"a\"\nmsgstr \"b\n");
  write_file("broken.mo", std::string("\xde\x12\x04\x95", 4) + std::string(8, '\xff'));
  const CliRun run = run_tolk({"stats", "--json", "./de.po", "missing.po",
                               "a \"quoted\"\\name.po", "broken.po", "broken.mo"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "[\n"
            "  {\"file\": \"./de.po\", \"translated\": 3, \"fuzzy\": 2, \"untranslated\": 2},\n"
            "  {\"file\": \"a \\\"quoted\\\"\\\\name.po\", \"translated\": 1, \"fuzzy\": 0, "
            "\"untranslated\": 0}\n"
            "]\n");
  EXPECT_TRUE(lines_in_order(run.err, {
      "tolk stats: missing.po: cannot open: No such file or directory",
      "broken.po:2:8: error: unterminated string",
      "tolk stats: broken.mo: not a catalog the library reads (see 'tolk inspect')"}))
      << run.err;

  const CliRun none = run_tolk({"stats", "--json", "missing.po"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "[]\n");

  // Usage errors.
  for (const auto &args : std::vector<std::vector<std::string>>{
           {"stats"}, {"stats", ""}, {"stats", "--bogus", "de.po"}, {"stats", "-l", "de.po"}}) {
    const CliRun usage = run_tolk(args);
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.err.rfind("tolk stats: ", 0), 0u) << usage.err;
  }
}

TEST_F(StatsTest, StandardInputIsCountedToo) {
  write_file("de.po", kSource);
  const CliRun lines = shell("cat de.po | \"$TOLK\" stats -");
  EXPECT_EQ(lines.status, 0) << lines.err;
  EXPECT_EQ(lines.out, std::string("<stdin>: ") + kCounts + "\n");
  // JSON names it as given.
  const CliRun json = shell("cat de.po | \"$TOLK\" stats --json -");
  EXPECT_EQ(json.out,
            "[\n  {\"file\": \"-\", \"translated\": 3, \"fuzzy\": 2, \"untranslated\": 2}\n]\n");
  // A compile from a pipe to a pipe counts the same.
  const CliRun compile = shell("cat de.po | \"$TOLK\" compile -v -o - - | \"$TOLK\" stats -");
  EXPECT_EQ(compile.status, 0) << compile.err;
  EXPECT_EQ(compile.err, std::string("<stdin>: ") + kCounts + "\n");
  EXPECT_EQ(compile.out, "<stdin>: 3 translated, 0 fuzzy, 0 untranslated\n");
}

TEST_F(StatsTest, ATerminalGetsABarOfTheTranslatedShare) {
  write_file("de.po", kSource);
  write_file("done.po", "msgid \"a\"\nmsgstr \"b\"\n");
  write_file("empty.po", "");
  // 3 of 7 translated, 2 fuzzy.
  EXPECT_EQ(run_on_terminal({"stats", "de.po", "done.po", "empty.po"}),
            std::string("de.po: ") + kCounts + "  [########~~~~~~......]  42%\r\n" +
                "done.po: 1 translated, 0 fuzzy, 0 untranslated  [####################] 100%\r\n"
                "empty.po: 0 translated, 0 fuzzy, 0 untranslated\r\n");
  // JSON is JSON on a terminal too.
  EXPECT_EQ(run_on_terminal({"stats", "--json", "done.po"}).find('#'), std::string::npos);
}

TEST_F(StatsTest, ExhaustedMemoryAtEveryAllocationPrintsNoCounts) {
  write_file("de.po", kSource);
  char name[] = "stats", json[] = "--json", file[] = "de.po";
  char *argv[] = {name, json, file, nullptr};
  const SweptRun good = sweep_allocations([&]() { return tolk_stats(3, argv); },
                                          [](const SweptRun &r) {
                                            EXPECT_EQ(r.status, 1);
                                            EXPECT_EQ(r.err, "tolk stats: out of memory\n");
                                            EXPECT_EQ(r.out, "");
                                          });
  EXPECT_NE(good.out.find("\"fuzzy\": 2"), std::string::npos) << good.out;
}

}  // namespace
}  // namespace tolk_test
