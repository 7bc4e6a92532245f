// tolk inspect: the report of a catalog, its problems with their offsets,
// the exit status that tells a usable catalog from a broken one, escaping,
// and a one-line error for every file that is not a catalog.
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/catalog_file.h"
#include "support/fixture.h"
#include "support/read_faults.h"
#include "tools/commands.h"
#include "tools/run_cli.h"

namespace tolk_test {
namespace {

using namespace tolk::writer;

using InspectTest = TolkTest;

bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// Overwrites four bytes of a catalog image in place, so a test can damage one field of an
// otherwise sound file. The value goes in the host's byte order unless `swapped` is set. memcpy is
// used because an offset into a string need not be aligned for a uint32_t. Nothing checks the
// range: `at` + 4 must not pass the end of the image.
void put_word(std::string &image, size_t at, uint32_t value, bool swapped = false) {
  if (swapped) value = __builtin_bswap32(value);
  std::memcpy(&image[at], &value, 4);
}

// The counterpart of put_word with `swapped` left false: it reads in the host's byte order, so it
// gives sensible offsets only for an image built in that order. The same limit on `at` holds.
uint32_t get_word(const std::string &image, size_t at) {
  uint32_t value;
  std::memcpy(&value, &image[at], 4);
  return value;
}

// No byte of OUT is a control byte other than the line feed.
::testing::AssertionResult no_raw_control_bytes(const std::string &out) {
  for (size_t i = 0; i < out.size(); ++i) {
    // Where plain char is signed, a byte such as 0xc3 would be negative and pass for one below
    // 0x20. The cast keeps bytes of UTF-8 text from being reported as control bytes.
    const unsigned char c = static_cast<unsigned char>(out[i]);
    if ((c < 0x20 && c != '\n') || c == 0x7f)
      return ::testing::AssertionFailure() << "raw byte " << int(c) << " at " << i;
  }
  return ::testing::AssertionSuccess();
}

// Each of the counts 1 and 2 has a form of its own and the rest share form 2, so the report's
// table for 0 to 10 must begin 0:2 1:0 2:1 3:2. A mix-up of forms would show there at once.
const char kThreeForms[] = "nplurals=3; plural=n==1 ? 0 : n==2 ? 1 : 2;";

// The offset expected for the hash table follows from the layout: a 28-byte header, then two
// tables of 8 bytes for each of the 3 messages, 28 + 24 + 24 = 76 = 0x4c. Adding or removing an
// entry here moves it.
TEST_F(InspectTest, ReportsAWellFormedCatalogInEitherByteOrder) {
  const bool host_little = std::endian::native == std::endian::little;
  for (bool swapped : {false, true}) {
    SCOPED_TRACE(swapped);
    CatalogOptions options;
    options.swapped = swapped;
    ASSERT_TRUE(write_catalog("app.mo",
                              {header_entry("UTF-8", kThreeForms),
                               {"Hello", "Hallo"},
                               plural_entry("file", "files", {"Datei", "zwei Dateien", "Dateien"})},
                              options));
    const CliRun run = run_tolk({"inspect", "app.mo"});
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_EQ(run.err, "");
    // The file is little-endian when exactly one of the two flags holds: a little-endian host
    // writing its own order, or a big-endian host writing the opposite one. This keeps the test
    // independent of the machine it runs on.
    const std::string order = (host_little != swapped) ? "little-endian" : "big-endian";
    EXPECT_TRUE(lines_in_order(
        run.out,
        {"file: app.mo",
         "byte order: " + order +
             (swapped ? " (the opposite of this host's, read byte-reversed)" : " (this host's)"),
         "revision: 0", "messages: 3", "hash table: 5 slots at offset 0x0000004c", "header:",
         "  Project-Id-Version: test", "  Content-Type: text/plain; charset=UTF-8",
         std::string("  Plural-Forms: ") + kThreeForms, "charset: \"UTF-8\"",
         "plural rule: from the header, 3 forms",
         "plural forms for counts 0 to 10: 0:2 1:0 2:1 3:2 4:2 5:2 6:2 7:2 8:2 9:2 10:2",
         "problems: none",
         "status: ok: the library loads this catalog and reaches every entry"}));
    EXPECT_FALSE(contains(run.out, "warnings:")) << run.out;
    EXPECT_FALSE(contains(run.out, "entry 0")) << "listed without --list";
  }
}

// The file is read once: the block that was checked is the one the
// library's loader takes, and the header is decoded from the loaded catalog
// (no second read, no second load).  Run in this process, where read() is
// counted.
TEST_F(InspectTest, ReadsTheFileOnce) {
  const std::string bytes = build_catalog(
      {header_entry("UTF-8", kThreeForms), {"file", "Datei"},
       plural_entry("a file", "files", {"eine Datei", "zwei Dateien", "Dateien"})});
  ASSERT_TRUE(write_catalog_bytes("app.mo", bytes));
  // The arguments are arrays and not literals because argv holds pointers to non-const char. The
  // list ends in a null pointer that the count of 3 passed below leaves out.
  char name[] = "inspect", list[] = "--list", file[] = "app.mo";
  char *argv[] = {name, list, file, nullptr};
  testing::internal::CaptureStdout();
  // The counter is cleared just before the command and copied just after it, so that reads made by
  // the test itself, such as fetching the captured output, stay out of the figure.
  read_faults.given = 0;
  const int status = tolk_inspect(3, argv);
  const long given = read_faults.given;
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 0) << out;
  // Equality catches both mistakes: a second pass over the file would give more bytes than its
  // size, and a partial read would give fewer.
  EXPECT_EQ(given, static_cast<long>(bytes.size()));
  EXPECT_TRUE(lines_in_order(out, {"charset: \"UTF-8\"", "plural rule: from the header, 3 forms",
                                   "  form 2: \"Dateien\"", "status: ok: the library loads this "
                                   "catalog and reaches every entry"}))
      << out;
}

// Entries are numbered in the byte order of their identifiers: the header's empty one comes first,
// and "Hello" comes before "apple" because 'H' (0x48) is less than 'a' (0x61).
TEST_F(InspectTest, ListPrintsEveryEntryEscaped) {
  ASSERT_TRUE(write_catalog(
      "app.mo", {header_entry("UTF-8", "nplurals=2; plural=n != 1;"),
                 {"Hello", "Hallo"},
                 {"apple", "\xc3\x84pfel"},
                 {"esc\x1b[2J", "a\tb\r\n\x7f\xc2\x9b\xff\xe2\x80\xae"},
                 plural_entry("file", "files", {"Datei", "Dateien"})}));
  for (const char *flag : {"--list", "-l"}) {
    const CliRun run = run_tolk({"inspect", "app.mo", flag});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(lines_in_order(run.out,
                               {"entry 0: \"\"",
                                "  translation: \"Project-Id-Version: test\\nMIME-Version: "
                                "1.0\\nContent-Type: text/plain; charset=UTF-8\\n"
                                "Content-Transfer-Encoding: 8bit\\nPlural-Forms: nplurals=2; "
                                "plural=n != 1;\\n\"",
                                "entry 1: \"Hello\"", "  translation: \"Hallo\"",
                                "entry 2: \"apple\"", "  translation: \"\xc3\x84pfel\"",
                                "entry 3: \"esc\\x1b[2J\"",
                                "  translation: \"a\\tb\\r\\n\\x7f\\xc2\\x9b\\xff\\xe2\\x80\\xae\"",
                                "entry 4: \"file\" plural \"files\"", "  form 0: \"Datei\"",
                                "  form 1: \"Dateien\"", "status: ok: the library loads this "
                                "catalog and reaches every entry"}));
    // This check sees only bytes below 0x20 and 0x7f. The escapes for U+009B, 0xff and U+202E are
    // covered by the lines expected above.
    EXPECT_TRUE(no_raw_control_bytes(run.out));
  }
  // The header's own lines are escaped too.
  ASSERT_TRUE(write_catalog("ctl.mo", {{"", "X-Evil: \x1b]0;title\x07\n"}}));
  // Run without --list, since the header's lines are printed in either case and need the same
  // escaping.
  const CliRun run = run_tolk({"inspect", "ctl.mo"});
  EXPECT_TRUE(lines_in_order(run.out, {"header:", "  X-Evil: \\x1b]0;title\\x07"}));
  EXPECT_TRUE(no_raw_control_bytes(run.out));
}

// Files the loader rejects: the report names the problem with its offset,
// the status is 1 and standard error says why in one line.
TEST_F(InspectTest, RejectedCatalogs) {
  const std::vector<CatalogEntry> entries = {header_entry("UTF-8"), {"Hello", "Hallo"}};
  const struct {
    const char *name;
    // Damages the finished image in place. The loop builds a new image for each case, so no case
    // sees the damage of another.
    std::function<void(std::string &)> bend;
    const char *problem;
  } cases[] = {
      {"revision", [](std::string &b) { put_word(b, 4, 1); },
       "offset 0x00000004: unsupported revision (the loader rejects the file)"},
      {"identifier table", [](std::string &b) { put_word(b, 12, 0xffffff00u); },
       "offset 0x0000000c: identifier table outside the file (the loader rejects the file)"},
      {"translation table", [](std::string &b) { put_word(b, 16, static_cast<uint32_t>(b.size())); },
       "offset 0x00000010: translation table outside the file (the loader rejects the file)"},
      {"message count", [](std::string &b) { put_word(b, 8, 0x10000000u); },
       "offset 0x0000000c: identifier table outside the file (the loader rejects the file)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string image = build_catalog(entries);
    c.bend(image);
    write_file("bad.mo", image);
    // --list is given on purpose, to show that the option does not make the command walk the
    // tables of a file the loader refused.
    const CliRun run = run_tolk({"inspect", "--list", "bad.mo"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(lines_in_order(run.out, {"problems:", std::string("  ") + c.problem,
                                         "status: rejected: the library does not load this "
                                         "file"}));
    EXPECT_FALSE(contains(run.out, "entry 1")) << "a rejected file has no entries to list";
    const auto err = CliRun::lines(run.err);
    ASSERT_EQ(err.size(), 1u) << run.err;
    // rfind with position 0 can match only at the start of the string, so this tests for a prefix.
    // The reason after it is left open.
    EXPECT_EQ(err[0].rfind("tolk inspect: bad.mo: rejected: ", 0), 0u) << err[0];
  }
}

// Catalogs that load but hold entries the search never returns.
TEST_F(InspectTest, UnreachableEntriesFailTheCheck) {
  const struct {
    const char *name;
    std::function<std::string()> make;
    const char *warning;
  } cases[] = {
      {"unsorted without hash table",
       [] {
         // With no hash table the lookup depends on sorted identifiers. In the order b, a, c a
         // binary search for "b" meets "a" in the middle, goes right to "c" and misses entry 0,
         // while "a" and "c" are still found.
         CatalogOptions o;
         o.hash = false;
         o.sort = false;
         return build_catalog({{"b", "B"}, {"a", "A"}, {"c", "C"}}, o);
       },
       "entry 0 \"b\": the search does not find it"},
      {"duplicate identifier",
       [] {
         // Two entries share the identifier "a", and a lookup can return only one of them, so the
         // other counts as the entry that is not reached.
         CatalogOptions o;
         o.hash = false;
         return build_catalog({{"a", "1"}, {"a", "2"}, {"b", "3"}}, o);
       },
       "with the same identifier"},
      {"hash table that leads nowhere",
       [] {
         std::string image = build_catalog({{"a", "A"}});
         // Words 20 and 24 of the header hold the number of slots and the offset of the hash
         // table, whose slots take 4 bytes each. A slot of 0 means empty, so the lookup stops
         // there with nothing found, although the entry is still present in the sorted tables.
         const uint32_t slots = get_word(image, 20), hash = get_word(image, 24);
         for (uint32_t j = 0; j < slots; ++j) put_word(image, hash + 4 * j, 0);
         return image;
       },
       "entry 0 \"a\": the search does not find it"},
      {"translation outside the file",
       [] {
         std::string image = build_catalog({{"a", "A"}, {"b", "B"}});
         // A table entry is a length followed by an offset, 4 bytes each, so entry 1 has its
         // length at +8 and its offset at +12. The string is made to start at the last byte of the
         // file and to claim 10 bytes, which runs past the end.
         const uint32_t translations = get_word(image, 16);
         put_word(image, translations + 8 + 4, static_cast<uint32_t>(image.size()) - 1);
         put_word(image, translations + 8, 10);
         return image;
       },
       "entry 1 \"b\": its translation lies outside the file or lacks its NUL"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    write_file("app.mo", c.make());
    const CliRun run = run_tolk({"inspect", "app.mo"});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_TRUE(lines_in_order(run.out, {"warnings:"}));
    EXPECT_TRUE(contains(run.out, c.warning)) << run.out;
    EXPECT_TRUE(lines_in_order(run.out, {"status: loads, but 1 entry cannot be reached"}));
    EXPECT_EQ(run.err, "tolk inspect: app.mo: 1 entry cannot be reached\n");
  }
}

// Problems that the library copes with are shown but do not fail the check.
TEST_F(InspectTest, ToleratedProblemsKeepStatusZero) {
  CatalogOptions o;
  // The two hashes differ only for identifiers with bytes of 0x80 and above. "café" has two of
  // them (0xc3 0xa9) and brings the problem out; "tea" hashes the same either way.
  o.signed_hash = false;
  ASSERT_TRUE(write_catalog("app.mo", {{"caf\xc3\xa9", "Kaffee"}, {"tea", "Tee"}}, o));
  const CliRun run = run_tolk({"inspect", "app.mo"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(lines_in_order(run.out, {"problems:"}));
  EXPECT_TRUE(contains(run.out, "unsigned-byte hash")) << run.out;
  EXPECT_TRUE(lines_in_order(run.out, {"status: ok: the library loads this catalog and "
                                       "reaches every entry (the problems above do not "
                                       "stop it)"}));
}

// A header rule is dropped as a whole when either part of it is unusable. With nplurals=x the
// valid plural=n>1 is ignored too, and the default n != 1 applies: the count 0 then takes form 1,
// where n>1 would have given form 0. A (!) in the table marks a form number that is not below the
// declared number.
TEST_F(InspectTest, PluralRuleDiagnostics) {
  const struct {
    std::string header;
    std::vector<std::string> lines;
  } cases[] = {
      {"nplurals=3; plural=n + + 1;",
       {"plural rule: the default, n != 1, with 2 forms",
        "  the header's plural rule is not used: the rule does not parse (it ends at ';' or a "
        "line feed; a carriage return is not white space)"}},
      {"nplurals=x; plural=n>1;",
       {"plural rule: the default, n != 1, with 2 forms",
        "  the header's plural rule is not used: \"nplurals=\" is not followed by a number"}},
      {"plural=n>1;",
       {"plural header: nplurals=(missing) plural=\"n>1\"",
        "plural rule: the default, n != 1, with 2 forms",
        "  the header's plural rule is not used: the header has no \"nplurals=\""}},
      {"nplurals=2; plural=n;",
       {"plural rule: from the header, 2 forms",
        "plural forms for counts 0 to 10: 0:0 1:1 2:2(!) 3:3(!) 4:4(!) 5:5(!) 6:6(!) 7:7(!) "
        "8:8(!) 9:9(!) 10:10(!)",
        "  the plural rule gives form 2 for the count 2, but the catalog declares 2 forms: the "
        "library uses the first form"}},
      {kThreeForms,
       {"plural rule: from the header, 3 forms",
        "  entry 1 \"file\" has 2 forms, the catalog declares 3: counts that select a missing "
        "form get the first"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.header);
    // The entry has two forms in every case. That fits the default rule and nplurals=2, and falls
    // short only under kThreeForms, where counts other than 1 and 2 select the form 2 it lacks.
    ASSERT_TRUE(write_catalog("app.mo", {header_entry("UTF-8", c.header),
                                         plural_entry("file", "files", {"Datei", "Dateien"})}));
    const CliRun run = run_tolk({"inspect", "app.mo"});
    // None of these faults makes the catalog unusable, as a default rule or the first form stands
    // in, so the status stays 0.
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(lines_in_order(run.out, c.lines));
  }
}

TEST_F(InspectTest, CharsetDiagnostics) {
  ASSERT_TRUE(write_catalog("none.mo", {header_entry(""), {"a", "b"}}));
  EXPECT_TRUE(lines_in_order(run_tolk({"inspect", "none.mo"}).out,
                             {"charset: none in the header (translations are returned as "
                              "stored)"}));
  // The name runs to a space, tab or line feed: a carriage return stays in it.
  ASSERT_TRUE(write_catalog("cr.mo", {{"", "Content-Type: text/plain; charset=UTF-8\r\n"}}));
  // The stray carriage return becomes part of the charset's name and is shown escaped, which is
  // how a user can tell this name from a plain UTF-8.
  EXPECT_TRUE(lines_in_order(run_tolk({"inspect", "cr.mo"}).out, {"charset: \"UTF-8\\r\""}));
  ASSERT_TRUE(write_catalog("odd.mo", {header_entry("NO-SUCH-CHARSET-42"), {"a", "b"}}));
  const CliRun odd = run_tolk({"inspect", "odd.mo"});
  // An unknown charset is only a warning: the entries can still be looked up, just without
  // conversion.
  EXPECT_EQ(odd.status, 0);
  EXPECT_TRUE(lines_in_order(
      odd.out, {"charset: \"NO-SUCH-CHARSET-42\"", "warnings:",
                "  charset \"NO-SUCH-CHARSET-42\" is not known to the conversion facility: "
                "translations are returned as stored"}));
  ASSERT_TRUE(write_catalog("nohead.mo", {{"a", "b"}}));
  EXPECT_TRUE(lines_in_order(run_tolk({"inspect", "nohead.mo"}).out,
                             {"header: none (no entry with the empty identifier)"}));
}

// Every file that is not a catalog, and every misuse: one line on standard
// error naming the file and the problem, nothing on standard output, a
// non-zero status (2 for misuse, 1 for a file, as in the other commands),
// no crash.
TEST_F(InspectTest, BadFilesAndMisuse) {
  make_dirs("dir.mo");
  write_file("empty.mo", "");
  // Even a catalog without messages has the full 28-byte header, so cutting it to 27 bytes tests
  // the limit from just below.
  std::string short_image = build_catalog({});
  short_image.resize(27);
  write_file("short.mo", short_image);
  // Longer than 28 bytes, so it passes the size check and fails on its first word: "Hell" is 0x48
  // 0x65 0x6c 0x6c, which read lowest byte first gives 0x6c6c6548.
  write_file("text.mo", "Hello, this is plain text and not a catalog at all.\n");
  {
    const int fd = open("huge.mo", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // The 5 is an off_t before the shift because 5 << 30 = 5368709120 does not fit in a 32-bit
    // int. The size is also beyond what the 32-bit offsets of a catalog can address.
    ASSERT_EQ(ftruncate(fd, off_t{5} << 30), 0);  // sparse: no disk used
    close(fd);
  }
  const struct {
    std::vector<std::string> args;
    int status;
    const char *line;  // the start of the one line on standard error
  } cases[] = {
      {{"inspect"}, 2, "tolk inspect: missing FILE"},
      {{"inspect", "--list"}, 2, "tolk inspect: missing FILE"},
      {{"inspect", ""}, 2, "tolk inspect: empty FILE name"},
      {{"inspect", "a.mo", "b.mo"}, 2, "tolk inspect: more than one FILE given"},
      {{"inspect", "--bogus", "a.mo"}, 2, "tolk inspect: unknown option '--bogus'"},
      {{"inspect", "missing.mo"}, 1,
       "tolk inspect: missing.mo: cannot open: No such file or directory"},
      {{"inspect", "bad\nname\x1b.mo"}, 1, "tolk inspect: bad\\nname\\x1b.mo: cannot open"},
      {{"inspect", "dir.mo"}, 1, "tolk inspect: dir.mo: is a directory"},
      {{"inspect", "empty.mo"}, 1,
       "tolk inspect: empty.mo: not a catalog: 0 bytes, shorter than the 28-byte header"},
      {{"inspect", "short.mo"}, 1,
       "tolk inspect: short.mo: not a catalog: 27 bytes, shorter than the 28-byte header"},
      {{"inspect", "text.mo"}, 1,
       "tolk inspect: text.mo: not a catalog: the first word is 0x6c6c6548"},
      {{"inspect", "huge.mo"}, 1, "tolk inspect: huge.mo: too large: 5368709120 bytes"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args.back());
    const CliRun run = run_tolk(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    const auto lines = CliRun::lines(run.err);
    // The count matters most for the name that contains a line feed: printed raw, it would split
    // the message into two lines.
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_EQ(lines[0].rfind(c.line, 0), 0u) << lines[0];
  }
}

TEST_F(InspectTest, Help) {
  const CliRun run = run_tolk({"inspect", "--help"});
  EXPECT_EQ(run.status, 0);
  // Help that was asked for goes to standard output with status 0, unlike a missing FILE, which is
  // misuse and gives 2 with a line on standard error.
  EXPECT_EQ(run.out.rfind("usage: tolk inspect", 0), 0u) << run.out;
  EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace tolk_test
