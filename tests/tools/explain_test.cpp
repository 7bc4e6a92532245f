// tolk explain: the trace shows the library's own steps, in order, and every
// misuse ends with a one-line message and a non-zero status.
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "support/catalog_file.h"
#include "support/fixture.h"
#include "tools/run_cli.h"

namespace tolk_test {
namespace {

using namespace tolk::writer;

// Runs tolk explain through run_tolk and checks its printed trace, exit status and error text. The
// tests put catalogs under kLocaleDir, set the locale variables, then run the command; both must
// be in place before the run, because the trace reports what it finds in them. candidate_path
// builds the names under which catalog stores LC_MESSAGES files, so expectations and files agree,
// and candidates cuts the searched files out of the output for tests that compare the whole search
// order. Tests that need state left by an earlier lookup pass two messages to one run.
class ExplainTest : public TolkTest {
 protected:
  // Writes a catalog of DOMAIN for LOCALE under the default directory.
  static void catalog(const std::string &locale, const std::string &domain,
                      const std::vector<CatalogEntry> &entries,
                      const std::string &category = "LC_MESSAGES") {
    // A fatal assertion returns only from the function it stands in. If the write fails here, the
    // failure is recorded but the calling test goes on, so later mismatches in that test may just
    // follow from this one.
    ASSERT_TRUE(write_catalog(std::string(kLocaleDir) + "/" + locale + "/" + category + "/" +
                                  domain + ".mo",
                              entries));
  }
  // Only builds the name and creates nothing, so it also serves for files that are expected to be
  // absent. The category is fixed to LC_MESSAGES; a catalog written with another category argument
  // is not found under this path.
  static std::string candidate_path(const std::string &locale, const std::string &domain) {
    return std::string(kLocaleDir) + "/" + locale + "/LC_MESSAGES/" + domain + ".mo";
  }
};

// The "candidate FILE: STATUS" lines of a trace, in order.
std::vector<std::pair<std::string, std::string>> candidates(const std::string &out) {
  std::vector<std::pair<std::string, std::string>> result;
  for (const std::string &line : CliRun::lines(out)) {
    const std::string prefix = "  candidate ";
    // A match at position 0 is a starts-with test. The two leading spaces are part of the prefix,
    // so a line with other indentation is skipped.
    if (line.rfind(prefix, 0) != 0) continue;
    // The separator is a colon followed by a space, so the colon of a drive is passed over:
    // "T:/x/app.mo: absent" splits into "T:/x/app.mo" and "absent". The first such separator
    // counts, which keeps a status like "not a valid catalog: ..." whole.
    const size_t colon = line.find(": ", prefix.size());
    if (colon == std::string::npos) continue;
    result.emplace_back(line.substr(prefix.size(), colon - prefix.size()),
                        line.substr(colon + 2));
  }
  return result;
}

TEST_F(ExplainTest, TracesTranslatedLookupThroughFallbackAndConversion) {
  // The catalog exists for "de" alone while LANG asks for de_DE.UTF-8, so a translation can only
  // come from the last, least specific fallback.
  catalog("de", "app", {header_entry("UTF-8"), {"Hello", "Hallo"}});
  setenv("LANG", "de_DE.UTF-8", 1);
  const CliRun run = run_tolk({"explain", "-d", "app", "Hello"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // UNIXROOT is not set by this test, so the T: drive must already be in the environment when the
  // command runs.
  EXPECT_TRUE(lines_in_order(
      run.out,
      {"environment: LANG=\"de_DE.UTF-8\" UNIXROOT=\"T:\"",
       "lookup: domain \"app\", message \"Hello\"",
       "directory: T:/usr/share/locale (default; drive T: as in UNIXROOT)",
       "category: LC_MESSAGES, catalog file LC_MESSAGES/app.mo",
       "locale list: \"de_DE.UTF-8\" (from LANG)", "locale \"de_DE.UTF-8\"",
       "  entry found in " + candidate_path("de", "app") + ": \"Hallo\"",
       "result: \"Hallo\" (translated)"}));
  // The source charset comes from the catalog header and the target from the codeset in LANG. The
  // conversion is reported even though both ends are UTF-8.
  EXPECT_NE(run.out.find("conversion: from UTF-8 to UTF-8//TRANSLIT"), std::string::npos)
      << run.out;

  // Every less specific candidate up to the one that loads, in order.
  const auto seen = candidates(run.out);
  // Territory is dropped last: all codeset spellings of de_DE come before any of de. Within each,
  // the codeset as given precedes its normalized form utf8, and the name without a codeset ends
  // the group.
  const std::vector<std::string> order = {"de_DE.UTF-8", "de_DE.utf8", "de_DE",
                                          "de.UTF-8",    "de.utf8",    "de"};
  std::vector<std::string> files;
  for (const auto &c : seen) files.push_back(c.first);
  std::vector<std::string> expected;
  for (const std::string &locale : order) expected.push_back(candidate_path(locale, "app"));
  // The head node joins both codesets and is no real file; it may be shown.
  if (!files.empty() && files.front() == candidate_path("de_DE.UTF-8.utf8", "app"))
    files.erase(files.begin());
  EXPECT_EQ(files, expected) << run.out;
  // Must stay fatal and ahead of the next line, since back() on an empty vector is undefined.
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().second, "found");
  // The search stops at the first file that loads, so "found" may appear on the last candidate
  // only. Writing i + 1 < size() avoids size() - 1, which would wrap around for an empty vector.
  for (size_t i = 0; i + 1 < seen.size(); ++i)
    EXPECT_NE(seen[i].second, "found") << seen[i].first;
}

// The worked example of the documentation: the full candidate order for a
// locale name with territory, codeset and modifier.
TEST_F(ExplainTest, ShowsFullCandidateOrderForModifierLocale) {
  // Only the least specific name, "de", has a file. That forces the search through all fifteen
  // candidates; a catalog at a more specific name would cut the list short.
  catalog("de", "app", {{"Hello", "Hallo"}});
  setenv("LANG", "de_DE.UTF-8@euro", 1);
  const CliRun run = run_tolk({"explain", "-d", "app", "Hello"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> files;
  for (const auto &c : candidates(run.out)) files.push_back(c.first);
  std::vector<std::string> expected;
  // Names with "@euro" come first, then those with "+euro", then those with no modifier. The first
  // entry is the joined head node; here it is required, whereas the previous test drops it if
  // present.
  for (const char *locale :
       {"de_DE.UTF-8.utf8+euro", "de_DE.UTF-8@euro", "de_DE.utf8@euro", "de_DE@euro",
        "de.UTF-8@euro", "de.utf8@euro", "de@euro", "de_DE+euro", "de+euro", "de_DE.UTF-8",
        "de_DE.utf8", "de_DE", "de.UTF-8", "de.utf8", "de"})
    expected.push_back(candidate_path(locale, "app"));
  EXPECT_EQ(files, expected) << run.out;
  EXPECT_TRUE(lines_in_order(run.out, {"result: \"Hallo\" (translated)"}));
}

TEST_F(ExplainTest, LocaleListStopsAtC) {
  // This catalog would translate the message if the search got as far as "de". The untranslated
  // result therefore shows that "C" ended the list, not that a file was missing.
  catalog("de", "app", {{"Hello", "Hallo"}});
  setenv("LANG", "de", 1);
  setenv("LANGUAGE", "fr:C:de", 1);
  const CliRun run = run_tolk({"explain", "-d", "app", "Hello"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(lines_in_order(run.out, {"locale list: \"fr:C:de\" (from LANGUAGE)",
                                       "locale \"fr\"",
                                       "  candidate " + candidate_path("fr", "app") + ": absent",
                                       "locale \"C\" ends the search",
                                       "result: \"Hello\" (untranslated)"}));
  // The trace must not even begin on the entry after "C".
  EXPECT_EQ(run.out.find("locale \"de\""), std::string::npos) << run.out;
}

TEST_F(ExplainTest, ShowsTheAliasUsed) {
  // The alias is stored as "german" but requested as "German", so the match has to ignore case.
  // Its value then goes through the usual fallback: de_DE.UTF-8 has no file, and the catalog for
  // "de" supplies the text.
  write_file(std::string(kLocaleDir) + "/locale.alias", "# aliases\ngerman de_DE.UTF-8\n");
  catalog("de", "app", {{"Hello", "Hallo"}});
  setenv("LANG", "German", 1);
  const CliRun run = run_tolk({"explain", "-d", "app", "Hello"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(lines_in_order(run.out, {"locale \"German\"",
                                       "  alias: \"German\" stands for \"de_DE.UTF-8\"",
                                       "  candidate " + candidate_path("de_DE.UTF-8", "app") +
                                           ": absent",
                                       "result: \"Hallo\" (translated)"}));
}

// Sets no locale variable and relies on none being set beforehand; otherwise the origin would not
// read "from default". Leaving out -d also pins the default domain, "messages".
TEST_F(ExplainTest, NoLocaleSetMeansC) {
  const CliRun run = run_tolk({"explain", "Hello"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(lines_in_order(run.out, {"lookup: domain \"messages\", message \"Hello\"",
                                       "locale list: \"C\" (from default)",
                                       "locale \"C\" ends the search",
                                       "result: \"Hello\" (untranslated)"}));
  // "C" ends the search before a single file is tried.
  EXPECT_TRUE(candidates(run.out).empty());
}

// Where the directory came from, for bindings made with -b under the
// platform's directory rules.
TEST_F(ExplainTest, ShowsWhereTheDirectoryCameFrom) {
  // Each row pairs the path given to -b with what the binding then holds and the directory line
  // that follows. In the first two rows the held path is the default directory, not the one given.
  // In the last, X11ROOT is "x11" without a drive, so the held path is relative and the directory
  // line shows it joined to the sandbox.
  struct Case {
    const char *x11root;  // NULL: unset
    std::string bind;
    std::string holds;
    std::string directory_line;
  } cases[] = {
      {nullptr, "/opt/app/locale", "T:/usr/share/locale",
       "directory: T:/usr/share/locale (binding used unchanged; drive T: as in UNIXROOT)"},
      {nullptr, "D:/app/locale", "T:/usr/share/locale",
       "directory: T:/usr/share/locale (binding used unchanged; drive T: as in UNIXROOT)"},
      {"X:", "/XFree86/lib/X11/locale", "X:/XFree86/lib/X11/locale",
       "directory: X:/XFree86/lib/X11/locale (binding used unchanged; drive X: as in "
       "X11ROOT)"},
      {"x11", "/XFree86/lib/X11/locale", "x11/XFree86/lib/X11/locale",
       "directory: " + sandbox() + "/x11/XFree86/lib/X11/locale (binding made absolute)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bind);
    // The environment outlives an iteration, so each row must set or clear X11ROOT itself.
    // Clearing it also keeps a value from the caller's environment out of the rows that expect
    // none.
    if (c.x11root != nullptr) setenv("X11ROOT", c.x11root, 1);
    else unsetenv("X11ROOT");
    setenv("LANG", "de", 1);
    const CliRun run = run_tolk({"explain", "-d", "app", "-b", c.bind, "Hello"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(lines_in_order(
        run.out, {"binding: domain \"app\" bound to \"" + c.bind + "\"; the binding holds \"" +
                      c.holds + "\"",
                  c.directory_line, "result: \"Hello\" (untranslated)"}));
  }
}

TEST_F(ExplainTest, BoundCodesetDecidesTheConversion) {
  // The literal is split before "e" because a hex escape takes every hex digit that follows;
  // "\x9fe" would be read as one escape that is out of range.
  catalog("de", "app", {header_entry("UTF-8"), {"Greetings", "Gr\xc3\xbc\xc3\x9f" "e"}});
  // LANG names UTF-8, yet the expected target is ISO-8859-1: the codeset given with -s wins over
  // the locale's.
  setenv("LANG", "de_DE.UTF-8", 1);
  const CliRun run = run_tolk({"explain", "-d", "app", "-s", "ISO-8859-1", "Greetings"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The Latin-1 bytes are no UTF-8, so they are shown escaped.
  EXPECT_TRUE(lines_in_order(run.out, {"binding: domain \"app\" converts to codeset "
                                       "\"ISO-8859-1\"",
                                       "  conversion: from UTF-8 to ISO-8859-1//TRANSLIT",
                                       "result: \"Gr\\xfc\\xdfe\" (translated)"}));
}

// A conversion that cannot be set up names both ends.
TEST_F(ExplainTest, NamesTheCharsetAConversionCouldNotReach) {
  catalog("de", "app", {header_entry("KOI8-R"), {"Hello", "Privet"}});
  setenv("LANG", "de", 1);
  const CliRun run = run_tolk({"explain", "-d", "app", "-s", "NO-SUCH-CHARSET", "Hello"});
  // An impossible conversion is not an error of the command. The status stays 0 and the stored
  // text is still returned as the translation.
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(lines_in_order(run.out, {"  conversion: none (no conversion from the catalog "
                                       "charset \"KOI8-R\" to \"NO-SUCH-CHARSET//TRANSLIT\" "
                                       "is available)",
                                       "result: \"Privet\" (translated)"}));
}

TEST_F(ExplainTest, CategoryByNameOrNumber) {
  // A name works with or without "LC_" and in lower case. A number without a category of its own,
  // such as 42 or -7, is accepted and shown as LC_XXX, while an unknown name is refused as misuse.
  const std::pair<const char *, const char *> cases[] = {
      {"LC_TIME", "LC_TIME"}, {"time", "LC_TIME"}, {"5", "LC_TIME"},
      {"0", "LC_ALL"},        {"1729", "LC_MESSAGES"}, {"42", "LC_XXX"},
      {"-7", "LC_XXX"},
  };
  setenv("LANG", "de", 1);
  for (const auto &[given, name] : cases) {
    SCOPED_TRACE(given);
    const CliRun run = run_tolk({"explain", "-c", given, "-d", "app", "Hello"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The category name appears twice because it is also the directory part of the catalog file.
    EXPECT_TRUE(lines_in_order(run.out, {std::string("category: ") + name +
                                         ", catalog file " + name + "/app.mo"}));
  }
}

TEST_F(ExplainTest, PluralShowsStoredFormsAndTheRulesChoice) {
  // For count 5 the rule tests n==1, then n==2, and falls through to 2, so the third form,
  // "Dateien", is expected.
  catalog("de", "app",
          {header_entry("UTF-8", "nplurals=3; plural=n==1 ? 0 : n==2 ? 1 : 2;"),
           plural_entry("file", "files", {"eine Datei", "zwei Dateien", "Dateien"})});
  setenv("LANG", "de", 1);
  const CliRun run = run_tolk({"explain", "-d", "app", "-n", "file", "files", "5"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(lines_in_order(
      run.out, {"request: category 1729 (LC_MESSAGES), plural",
                "  stored forms: [0] \"eine Datei\" [1] \"zwei Dateien\" [2] \"Dateien\"",
                "  plural: the catalog's rule gives form 2 for count 5 (the catalog "
                "declares 3 forms)",
                "result: \"Dateien\" (translated)"}));

  // Without a catalog the plural comes back for every count but 1.
  const CliRun none = run_tolk({"explain", "-d", "other", "-n", "file", "files", "1"});
  EXPECT_TRUE(lines_in_order(none.out, {"result: \"file\" (untranslated)"}));
}

// With -p the trace shows the key the library searches, and the result
// line what the application gets: its own message when untranslated.
TEST_F(ExplainTest, ContextShowsTheKeySearchedAndTheCallersMessage) {
  // Context and message are joined by \x04 into one key. "noun\x04" is split from "file" because f
  // is a hex digit: "\x04f" would be the single byte 0x4f. "menu\x04Open" needs no split, as O is
  // not one.
  catalog("de", "app",
          {header_entry("UTF-8", "nplurals=2; plural=n != 1;"),
           {"menu\x04Open", "Auf"},
           plural_entry("noun\x04" "file", "files", {"Datei", "Dateien"})});
  setenv("LANG", "de", 1);
  const CliRun run = run_tolk({"explain", "-d", "app", "-p", "menu", "Open", "Close"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(lines_in_order(
      run.out, {"request: category 1729 (LC_MESSAGES), context \"menu\"",
                "lookup: domain \"app\", message \"menu\\x04Open\"",
                "result: \"Auf\" (translated)",
                "lookup: domain \"app\", message \"menu\\x04Close\"",
                "result: \"Close\" (untranslated)"}));

  const CliRun plural =
      run_tolk({"explain", "-d", "app", "-n", "--context=noun", "file", "files", "2"});
  ASSERT_EQ(plural.status, 0) << plural.err;
  // Count 2 makes n != 1 true, which is 1, so form [1] is chosen.
  EXPECT_TRUE(lines_in_order(
      plural.out, {"request: category 1729 (LC_MESSAGES), plural, context \"noun\"",
                   "  stored forms: [0] \"Datei\" [1] \"Dateien\"",
                   "result: \"Dateien\" (translated)"}));
  const CliRun missing =
      run_tolk({"explain", "-d", "app", "-n", "-p", "verb", "file", "files", "1"});
  // "file" exists under the context "noun" only, so asking with "verb" must miss. The caller then
  // gets the bare singular, without the context in front.
  EXPECT_TRUE(lines_in_order(missing.out, {"result: \"file\" (untranslated)"}));
}

TEST_F(ExplainTest, RejectedAndAlreadyLoadedCandidates) {
  // The junk file sits at the first locale of LANGUAGE and the real catalog at the second, so the
  // lookup has to pass a rejected file and still succeed.
  write_file(candidate_path("de", "app"), "this is not a catalog at all, just text\n");
  catalog("de_DE", "app", {{"Hello", "Hallo"}});
  setenv("LANGUAGE", "de:de_DE", 1);
  setenv("LANG", "de_DE", 1);
  // Two messages in one process: the second lookup meets what the first loaded.
  const CliRun run = run_tolk({"explain", "-d", "app", "Hello", "Bye"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto seen = candidates(run.out);
  ASSERT_FALSE(seen.empty()) << run.out;
  EXPECT_EQ(seen.front().first, candidate_path("de", "app"));
  // Only the start of the status is pinned; the reason after it is free to change.
  EXPECT_EQ(seen.front().second.rfind("not a valid catalog: ", 0), 0u) << seen.front().second;
  EXPECT_TRUE(lines_in_order(run.out, {"result: \"Hallo\" (translated)", "",
                                       "result: \"Bye\" (untranslated)"}));
  // Searching from the start of the second lookup makes sure the "already loaded" line belongs to
  // it and not to the first.
  const size_t second = run.out.find("lookup: domain \"app\", message \"Bye\"");
  ASSERT_NE(second, std::string::npos);
  EXPECT_NE(run.out.find("already loaded", second), std::string::npos) << run.out;
}

TEST_F(ExplainTest, SaysWhenTheMemoAnswered) {
  catalog("de", "app", {{"Hello", "Hallo"}, {"Bye", "Tschuess"}});
  setenv("LANG", "de_DE.UTF-8", 1);
  // The first message walks the list and fills the memo; the second, in
  // the same process, is answered through it, and the trace says so.
  const CliRun run = run_tolk({"explain", "-d", "app", "Hello", "Bye"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(lines_in_order(
      run.out, {"locale \"de_DE.UTF-8\"", "memo: filled for later calls",
                "result: \"Hallo\" (translated)", "",
                "lookup: domain \"app\", message \"Bye\"",
                "memo: answered through the memo of an earlier call",
                "candidate " + candidate_path("de", "app") + ": already loaded",
                "entry found in " + candidate_path("de", "app") + ": \"Tschuess\"",
                "result: \"Tschuess\" (translated)"}))
      << run.out;
  const size_t second = run.out.find("message \"Bye\"");
  ASSERT_NE(second, std::string::npos);
  // The same locale line was printed for the first message, so the search starts at the second.
  // Its absence there shows that the memo answered without walking the locale list again.
  EXPECT_EQ(run.out.find("locale \"de_DE.UTF-8\"", second), std::string::npos) << run.out;
}

TEST_F(ExplainTest, CatalogTextIsEscaped) {
  // Covers an escape byte, a line feed, DEL, and C2 9B, which is valid UTF-8 but encodes a control
  // character. Being well-formed UTF-8 is thus not enough for text to be shown as it is.
  catalog("de", "app", {{"Hello", "Hal\x1b[31mlo\n\x7f\xc2\x9b"}});
  setenv("LANG", "de", 1);
  const CliRun run = run_tolk({"explain", "-d", "app", "Hello", "tab\there"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(lines_in_order(run.out, {"result: \"Hal\\x1b[31mlo\\n\\x7f\\xc2\\x9b\" (translated)",
                                       "result: \"tab\\there\" (untranslated)"}));
  for (char c : run.out) {
    // Plain char may be signed, and a byte from 0x80 up would then be negative and fail the >=
    // 0x20 test. The cast keeps UTF-8 bytes acceptable, while a raw tab or escape still fails.
    const unsigned char u = static_cast<unsigned char>(c);
    EXPECT_TRUE(u == '\n' || (u >= 0x20 && u != 0x7f)) << "raw byte " << int(u);
  }

  // So is the environment's, wherever it shows: the drive that UNIXROOT
  // gives lands in the directory line and in the note on its origin.
  setenv("UNIXROOT", "\x1b:", 1);
  setenv("LANGUAGE", "de\x07:\x1b[2J", 1);
  setenv("OUTPUT_CHARSET", "\x9b", 1);
  const CliRun hostile = run_tolk({"explain", "-d", "app\x1b", "Hello"});
  ASSERT_EQ(hostile.status, 0) << hostile.err;
  EXPECT_TRUE(lines_in_order(hostile.out, {"directory: \\x1b:/usr/share/locale (default; "
                                           "drive \\x1b: as in UNIXROOT)"}))
      << hostile.out;
  // Error output is held to the same rule as the trace, since names from the environment and the
  // command line could be repeated in either.
  for (const std::string &text : {hostile.out, hostile.err})
    for (char c : text) {
      const unsigned char u = static_cast<unsigned char>(c);
      EXPECT_TRUE(u == '\n' || (u >= 0x20 && u != 0x7f)) << "raw byte " << int(u);
    }
}

TEST_F(ExplainTest, MisuseGivesOneLineAndStatusTwo) {
  // The message is looked for inside the line, after the fixed "tolk explain: " start. Short
  // options are reported by their long names, so "-d" without a value complains about --domain.
  // The count 4294967296 is 2^32, one more than 32 bits can hold, and "-1" is refused as a COUNT
  // both with and without "--" instead of being taken for an option.
  const struct {
    std::vector<std::string> args;
    const char *message;
  } cases[] = {
      {{"explain"}, "missing MSGID"},
      {{"explain", "-d", "app"}, "missing MSGID"},
      {{"explain", "-x", "Hello"}, "unknown option '-x'"},
      {{"explain", "--frobnicate", "Hello"}, "unknown option '--frobnicate'"},
      {{"explain", "-d"}, "option --domain needs an argument"},
      {{"explain", "Hello", "-c"}, "option --category needs an argument"},
      {{"explain", "-c", "LC_BOGUS", "Hello"}, "unknown category 'LC_BOGUS'"},
      {{"explain", "-c", "99999999999", "Hello"}, "unknown category '99999999999'"},
      {{"explain", "-n", "file", "files"}, "-n needs MSGID PLURAL COUNT"},
      {{"explain", "-n", "a", "as", "1", "b"}, "-n needs MSGID PLURAL COUNT"},
      {{"explain", "-n", "file", "files", "many"}, "invalid COUNT 'many'"},
      {{"explain", "-n", "--", "file", "files", "-1"}, "invalid COUNT '-1'"},
      {{"explain", "-n", "file", "files", "-1"}, "invalid COUNT '-1'"},
      {{"explain", "-n", "file", "files", "4294967296"}, "invalid COUNT '4294967296'"},
      {{"explain", "--domain=app", "--list", "Hello"}, "unknown option '--list'"},
      {{"explain", "--help=x"}, "option --help takes no argument"},
      {{"explain", "-d", "", "-b", "/x", "Hello"}, "-b and -s need a non-empty domain"},
      {{"explain", "-x\x1b"}, "unknown option '-x\\x1b'"},
      {{"explain", "Open", "-p"}, "option --context needs an argument"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args.back());
    const CliRun run = run_tolk(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    const auto lines = CliRun::lines(run.err);
    // Fatal because lines[0] is read next; with no output at all that access would be out of
    // bounds.
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_EQ(lines[0].rfind("tolk explain: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
  }
}

TEST_F(ExplainTest, HelpAndDoubleDash) {
  // Help that was asked for goes to standard output with status 0, unlike misuse, which leaves
  // standard output empty and ends with 2.
  const CliRun help = run_tolk({"explain", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: tolk explain", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");

  // After "--" an argument that looks like an option is a message.
  const CliRun dash = run_tolk({"explain", "--", "-d"});
  EXPECT_EQ(dash.status, 0) << dash.err;
  // Without the "--", the same "-d" would be an option lacking its argument. Here it is looked up
  // and, with no catalog to translate it, comes back unchanged.
  EXPECT_TRUE(lines_in_order(dash.out, {"result: \"-d\" (untranslated)"}));
}

}  // namespace
}  // namespace tolk_test
