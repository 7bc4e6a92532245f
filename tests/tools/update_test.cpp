// tolk update as a user runs it: the source rewritten in place (or -o),
// the result compiling to a catalog that translates; every problem of both
// files reported in one run with its place; and whatever goes wrong (bad
// input, an output that cannot be written, exhausted memory at any
// allocation, a signal during the rewrite) the source stays byte for byte
// as it was and no file is left behind.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/alloc.h"
#include "support/fixture.h"
#include "tolk.h"
#include "tools/commands.h"
#include "tools/run_cli.h"

namespace tolk_test {
namespace {

using UpdateTest = TolkTest;

constexpr const char kSource[] =
    "# German translation of app.\n"
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"POT-Creation-Date: 2024-01-01 10:00+0000\\n\"\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
    "\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n"
    "\n"
    "#: src/a.c:1\n"
    "msgid \"Open the file\"\n"
    "msgstr \"Datei \\303\\266ffnen\"\n"
    "\n"
    "msgid \"Save the document to disk\"\n"
    "msgstr \"Dokument auf Platte speichern\"\n"
    "\n"
    "msgid \"Quit\"\n"
    "msgstr \"Beenden\"\n";

constexpr const char kTemplate[] =
    "#, fuzzy\n"
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"POT-Creation-Date: 2024-06-01 12:00+0200\\n\"\n"
    "\"Content-Type: text/plain; charset=CHARSET\\n\"\n"
    "\n"
    "#: src/b.c:3\n"
    "msgid \"Save the document to the disk\"\n"
    "msgstr \"\"\n"
    "\n"
    "#: src/a.c:9\n"
    "msgid \"Open the file\"\n"
    "msgstr \"\"\n"
    "\n"
    "#, c-format\n"
    "msgid \"%d new file\"\n"
    "msgid_plural \"%d new files\"\n"
    "msgstr[0] \"\"\n"
    "msgstr[1] \"\"\n";

constexpr const char kUpdated[] =
    "# German translation of app.\n"
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"POT-Creation-Date: 2024-06-01 12:00+0200\\n\"\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
    "\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n"
    "\n"
    "#: src/b.c:3\n"
    "#, fuzzy\n"
    "msgid \"Save the document to the disk\"\n"
    "msgstr \"Dokument auf Platte speichern\"\n"
    "\n"
    "#: src/a.c:9\n"
    "msgid \"Open the file\"\n"
    "msgstr \"Datei öffnen\"\n"
    "\n"
    "#, c-format\n"
    "msgid \"%d new file\"\n"
    "msgid_plural \"%d new files\"\n"
    "msgstr[0] \"\"\n"
    "msgstr[1] \"\"\n"
    "\n"
    "#~ msgid \"Quit\"\n"
    "#~ msgstr \"Beenden\"\n";

TEST_F(UpdateTest, RewritesTheSourceInPlaceAndTheResultTranslates) {
  write_file("de.po", kSource);
  write_file("app.pot", kTemplate);
  const CliRun run = run_tolk({"update", "de.po", "app.pot"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_file("de.po"), kUpdated);
  EXPECT_EQ(run.err, "tolk update: de.po: 1 kept (0 revived), 1 fuzzy, 1 new, 1 made obsolete\n");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(files_here(), (std::vector<std::string>{"app.pot", "de.po"}));

  // Compiled, the kept message translates; the fuzzy one is left out.
  make_dirs("T:/usr/share/locale/de/LC_MESSAGES");
  ASSERT_EQ(run_tolk({"compile", "-o", "T:/usr/share/locale/de/LC_MESSAGES/app.mo", "de.po"}).status,
            0);
  setenv("UNIXROOT", "T:", 1);
  setenv("LANG", "de_DE.UTF-8", 1);
  EXPECT_EQ(run_tolk({"-d", "app", "Open the file"}).out, "Datei öffnen\n");
  EXPECT_EQ(run_tolk({"-d", "app", "Save the document to the disk"}).out,
            "Save the document to the disk\n");

  // Run again with the same template: nothing more changes.
  const CliRun again = run_tolk({"update", "de.po", "app.pot"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(read_file("de.po"), kUpdated);
}

TEST_F(UpdateTest, OutputElsewhereAndBackups) {
  write_file("de.po", kSource);
  write_file("app.pot", kTemplate);
  // -o leaves the source alone; --backup with no OUT there keeps nothing.
  ASSERT_EQ(run_tolk({"update", "--backup", "-o", "new.po", "de.po", "app.pot"}).status, 0);
  EXPECT_EQ(read_file("de.po"), kSource);
  EXPECT_EQ(read_file("new.po"), kUpdated);
  EXPECT_EQ(files_here(), (std::vector<std::string>{"app.pot", "de.po", "new.po"}));
  // Over an OUT that exists, --backup keeps it as OUT~.
  write_file("new.po", "previous output");
  ASSERT_EQ(run_tolk({"update", "--backup", "-o", "new.po", "de.po", "app.pot"}).status, 0);
  EXPECT_EQ(read_file("new.po~"), "previous output");
  EXPECT_EQ(read_file("new.po"), kUpdated);
  // In place, SOURCE~ holds the source as it was.
  ASSERT_EQ(run_tolk({"update", "--backup", "de.po", "app.pot"}).status, 0);
  EXPECT_EQ(read_file("de.po~"), kSource);
  EXPECT_EQ(read_file("de.po"), kUpdated);
  // --previous and --no-fuzzy-matching reach the merge.
  write_file("de.po", kSource);
  ASSERT_EQ(run_tolk({"update", "--previous", "de.po", "app.pot"}).status, 0);
  EXPECT_NE(read_file("de.po").find("#| msgid \"Save the document to disk\"\n"), std::string::npos);
  write_file("de.po", kSource);
  ASSERT_EQ(run_tolk({"update", "--no-fuzzy-matching", "de.po", "app.pot"}).status, 0);
  EXPECT_EQ(read_file("de.po").find("fuzzy"), std::string::npos);
  EXPECT_NE(read_file("de.po").find("#~ msgid \"Save the document to disk\"\n"), std::string::npos);
}

// Errors in both files come in one run, each with its file, line and
// column; nothing is written.
TEST_F(UpdateTest, ErrorsOfBothFilesInOneRunLeaveTheSourceAlone) {
  const std::string source = std::string(kSource) + "\nmsgid \"Quit\"\nmsgstr \"Ende\"\n\nmsgid \"x\"\nmsgstr \"\\q\"\n";
  write_file("de.po", source);
  write_file("app.pot", std::string(kTemplate) + "\nmsgid \"a\"\nmsgstr \"\"\n\nmsgstr \"\"\nbogus \"b\"\n");
  const CliRun run = run_tolk({"update", "--backup", "de.po", "app.pot"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(lines_in_order(run.err, {
      "de.po:18:1: error: duplicate message definition (first defined at line 15)",
      "de.po:22:9: error: unknown escape sequence '\\q'",
      "app.pot:24:1: error: msgstr without a msgid before it",
      "app.pot:25:1: error: unknown keyword 'bogus'",
      "tolk update: 4 errors, de.po left unchanged",
  }));
  EXPECT_EQ(read_file("de.po"), source);
  EXPECT_EQ(files_here(), (std::vector<std::string>{"app.pot", "de.po"}));

  // Files that cannot be read, an output that cannot be made.
  write_file("de.po", kSource);
  write_file("app.pot", kTemplate);
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"update", "missing.po", "app.pot"},
        {"update", "de.po", "missing.pot"},
        {"update", "de.po", "."},
        {"update", "-o", "no/such/dir/out.po", "de.po", "app.pot"}}) {
    SCOPED_TRACE(args[1] + " " + args[2]);
    const CliRun failed = run_tolk(args);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(CliRun::lines(failed.err).size(), 1u) << failed.err;
    EXPECT_EQ(failed.err.rfind("tolk update: ", 0), 0u) << failed.err;
  }
  EXPECT_EQ(read_file("de.po"), kSource);
  EXPECT_EQ(files_here(), (std::vector<std::string>{"app.pot", "de.po"}));
}

TEST_F(UpdateTest, UsageHelpAndVersion) {
  const std::vector<std::vector<std::string>> bad = {
      {"update"},          {"update", "de.po"},       {"update", "a", "b", "c"},
      {"update", "", "b"}, {"update", "-o", "", "a", "b"}, {"update", "--bogus", "a", "b"},
      {"update", "-f", "a", "b"},
  };
  for (const auto &args : bad) {
    SCOPED_TRACE(testing::PrintToString(args));
    const CliRun run = run_tolk(args);
    EXPECT_EQ(run.status, 2);
    ASSERT_EQ(CliRun::lines(run.err).size(), 1u) << run.err;
    EXPECT_EQ(run.err.rfind("tolk update: ", 0), 0u) << run.err;
  }
  const CliRun help = run_tolk({"update", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: tolk update [-o OUT] [--backup] [--no-fuzzy-matching]", 0), 0u);
  for (const std::string &line : CliRun::lines(help.out)) EXPECT_LE(line.size(), 79u) << line;
  const CliRun version = run_tolk({"update", "-V"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "tolk " TOLK_VERSION_STRING "\n");
}

// A source of ENTRIES translated messages and its template, one word of
// every tenth message changed.
void write_large(size_t entries) {
  std::string source = kSource, templ = kTemplate;
  for (size_t i = 0; i < entries; ++i) {
    const std::string n = std::to_string(i);
    source += "\n#: src/m.c:" + n + "\nmsgid \"message number " + n + " of a large source\"\n"
              "msgstr \"Nachricht Nummer " + n + " einer grossen Quelle\"\n";
    templ += "\n#: src/m.c:" + n + "\nmsgid \"message number " + n +
             (i % 10 == 0 ? " of a big source\"\n" : " of a large source\"\n") + "msgstr \"\"\n";
  }
  write_file("de.po", source);
  write_file("app.pot", templ);
}

// SIGTERM once a new file is being written (with --backup, the backup or
// the source's new text): update dies of it, its temporary file goes with
// it, the source stays as it was and a backup, if made, holds the same.  A
// run that ends first is tried again with a larger source.
TEST_F(UpdateTest, SignalDuringTheRewriteLeavesTheSource) {
  for (const char *option : {"--previous", "--backup"}) {
    SCOPED_TRACE(option);
    bool signalled = false;
    for (size_t entries = 20000; !signalled && entries <= 1280000; entries *= 2) {
      write_large(entries);
      const std::string before = read_file("de.po");
      const int status = run_tolk_signalled({"update", option, "de.po", "app.pot"}, SIGTERM);
      ASSERT_NE(status, -1);
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        unlink("de.po~");
        continue;  // too quick: larger
      }
      ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
      EXPECT_EQ(WTERMSIG(status), SIGTERM);
      signalled = true;
      EXPECT_TRUE(read_file("de.po") == before);
      std::vector<std::string> expected = {"app.pot", "de.po"};
      if (access("de.po~", F_OK) == 0) {
        EXPECT_TRUE(read_file("de.po~") == before);
        expected.push_back("de.po~");
      }
      EXPECT_EQ(files_here(), expected);
    }
    EXPECT_TRUE(signalled) << "every update ended before the signal";
  }
}

// Every allocation of an update fails in turn (and every one after it):
// the command says so, returns 1, leaves the source and the backup as they
// were and no other file, and the library's allocator gets every block
// back.
TEST_F(UpdateTest, ExhaustedMemoryAtEveryAllocationLeavesTheSource) {
  std::string source = kSource, templ = kTemplate;
  for (int i = 0; i < 12; ++i) {
    const std::string n = std::to_string(i);
    source += "\n#, c-format\nmsgid \"message %s number " + n + "\"\nmsgstr \"Nachricht %s " + n + "\"\n";
    templ += "\n#, c-format\nmsgid \"message %s number " + n + (i % 3 ? "\"" : " changed\"") +
             "\nmsgstr \"\"\n";
  }
  write_file("de.po", source);
  write_file("app.pot", templ);
  char name[] = "update", backup[] = "--backup", previous[] = "--previous", in[] = "de.po",
       tpl[] = "app.pot";
  char *argv[] = {name, backup, previous, in, tpl, nullptr};

  tolk::fault::reset();
  ASSERT_EQ(tolk_update(5, argv), 0);
  const uint64_t needed = tolk::fault::attempts();
  ASSERT_GT(needed, 20u);
  const std::string good = read_file("de.po");
  ASSERT_NE(good, source);

  for (uint64_t n = 1; n <= needed; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    write_file("de.po", source);
    write_file("de.po~", "old backup");
    const int64_t live = tolk::fault::live_blocks();
    testing::internal::CaptureStderr();
    tolk::fault::fail_at(n, true);
    const int status = tolk_update(5, argv);
    const bool fired = tolk::fault::fired();
    tolk::fault::reset();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(fired);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "tolk update: out of memory, de.po left unchanged\n");
    EXPECT_EQ(read_file("de.po"), source);
    EXPECT_EQ(read_file("de.po~"), "old backup");
    EXPECT_EQ(files_here(), (std::vector<std::string>{"app.pot", "de.po", "de.po~"}));
    EXPECT_EQ(tolk::fault::live_blocks(), live);
  }
  write_file("de.po", source);
  ASSERT_EQ(tolk_update(5, argv), 0);
  EXPECT_EQ(read_file("de.po"), good);
}

}  // namespace
}  // namespace tolk_test
