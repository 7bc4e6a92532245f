// tolk compile: every check reports the line and column of its problem, all
// errors come in one run, the written catalog holds exactly the messages to
// keep, and a failed compile (a bad source, exhausted memory) never leaves
// a file behind nor touches the one already there.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <string>
#include <vector>

#include "support/catalog_builder.h"
#include "common/alloc.h"
#include "support/fixture.h"
#include "tools/commands.h"
#include "tools/run_cli.h"

namespace tolk_test {
namespace {

using CompileTest = TolkTest;

constexpr const char kHeader[] =
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
    "\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n"
    "\n";

// Any failure of stat counts as absent, not only a missing file.
bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// What the CLI shows for QUERY with catalog FILE placed where the default
// directory rules look for locale de of domain app.
std::string lookup(const std::string &file, const std::vector<std::string> &query) {
  const std::string placed = std::string("T:/usr/share/locale") + "/de/LC_MESSAGES/app.mo";
  make_dirs(std::string("T:/usr/share/locale") + "/de/LC_MESSAGES");
  // The catalog is moved, not copied, so it is missing from its own name until the second rename
  // below puts it back.
  rename(file.c_str(), placed.c_str());
  // Both variables stay set after the call. LANG picks the de directory and UNIXROOT supplies the
  // T: in front of /usr/share/locale.
  setenv("UNIXROOT", "T:", 1);
  setenv("LANG", "de", 1);
  std::vector<std::string> args = {"-d", "app"};
  args.insert(args.end(), query.begin(), query.end());
  const CliRun run = run_tolk(args);
  // Callers go on using the file under its old name: they read its bytes, inspect it or look up
  // the next query, so it must be back before returning.
  rename(placed.c_str(), file.c_str());
  // Only standard output is returned. A failed lookup shows up as text that differs from the
  // expected translation, because status and error output are dropped.
  return run.out;
}

// Each bad source gives its error at this line and column.
TEST_F(CompileTest, EachErrorIsReportedAtItsLineAndColumn) {
  std::string million_terms;
  // Adds 999,999 terms of two bytes each. With the n that the case puts in front, the rule is
  // close to two million bytes long, far beyond the 32768 named in the expected message.
  for (int i = 1; i < 1000000; ++i) million_terms += "+n";
  const struct {
    const char *name;
    std::string source;
    // Lines and columns count from 1, and a column points at the offending character. In msgstr
    // "b\qc" the quote is column 8 and b is column 9, so the backslash gives 7:10. A problem with
    // a whole entry is reported at column 1 of its keyword. In the plural header the opening quote
    // is column 1, which puts nplurals= at 16, plural= at 28 and the first ! of the bad rule at
    // 37.
    const char *at;    // "LINE:COLUMN"
    const char *what;  // part of the message
  } cases[] = {
      {"unterminated string", std::string(kHeader) + "msgid \"a\nmsgstr \"b\"\n", "6:7",
       "unterminated string"},
      {"text after the string", std::string(kHeader) + "msgid \"a\" x\nmsgstr \"b\"\n", "6:11",
       "unexpected text after the closing quote"},
      {"unknown escape", std::string(kHeader) + "msgid \"a\"\nmsgstr \"b\\qc\"\n", "7:10",
       "unknown escape sequence '\\q'"},
      {"octal out of range", std::string(kHeader) + "msgid \"a\"\nmsgstr \"\\777\"\n", "7:9",
       "octal escape out of range"},
      {"hex without digits", std::string(kHeader) + "msgid \"a\"\nmsgstr \"\\xg\"\n", "7:9",
       "\\x without hex digits"},
      {"NUL in an id", std::string(kHeader) + "msgid \"a\\0b\"\nmsgstr \"b\"\n", "6:7",
       "NUL byte"},
      {"unknown keyword", std::string(kHeader) + "msgid \"a\"\n  msgtxt \"b\"\n", "7:3",
       "unknown keyword 'msgtxt'"},
      {"keyword without string", std::string(kHeader) + "msgid \"a\"\nmsgstr\n", "7:7",
       "expected a quoted string after 'msgstr'"},
      {"string without keyword", std::string(kHeader) + "\"a\"\n", "6:1",
       "string without a keyword"},
      {"missing msgstr", std::string(kHeader) + "msgid \"a\"\n\nmsgid \"b\"\nmsgstr \"c\"\n",
       "6:1", "msgid without a msgstr"},
      {"msgstr without msgid", std::string(kHeader) + "msgstr \"a\"\n", "6:1",
       "msgstr without a msgid"},
      {"forms out of order",
       std::string(kHeader) + "msgid \"a\"\nmsgid_plural \"as\"\nmsgstr[0] \"x\"\nmsgstr[2] \"y\"\n",
       "9:8", "msgstr[2] out of order: expected msgstr[1]"},
      {"msgstr[N] without msgid_plural",
       std::string(kHeader) + "msgid \"a\"\nmsgstr[0] \"x\"\n", "7:1",
       "msgstr[N] in an entry without msgid_plural"},
      {"msgid_plural with msgstr",
       std::string(kHeader) + "msgid \"a\"\nmsgid_plural \"as\"\nmsgstr \"x\"\n", "8:1",
       "needs msgstr[N], not msgstr"},
      {"plural header", std::string(kHeader) + "msgid \"\"\nmsgid_plural \"s\"\nmsgstr[0] \"x\"\nmsgstr[1] \"y\"\n",
       "6:1", "the empty msgid is the header entry"},
      {"malformed index", std::string(kHeader) + "msgid \"a\"\nmsgstr[x] \"x\"\n", "7:8",
       "malformed index"},
      {"duplicate", std::string(kHeader) + "msgid \"a\"\nmsgstr \"x\"\n\nmsgid \"a\"\nmsgstr \"y\"\n",
       "9:1", "duplicate message definition (first defined at line 6)"},
      {"rule the library's parser rejects",
       "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
       "\"Plural-Forms: nplurals=2; plural=n !! 1;\\n\"\n",
       "4:37", "the plural rule does not parse: expected an operator, ';' or the end of the "
               "rule, found '!'"},
      {"nplurals zero",
       "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
       "\"Plural-Forms: nplurals=0; plural=0;\\n\"\n",
       "4:16", "nplurals= is not followed by a number of forms (1 or more)"},
      {"rule longer than the library's parser takes",
       "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
       "\"Plural-Forms: nplurals=2; plural=n" + million_terms + ";\\n\"\n",
       "4:28", "the plural rule does not parse: it is longer than 32768 bytes, the most the "
               "library reads"},
      {"nplurals not a number",
       "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
       "\"Plural-Forms: nplurals=x; plural=n != 1;\\n\"\n",
       "4:16", "nplurals= is not followed by a number"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the same source, so a bad.mo left by one case would also make the later
    // ones fail.
    write_file("bad.po", c.source);
    const CliRun run = run_tolk({"compile", "bad.po"});
    EXPECT_EQ(run.status, 1) << run.err;
    // The position is matched together with the file name and the word error, so a note at the
    // same place would not satisfy the case.
    const std::string expected = std::string("bad.po:") + c.at + ": error: ";
    const size_t at = run.err.find(expected);
    ASSERT_NE(at, std::string::npos) << run.err;
    // The search starts at the position found above, so message text printed before it does not
    // count.
    EXPECT_NE(run.err.find(c.what, at), std::string::npos) << run.err;
    // Without -o the output name comes from the source name: bad.po would give bad.mo.
    EXPECT_FALSE(exists("bad.mo"));
  }
}

TEST_F(CompileTest, AllErrorsInOneRunWithBothLinesOfADuplicate) {
  write_file("bad.po", std::string(kHeader) +
                           "msgid \"a\"\nmsgstr \"\\q\"\n\n"        // 6, 7
                           "msgid \"b\"\nmsgstr \"x\"\n\n"          // 9, 10
                           "msgid \"b\"\nmsgstr \"y\"\n\n"          // 12, 13
                           "msgctxt \"menu\"\nmsgid \"b\"\nmsgstr \"z\"\n\n"  // another context
                           "bogus\n");                               // 19
  const CliRun run = run_tolk({"compile", "bad.po"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(lines_in_order(run.err, {
      "bad.po:7:9: error: unknown escape sequence '\\q'",
      "bad.po:9:1: note: the first definition is here",
      "bad.po:12:1: error: duplicate message definition (first defined at line 9)",
      "bad.po:19:1: error: unknown keyword 'bogus'",
      "tolk compile: 3 errors in bad.po, no catalog written"}));
}

TEST_F(CompileTest, WrittenCatalogHoldsWhatToKeep) {
  write_file("app.po", std::string(kHeader) +
                           "# translator comment\n#. extracted\n#: main.c:1\n"
                           "msgid \"Hello\"\nmsgstr \"Hallo\"\n\n"
                           "msgctxt \"menu\"\nmsgid \"Open\"\nmsgstr \"\303\226ffnen\"\n\n"
                           "msgid \"Open\"\nmsgstr \"Aufmachen\"\n\n"
                           "msgid \"file\"\nmsgid_plural \"files\"\n"
                           "msgstr[0] \"Datei\"\nmsgstr[1] \"Da\"\n\"teien\"\n\n"
                           "#, fuzzy\nmsgid \"Maybe\"\nmsgstr \"Vielleicht\"\n\n"
                           "msgid \"Untranslated\"\nmsgstr \"\"\n\n"
                           "#, keep-empty\nmsgid \"Blank\"\nmsgstr \"\"\n\n"
                           "#, keep-empty\nmsgid \"none\"\nmsgid_plural \"nones\"\n"
                           "msgstr[0] \"\"\nmsgstr[1] \"\"\n\n"
                           "#, fuzzy, keep-empty\nmsgid \"Unsure\"\nmsgstr \"\"\n\n"
                           "#~ msgid \"Old\"\n#~ msgstr \"Alt\"\n\n"
                           "msgid \"Escapes\"\nmsgstr \"\\t\\\"\\101\\x42\\?\\\\\"\n");
  const struct {
    std::vector<std::string> query;
    // Expected output without and with --use-fuzzy. A message left out of the catalog prints its
    // own id, as Maybe does in the plain run, while a kept empty translation prints just the
    // newline. For file, count 1 takes form 0 and count 3 takes form 1, whose text is joined from
    // two quoted pieces.
    const char *plain, *fuzzy;
  } cases[] = {
      {{"Hello"}, "Hallo\n", "Hallo\n"},
      {{"Open"}, "Aufmachen\n", "Aufmachen\n"},
      {{"-n", "file", "files", "1"}, "Datei\n", "Datei\n"},
      {{"-n", "file", "files", "3"}, "Dateien\n", "Dateien\n"},
      {{"Maybe"}, "Maybe\n", "Vielleicht\n"},
      {{"Untranslated"}, "Untranslated\n", "Untranslated\n"},
      // Flagged keep-empty: the empty translation is the catalog's.
      {{"Blank"}, "\n", "\n"},
      {{"-n", "none", "nones", "2"}, "\n", "\n"},
      {{"Unsure"}, "Unsure\n", "\n"},
      {{"Old"}, "Old\n", "Old\n"},
      {{"Escapes"}, "\t\"AB?\\\n", "\t\"AB?\\\n"},
  };
  for (bool use_fuzzy : {false, true}) {
    std::vector<std::string> args = {"compile", "-o", "out.mo", "app.po"};
    // Goes in right after the subcommand name, which has to stay the first argument.
    if (use_fuzzy) args.insert(args.begin() + 1, "--use-fuzzy");
    const CliRun run = run_tolk(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    for (const auto &c : cases)
      EXPECT_EQ(lookup("out.mo", c.query), use_fuzzy ? c.fuzzy : c.plain) << c.query[0];
    // The context is stored as context, 0x04, id.
    const std::string bytes = read_file("out.mo");
    // The length is given because the literal holds a NUL: 4 bytes of menu, the 0x04, 4 bytes of
    // Open and the terminator make 10. A plain C string would end before the terminator and not
    // check it.
    EXPECT_NE(bytes.find(std::string("menu\x04Open\0", 10)), std::string::npos);
    // Plain: the header, Hello, both Open entries, file, Blank, none and Escapes make 8.
    // --use-fuzzy adds Maybe and Unsure for 10. Untranslated and the obsolete Old are in neither;
    // the count shows that they were dropped, which the lookups alone cannot tell from an empty
    // translation.
    EXPECT_EQ(tolk_test::catalog_shape(bytes).count, use_fuzzy ? 10u : 8u);
  }
}

TEST_F(CompileTest, ByteOrderAndHashChoices) {
  // The id needs bytes of 0x80 or more: hashing with signed and with unsigned characters gives the
  // same value for pure ASCII, so an ASCII id would not tell the two variants apart.
  write_file("app.po", std::string(kHeader) + "msgid \"caf\303\251\"\nmsgstr \"Kaffee\"\n");
  const struct {
    std::vector<std::string> options;
    bool big_endian;
  } cases[] = {{{}, false}, {{"--big-endian"}, true}, {{"--signed-hash"}, false},
               {{"--big-endian", "--signed-hash"}, true}};
  for (const auto &c : cases) {
    std::vector<std::string> args = {"compile"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("app.po");
    ASSERT_EQ(run_tolk(args).status, 0);
    const std::string bytes = read_file("app.mo");
    // The magic number 0x950412de of a MO file, in the byte order chosen: the first byte is 0x95
    // when big-endian and 0xde when little-endian.
    EXPECT_EQ(bytes.substr(0, 4), c.big_endian ? std::string("\x95\x04\x12\xde", 4)
                                                : std::string("\xde\x12\x04\x95", 4));
    // The lookup has to succeed for all four combinations, so the reader must cope with either
    // byte order and either hash.
    EXPECT_EQ(lookup("app.mo", {"caf\303\251"}), "Kaffee\n");
    const CliRun inspect = run_tolk({"inspect", "app.mo"});
    EXPECT_EQ(inspect.status, 0) << inspect.out;
  }
}

TEST_F(CompileTest, FailureLeavesTheExistingCatalogAlone) {
  write_file("app.mo", "old catalog");
  // The escape \q is unknown, so this source fails to compile both with and without --check.
  write_file("app.po", std::string(kHeader) + "msgid \"a\"\nmsgstr \"\\q\"\n");
  EXPECT_EQ(run_tolk({"compile", "app.po"}).status, 1);
  EXPECT_EQ(read_file("app.mo"), "old catalog");

  // --check reports and writes nothing, whether the source is good or not.
  EXPECT_EQ(run_tolk({"compile", "--check", "app.po"}).status, 1);
  // Now the source is good, so an unchanged app.mo shows that --check itself holds back the write,
  // not an error.
  write_file("app.po", std::string(kHeader) + "msgid \"a\"\nmsgstr \"b\"\n");
  const CliRun check = run_tolk({"compile", "--check", "app.po"});
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_EQ(read_file("app.mo"), "old catalog");

  // An output that cannot be written: one error line, no temporary left.
  make_dirs("locked");
  // Read and search permission without write: no file can be created in the directory, neither the
  // catalog nor a temporary one. The mode is restored right after the run, before any check.
  chmod("locked", 0500);
  const CliRun locked = run_tolk({"compile", "-o", "locked/app.mo", "app.po"});
  chmod("locked", 0700);
  // Root is not bound by permission bits, so for root the write may succeed and the outcome is not
  // checked.
  if (geteuid() != 0) {
    EXPECT_EQ(locked.status, 1);
    EXPECT_EQ(CliRun::lines(locked.err).size(), 1u) << locked.err;
  }
  const std::vector<std::string> expected = {"app.mo", "app.po", "locked"};
  std::vector<std::string> here = files_here();
  // Directory order is not defined, so the names are sorted to match the sorted expected list.
  std::sort(here.begin(), here.end());
  EXPECT_EQ(here, expected);
}

// A source of ENTRIES messages, large enough to take a while to write.
std::string large_source(size_t entries) {
  std::string source = kHeader;
  // The index makes each id unique; repeated ids would be duplicate errors and no catalog would be
  // written.
  for (size_t i = 0; i < entries; ++i)
    source += "msgid \"message number " + std::to_string(i) + " of a large source\"\n"
              "msgstr \"Nachricht Nummer " + std::to_string(i) + " einer grossen Quelle\"\n\n";
  return source;
}

// A real signal while the catalog is being written: the compiler dies of
// it, removes its temporary file on the way, and the catalog already
// there stays as it was.  SIGTERM comes from outside once the temporary
// file exists (a run that ends first is tried again with a larger
// source); SIGXFSZ from a file size limit, at the first write past it.
TEST_F(CompileTest, SignalWhileWritingLeavesNoFile) {
  for (const int signal_number : {SIGTERM, SIGXFSZ}) {
    SCOPED_TRACE(strsignal(signal_number));
    bool signalled = false;
    // Doubles from 20000 up to 2560000 entries, eight sizes at most, and stops at the first run
    // that a signal ended.
    for (size_t entries = 20000; !signalled && entries <= 2560000; entries *= 2) {
      // Written anew for each try, because a run that finished in time has replaced it with a real
      // catalog.
      write_file("app.mo", "old catalog");
      write_file("big.po", large_source(entries));
      const int status =
          run_tolk_signalled({"compile", "-o", "app.mo", "big.po"}, signal_number);
      ASSERT_NE(status, -1);
      // Only a successful exit counts as too quick. Any other normal exit, such as status 1, fails
      // the assertion below, since the compiler must die of the signal itself and not turn it into
      // an error.
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) continue;  // too quick: larger
      ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
      EXPECT_EQ(WTERMSIG(status), signal_number);
      signalled = true;
      EXPECT_EQ(read_file("app.mo"), "old catalog");
      EXPECT_EQ(files_here(), (std::vector<std::string>{"app.mo", "big.po"}));
    }
    EXPECT_TRUE(signalled) << "every compile ended before the signal";
  }
}

TEST_F(CompileTest, UsageErrors) {
  // None of the named files is created here. Status 2 rather than 1 therefore shows that the
  // arguments are rejected before a file is opened.
  const std::vector<std::vector<std::string>> cases = {
      {"compile"}, {"compile", "a.po", "b.po"}, {"compile", ""}, {"compile", "-o"},
      {"compile", "-o", "", "a.po"}, {"compile", "--bogus", "a.po"}, {"compile", "-l", "a.po"},
      {"decompile"}, {"decompile", "a.mo", "b.mo"}, {"decompile", "--check", "a.mo"},
  };
  for (const auto &args : cases) {
    SCOPED_TRACE(args.size() > 1 ? args[1] : args[0]);
    const CliRun run = run_tolk(args);
    EXPECT_EQ(run.status, 2);
    ASSERT_EQ(CliRun::lines(run.err).size(), 1u) << run.err;
    // rfind with position 0 matches only at the start, so the line must begin with the
    // subcommand's own name, as in "tolk compile: ".
    EXPECT_EQ(run.err.rfind("tolk " + args[0] + ": ", 0), 0u) << run.err;
  }
  // The contrast to the cases above: the arguments are valid but the file is missing, which is an
  // ordinary failure with status 1.
  EXPECT_EQ(run_tolk({"compile", "missing.po"}).status, 1);
}

// Every allocation of a compile fails in turn (and every one after it, as
// when memory is really gone): the command says so, returns 1 and leaves
// no file, and the library's allocator gets every block back.
TEST_F(CompileTest, ExhaustedMemoryAtEveryAllocationLeavesNoFile) {
  std::string source = std::string(kHeader) +
                       "msgctxt \"menu\"\nmsgid \"Open\"\nmsgstr \"\\303\\226ffnen\"\n\n"
                       "#, c-format\nmsgid \"%u file\"\nmsgid_plural \"%u files\"\n"
                       "msgstr[0] \"%u Datei\"\nmsgstr[1] \"%u Dateien\"\n\n";
  for (int i = 0; i < 20; ++i)
    source += "msgid \"message number " + std::to_string(i) + " with a longer text\"\n"
              "msgstr \"Nachricht " + std::to_string(i) + "\"\n\n";
  write_file("app.po", source);
  // Writable arrays, because argv holds non-const pointers. The subcommand name takes the place of
  // argv[0], and the count of 4 leaves out the closing null.
  char name[] = "compile", out_flag[] = "-o", out[] = "app.mo", in[] = "app.po";
  char *argv[] = {name, out_flag, out, in, nullptr};

  tolk::fault::reset();
  ASSERT_EQ(tolk_compile(4, argv), 0);
  // A run without faults tells how many allocations there are to fail. The loop relies on each
  // later run making the same requests up to its failure point.
  const uint64_t needed = tolk::fault::attempts();
  ASSERT_GT(needed, 10u);
  const std::string good = read_file("app.mo");
  // Removed so that a catalog found after a failing run can only come from that run.
  unlink("app.mo");

  for (uint64_t n = 1; n <= needed; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    const int64_t live = tolk::fault::live_blocks();
    testing::internal::CaptureStderr();
    tolk::fault::fail_at(n, true);
    const int status = tolk_compile(4, argv);
    // Read before the reset, which in turn comes before the assertions, so that one returning
    // early leaves no fault armed. The capture is ended before them for the same reason.
    const bool fired = tolk::fault::fired();
    tolk::fault::reset();
    const std::string err = testing::internal::GetCapturedStderr();
    // Proves that allocation n was reached; otherwise the run would have tested nothing.
    ASSERT_TRUE(fired);
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("out of memory"), std::string::npos) << err;
    EXPECT_EQ(files_here(), std::vector<std::string>{"app.po"});
    // Compared with the count taken just before this run, so a leak is pinned to the allocation
    // whose failure caused it.
    EXPECT_EQ(tolk::fault::live_blocks(), live);
  }
  // After all the failures a normal compile must give the same bytes as the first, so no failed
  // run left state behind that changes the result.
  ASSERT_EQ(tolk_compile(4, argv), 0);
  EXPECT_EQ(read_file("app.mo"), good);
}

}  // namespace
}  // namespace tolk_test
