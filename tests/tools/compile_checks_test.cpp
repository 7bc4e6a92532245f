// tolk compile as translators meet it: only what is compiled is checked,
// so their real files (untranslated entries, empty plural forms whatever
// the language's nplurals, fuzzy entries) draw nothing about what is left
// out; every warning stands where its cause is and fails the build under
// --strict; a source in a wide encoding gets one error that names it; a
// source can draw only so many stored diagnostics.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "authoring/c_format.h"
#include "support/catalog_builder.h"
#include "support/fixture.h"
#include "tools/run_cli.h"

namespace tolk_test {
namespace {

using CompileChecksTest = TolkTest;

// Feeds small message sources to tolk compile and compares all it prints on standard error, line
// by line, with the expected diagnostics. Each source goes through compile(), which writes it to
// app.po and runs the command with app.mo as its output; the tests then look at the status, the
// split error lines and, where it matters, the catalog. Both file names are shared by the runs of
// a test, so a check that app.mo exists means something only if an older one was removed or never
// made. The expected line and column numbers follow from the exact layout of the sources, so a
// change to header() shifts most of them.
bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// A header (5 lines, the blank one included) with PLURAL_FORMS as its
// Plural-Forms line, or none when empty.
std::string header(const std::string &plural_forms = "nplurals=2; plural=(n != 1);") {
  std::string h =
      "msgid \"\"\n"
      "msgstr \"\"\n"
      "\"Content-Type: text/plain; charset=UTF-8\\n\"\n";
  // The rule goes in unescaped. The "\\n" is an escape of the source format, a backslash and an n
  // in the file, and the "\n" after the closing quote ends the line.
  if (!plural_forms.empty()) h += "\"Plural-Forms: " + plural_forms + "\\n\"\n";
  return h + "\n";
}

// A rule with six forms: 0, 1 and 2 have one each, 103 gives 3 (103 % 100 is 3), 111 gives 4, and
// 100 falls through to 5.
const std::string kArabic =
    "nplurals=6; plural=n==0 ? 0 : n==1 ? 1 : n==2 ? 2 : n%100>=3 && n%100<=10 ? 3 : "
    "n%100>=11 ? 4 : 5;";

// Options are placed before the file name. An app.mo from an earlier run is left where it is, so a
// caller that tests for the file must unlink it first.
CliRun compile(const std::string &source, std::vector<std::string> options = {}) {
  write_file("app.po", source);
  std::vector<std::string> args = {"compile", "-o", "app.mo"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back("app.po");
  return run_tolk(args);
}

struct Case {
  const char *name;
  std::string source;
  std::vector<std::string> lines;  // all of standard error
};

// Each warning at the place of its cause, the catalog written all the
// same; under --strict the same lines, then the failure, and no catalog.
TEST_F(CompileChecksTest, WarningsStandWhereTheirCauseIsAndFailUnderStrict) {
  // The limit is asked of the library because it depends on the system. One above it is the
  // smallest argument number that must be refused; with a limit of 4096 the sources below would
  // use "%4097$d".
  const std::string over = std::to_string(tolk::authoring::c_format_argument_limit() + 1);
  const std::string limit = std::to_string(tolk::authoring::c_format_argument_limit());
  const Case cases[] = {
      {"one form short", header("nplurals=3; plural=n==1 ? 0 : n==2 ? 1 : 2;") +
           "msgid \"a\"\nmsgid_plural \"as\"\nmsgstr[0] \"x\"\nmsgstr[1] \"y\"\n",
       {"app.po:9:1: warning: the entry has 2 plural forms, the header's nplurals is 3: the "
        "counts that choose msgstr[2] get msgstr[0]"}},
      {"two forms short", header(kArabic) + "msgid \"a\"\nmsgid_plural \"as\"\nmsgstr[0] \"x\"\n",
       {"app.po:8:1: warning: the entry has 1 plural forms, the header's nplurals is 6: the "
        "counts that choose msgstr[1] to msgstr[5] get msgstr[0]"}},
      {"a form too many", header() +
           "msgid \"a\"\nmsgid_plural \"as\"\nmsgstr[0] \"x\"\nmsgstr[1] \"y\"\nmsgstr[2] \"z\"\n",
       {"app.po:10:1: warning: the entry has 3 plural forms, the header's nplurals is 2: "
        "msgstr[2] is never used"}},
      {"forms counted against a header that comes later",
       "msgid \"a\"\nmsgid_plural \"as\"\nmsgstr[0] \"x\"\n\n" + header(),
       {"app.po:3:1: warning: the entry has 1 plural forms, the header's nplurals is 2: the "
        "counts that choose msgstr[1] get msgstr[0]"}},
      {"header without Content-Type",
       "msgid \"\"\nmsgstr \"Project-Id-Version: x\\n\"\n\nmsgid \"a\"\nmsgstr \"b\"\n",
       {"app.po:2:1: warning: the header has no Content-Type line (\"Content-Type: text/plain; "
        "charset=UTF-8\")"}},
      {"Content-Type without charset",
       "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain\\n\"\n\nmsgid \"a\"\nmsgstr \"b\"\n",
       {"app.po:3:2: warning: the header's Content-Type line names no charset: the library will "
        "not convert the translations"}},
      {"charset unknown to the converter",
       "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-9000\\n\"\n",
       {"app.po:3:36: warning: the charset 'UTF-9000' is unknown to this system's converter: the "
        "library will not convert the translations"}},
      {"the library's charset is not the Content-Type line's",
       "msgid \"\"\nmsgstr \"\"\n\"X-Note: see charset=ISO-8859-1)\\n\"\n"
       "\"Content-Type: text/plain; charset=UTF-8\\n\"\n",
       {"app.po:3:14: warning: the library takes the charset 'ISO-8859-1)' from here, not "
        "'UTF-8' of the Content-Type line at line 4, column 2"}},
      {"the library's plural rule is not the Plural-Forms line's",
       "msgid \"\"\nmsgstr \"\"\n\"X-Note: nplurals=1; plural=0;\\n\"\n"
       "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
       "\"Plural-Forms: nplurals=2; plural=n != 1;\\n\"\n",
       {"app.po:3:10: warning: the library takes nplurals= from here, not from the Plural-Forms "
        "line at line 5, column 2",
        "app.po:3:22: warning: the library takes plural= from here, not from the Plural-Forms "
        "line at line 5, column 2"}},
      {"empty source", "",
       {"app.po:1:1: warning: the source holds no entries: the catalog will be empty"}},
      {"comments only", "# a translator's note\n\n#, fuzzy\n",
       {"app.po:1:1: warning: the source holds no entries: the catalog will be empty"}},
      {"no header entry", "msgid \"a\"\nmsgstr \"b\"\n",
       {"app.po:1:1: warning: no header entry (msgid \"\"): the catalog declares no charset"}},
      {"plural entry without Plural-Forms", header("") +
           "msgid \"a\"\nmsgstr \"b\"\n\nmsgid \"c\"\nmsgid_plural \"cs\"\nmsgstr[0] \"x\"\n"
           "msgstr[1] \"y\"\n\nmsgid \"d\"\nmsgid_plural \"ds\"\nmsgstr[0] \"x\"\nmsgstr[1] \"y\"\n",
       {"app.po:8:1: warning: a plural entry, but the header has no Plural-Forms: the library "
        "uses its default rule (n != 1, 2 forms)"}},
      {"UTF-8 byte-order mark", "\xef\xbb\xbf" + header() + "msgid \"a\"\nmsgstr \"b\"\n",
       {"app.po:1:1: warning: the source begins with a UTF-8 byte-order mark, which is not part "
        "of the format: skipped"}},
      {"c-format: another type", header() + "#, c-format\nmsgid \"%d of %s\"\nmsgstr \"%s von %d\"\n",
       {"app.po:8:1: warning: the conversions of the translation differ from the message's "
        "(c-format): '%s' for argument 1, where the message has '%d'"}},
      {"c-format: an argument left out before one used",
       header() + "#, c-format\nmsgid \"%s: %s\"\nmsgstr \"%2$s\"\n",
       {"app.po:8:1: warning: the conversions of the translation differ from the message's "
        "(c-format): argument 1 ('%s' in the message) is not used"}},
      {"c-format: an argument the message does not pass",
       header() + "#, c-format\nmsgid \"%d files\"\nmsgstr \"%d Dateien in %s\"\n",
       {"app.po:8:1: warning: the conversions of the translation differ from the message's "
        "(c-format): '%s' takes argument 2, which the message does not pass"}},
      {"c-format: a plural form that is checked",
       header() + "#, c-format\nmsgid \"%u file\"\nmsgid_plural \"%u files\"\n"
                  "msgstr[0] \"%u Datei\"\nmsgstr[1] \"%s Dateien\"\n",
       {"app.po:10:1: warning: the conversions of the translation differ from the message's "
        "(c-format): '%s' for argument 1, where the message has '%u'"}},
      {"c-format: an argument number above NL_ARGMAX",
       header() + "#, c-format\nmsgid \"%" + over + "$d\"\nmsgstr \"%1$s %" + over + "$d\"\n",
       {"app.po:7:1: warning: '%" + over + "$d' in the message names an argument above " + limit +
            ", the most printf takes (NL_ARGMAX)",
        "app.po:8:1: warning: '%" + over + "$d' in the translation names an argument above " +
            limit + ", the most printf takes (NL_ARGMAX)",
        "app.po:8:1: warning: the conversions of the translation differ from the message's "
        "(c-format): '%1$s' takes argument 1, which the message does not pass"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Removed so that the check after the run proves that this run wrote the catalog, in spite of
    // its warnings.
    unlink("app.mo");
    const CliRun run = compile(c.source);
    EXPECT_EQ(run.status, 0) << run.err;
    // The whole of standard error is compared, so an additional warning fails the case just as a
    // missing or misplaced one does.
    EXPECT_EQ(CliRun::lines(run.err), c.lines) << run.err;
    EXPECT_TRUE(exists("app.mo"));

    // The catalog of the run above has to go, or the check for its absence after the strict runs
    // would fail.
    unlink("app.mo");
    // The empty string stands for --strict alone. With --check the status, the warnings and the
    // closing line must be the same.
    for (const char *check : {"", "--check"}) {
      std::vector<std::string> options = {"--strict"};
      if (*check) options.push_back(check);
      const CliRun strict = compile(c.source, options);
      EXPECT_EQ(strict.status, 1) << strict.err;
      std::vector<std::string> lines = c.lines;
      // The closing line agrees in number with the count: one expected warning gives "1 warning",
      // the three of the NL_ARGMAX case give "3 warnings".
      lines.push_back("tolk compile: " + std::to_string(c.lines.size()) + " warning" +
                      (c.lines.size() == 1 ? "" : "s") +
                      " in app.po, errors under --strict, no catalog written");
      EXPECT_EQ(CliRun::lines(strict.err), lines);
      EXPECT_FALSE(exists("app.mo"));
    }
  }
  // A source without warnings passes --strict.
  const CliRun clean = compile(header() + "msgid \"a\"\nmsgstr \"b\"\n", {"--strict"});
  EXPECT_EQ(clean.status, 0) << clean.err;
  EXPECT_EQ(clean.err, "");
  // The strict runs of the loop left no app.mo behind, so this file comes from the source without
  // warnings.
  EXPECT_TRUE(exists("app.mo"));
}

// Sources shaped as translators' real files are: entries left out
// (untranslated, fuzzy) draw nothing, however their translations look;
// what is compiled is checked.  COUNT is the catalog's number of messages.
TEST_F(CompileChecksTest, RealWorldSourcesDrawNothingAboutLeftOutEntries) {
  const std::string untranslated_plural =
      "#, c-format\nmsgid \"%d file\"\nmsgid_plural \"%d files\"\nmsgstr[0] \"\"\nmsgstr[1] \"\"\n\n";
  const struct {
    const char *name;
    std::string source;
    std::vector<std::string> options;
    std::vector<std::string> lines;
    // The header entry is included: a header and one translated message make 2, and a source whose
    // other entries are all left out makes 1. With --use-fuzzy the two fuzzy entries come on top,
    // hence 3.
    uint32_t count;
  } cases[] = {
      {"untranslated c-format entries",
       header() + "#: src/main.c:10\n#, c-format\nmsgid \"%s: cannot open %s\"\nmsgstr \"\"\n\n" +
           "#, c-format\nmsgid \"%d of %d\"\nmsgstr \"\"\n\n" + untranslated_plural +
           "msgid \"Hello\"\nmsgstr \"Hallo\"\n",
       {}, {}, 2},
      {"empty plural forms, nplurals=1", header("nplurals=1; plural=0;") + untranslated_plural +
           "#, c-format\nmsgid \"%d dir\"\nmsgid_plural \"%d dirs\"\nmsgstr[0] \"%d 目录\"\n",
       {}, {}, 2},
      {"empty plural forms, nplurals=3",
       header("nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && "
              "(n%100<10 || n%100>=20) ? 1 : 2);") + untranslated_plural,
       {}, {}, 1},
      {"empty plural forms, nplurals=6", header(kArabic) + untranslated_plural +
           "#, fuzzy, c-format\nmsgid \"%d dir\"\nmsgid_plural \"%d dirs\"\nmsgstr[0] \"%s\"\n"
           "msgstr[1] \"x\"\n",
       {}, {}, 1},
      {"translated, one form short", header("nplurals=3; plural=n==1 ? 0 : n==2 ? 1 : 2;") +
           untranslated_plural +
           "#, c-format\nmsgid \"%d dir\"\nmsgid_plural \"%d dirs\"\nmsgstr[0] \"%d Verz.\"\n"
           "msgstr[1] \"%d Verz.\"\n",
       {},
       {"app.po:16:1: warning: the entry has 2 plural forms, the header's nplurals is 3: the "
        "counts that choose msgstr[2] get msgstr[0]"},
       2},
      {"fuzzy entries with bad conversions",
       header() + "#, fuzzy, c-format\nmsgid \"%d of %s\"\nmsgstr \"%s\"\n\n"
                  "#, c-format, fuzzy\nmsgid \"%u file\"\nmsgid_plural \"%u files\"\n"
                  "msgstr[0] \"%s\"\n",
       {}, {}, 1},
      {"the same, compiled with --use-fuzzy",
       header() + "#, fuzzy, c-format\nmsgid \"%d of %s\"\nmsgstr \"%s\"\n\n"
                  "#, c-format, fuzzy\nmsgid \"%u file\"\nmsgid_plural \"%u files\"\n"
                  "msgstr[0] \"%s\"\n",
       {"--use-fuzzy"},
       {"app.po:8:1: warning: the conversions of the translation differ from the message's "
        "(c-format): '%s' for argument 1, where the message has '%d'",
        "app.po:13:1: warning: the conversions of the translation differ from the message's "
        "(c-format): '%s' for argument 1, where the message has '%u'",
        "app.po:13:1: warning: the entry has 1 plural forms, the header's nplurals is 2: the "
        "counts that choose msgstr[1] get msgstr[0]"},
       3},
      {"plural forms that say the number in words",
       header() + "#, c-format\nmsgid \"%s: %lu byte\"\nmsgid_plural \"%s: %lu bytes\"\n"
                  "msgstr[0] \"%s: ein Byte\"\nmsgstr[1] \"%s: %lu Bytes\"\n",
       {}, {}, 2},
      {"a fuzzy header is kept and checked",
       "#, fuzzy\nmsgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-9000\\n\"\n",
       {},
       {"app.po:4:36: warning: the charset 'UTF-9000' is unknown to this system's converter: "
        "the library will not convert the translations"},
       1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const CliRun run = compile(c.source, c.options);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(CliRun::lines(run.err), c.lines) << run.err;
    // The number is read from the compiled catalog itself, so an entry that was silently kept or
    // dropped shows up even when no diagnostic does.
    EXPECT_EQ(catalog_shape(read_file("app.mo")).count, c.count);
  }
}

// TEXT (ASCII) in a wide encoding: WIDTH bytes a character, big-endian
// or not, with or without a byte-order mark.
std::string widen(const std::string &text, int width, bool big_endian, bool mark) {
  std::string out;
  // Writes one character byte by byte. For little-endian the shifts rise from 0, for big-endian
  // they fall to 0: the mark 0xfeff with a width of 2 becomes FF FE or FE FF, and with a width of
  // 4, big-endian, the shifts 24, 16, 8 and 0 give 00 00 FE FF.
  const auto put = [&](uint32_t code) {
    for (int i = 0; i < width; ++i) {
      const int shift = 8 * (big_endian ? width - 1 - i : i);
      out.push_back(static_cast<char>((code >> shift) & 0xff));
    }
  };
  // The mark goes through the same function as the text, so its bytes are in the order it is meant
  // to announce.
  if (mark) put(0xfeff);
  // The cast keeps a char from being widened with its sign, which would fill the upper bytes with
  // ones.
  for (const char c : text) put(static_cast<unsigned char>(c));
  return out;
}

TEST_F(CompileChecksTest, WideEncodingsAreOneErrorNamingThem) {
  const std::string text = header() + "msgid \"a\"\nmsgstr \"b\"\n";
  // Begins with a comma and stops inside the quoted command, because each row supplies the
  // encoding for iconv and the rest of the sentence.
  const std::string advice =
      ", but a source is read as bytes in an ASCII-compatible charset: convert it to UTF-8 "
      "first, e.g. 'iconv -f ";
  // With a mark the advice says plain UTF-16 or UTF-32, as iconv takes the byte order from the
  // mark; without one the name has to carry the order, as in UTF-16LE. The last row is no wide
  // encoding, just a line with some NULs in it, and must get the general message. Its string is
  // built with an explicit length because the usual constructor would stop at the first NUL.
  const struct {
    const char *name;
    std::string bytes;
    std::string error;  // after "app.po:1:1: error: "
  } cases[] = {
      {"UTF-16LE, marked", widen(text, 2, false, true),
       "the source is UTF-16LE (by its byte-order mark)" + advice + "UTF-16 -t UTF-8 FILE > "
       "NEW.po', and name UTF-8 in its header"},
      {"UTF-16BE, marked", widen(text, 2, true, true),
       "the source is UTF-16BE (by its byte-order mark)" + advice + "UTF-16 -t UTF-8 FILE > "
       "NEW.po', and name UTF-8 in its header"},
      {"UTF-32LE, marked", widen(text, 4, false, true),
       "the source is UTF-32LE (by its byte-order mark)" + advice + "UTF-32 -t UTF-8 FILE > "
       "NEW.po', and name UTF-8 in its header"},
      {"UTF-32BE, marked", widen(text, 4, true, true),
       "the source is UTF-32BE (by its byte-order mark)" + advice + "UTF-32 -t UTF-8 FILE > "
       "NEW.po', and name UTF-8 in its header"},
      {"UTF-16LE", widen(text, 2, false, false),
       "the source is UTF-16LE (by the NUL bytes of its first line)" + advice +
           "UTF-16LE -t UTF-8 FILE > NEW.po', and name UTF-8 in its header"},
      {"UTF-16BE", widen(text, 2, true, false),
       "the source is UTF-16BE (by the NUL bytes of its first line)" + advice +
           "UTF-16BE -t UTF-8 FILE > NEW.po', and name UTF-8 in its header"},
      {"UTF-32LE", widen(text, 4, false, false),
       "the source is UTF-32LE (by the NUL bytes of its first line)" + advice +
           "UTF-32LE -t UTF-8 FILE > NEW.po', and name UTF-8 in its header"},
      {"UTF-32BE", widen(text, 4, true, false),
       "the source is UTF-32BE (by the NUL bytes of its first line)" + advice +
           "UTF-32BE -t UTF-8 FILE > NEW.po', and name UTF-8 in its header"},
      {"a binary catalog", build_catalog({{"a", "b"}}),
       "this is a binary catalog, not a source (its source form: 'tolk decompile')"},
      {"NUL bytes in the first line", std::string("msgid \"\"\0\0\0 x\n", 13) + text,
       "the first line holds NUL bytes: a source is text in an ASCII-compatible charset such as "
       "UTF-8"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const CliRun run = compile(c.bytes);
    EXPECT_EQ(run.status, 1);
    // Exactly two lines: the unreadable remainder of the source must not add errors of its own
    // after the one that explains it.
    EXPECT_EQ(CliRun::lines(run.err),
              (std::vector<std::string>{"app.po:1:1: error: " + c.error,
                                        "tolk compile: 1 error in app.po, no catalog written"}));
    // Nothing is unlinked in this loop. The check holds because no run of this test has succeeded
    // yet, so the successful compiles below have to stay after it.
    EXPECT_FALSE(exists("app.mo"));
  }
  // With a UTF-8 mark, the same catalog as without it.
  ASSERT_EQ(compile(text).status, 0);
  // Read before the next compile, which writes to the same app.mo. The mark draws a warning, but
  // the status stays 0 and the bytes of the catalog must be equal.
  const std::string plain = read_file("app.mo");
  ASSERT_EQ(compile("\xef\xbb\xbf" + text).status, 0);
  EXPECT_EQ(read_file("app.mo"), plain);
}

// A rule the library's parser refuses: the error names what was expected
// where.  The rule stands at column 35 of line 4.
TEST_F(CompileChecksTest, PluralRuleErrorsNameWhatWasExpectedWhere) {
  // The column is 35 plus the offset of the offending character in the rule. In "(n != 1;" the ";"
  // has offset 7, hence 42, and the message also points back to the "(" at 35. "n >" ends at
  // offset 3, so the end of the line is reported at 38. The "\\r" is an escape in the source, two
  // characters there, and the error points at its backslash.
  const struct {
    const char *rule;
    const char *at;  // "LINE:COLUMN"
    const char *what;
  } cases[] = {
      {"(n != 1;", "4:42", "expected ')' to close the '(' at line 4, column 35, found ';'"},
      {"n == 1 ? 0;", "4:45", "expected ':' to go with the '?' at line 4, column 42, found ';'"},
      {"n = 1;", "4:37", "expected an operator, ';' or the end of the rule, found '=' (equality "
                         "is '==')"},
      {"n != 1\\r", "4:41", "expected an operator, ';' or the end of the rule, found a carriage "
                            "return (\\r), which is not white space in a rule"},
      {";", "4:35", "expected n, a number, '(' or '!', found ';'"},
      {"n & 1;", "4:37", "expected an operator, ';' or the end of the rule, found '&' (the "
                         "operator is '&&')"},
      {"(n % 10 == 1 &&);", "4:50", "expected n, a number, '(' or '!', found ')'"},
      {"n > 1 x;", "4:41", "expected an operator, ';' or the end of the rule, found 'x'"},
      {"n >", "4:38", "expected n, a number, '(' or '!', found the end of the line"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.rule);
    const CliRun run = compile("msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                               "\"Plural-Forms: nplurals=2; plural=" + std::string(c.rule) + "\\n\"\n");
    // A rule that does not parse is an error, not a warning, so the compile fails without
    // --strict.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(CliRun::lines(run.err),
              (std::vector<std::string>{
                  std::string("app.po:") + c.at + ": error: the plural rule does not parse: " + c.what,
                  "tolk compile: 1 error in app.po, no catalog written"}));
  }
}

// Only the first 100 errors and 100 warnings are stored and shown; the
// rest are counted, and the counts are what the last lines say.
TEST_F(CompileChecksTest, DiagnosticsBeyondTheBoundAreCountedNotStored) {
  std::string bad = header();
  for (int i = 0; i < 1000; ++i) bad += "x\n";
  const CliRun errors = compile(bad);
  EXPECT_EQ(errors.status, 1);
  std::vector<std::string> lines = CliRun::lines(errors.err);
  // 100 errors, the note about the other 900, and the closing line. This is an ASSERT because the
  // lines below index into the vector.
  ASSERT_EQ(lines.size(), 102u);
  EXPECT_EQ(lines[99], "app.po:105:1: error: unknown keyword 'x'");
  EXPECT_EQ(lines[100], "app.po:106:1: note: 900 more errors not shown, the first of them here");
  EXPECT_EQ(lines[101], "tolk compile: 1000 errors in app.po, no catalog written");

  std::string noisy = header();
  for (int i = 0; i < 250; ++i)
    noisy += "#, c-format\nmsgid \"%d " + std::to_string(i) + "\"\nmsgstr \"%s\"\n\n";
  const CliRun warnings = compile(noisy);
  EXPECT_EQ(warnings.status, 0);
  lines = CliRun::lines(warnings.err);
  // One line fewer than for the errors: without --strict the compile succeeds and no closing line
  // follows the note.
  ASSERT_EQ(lines.size(), 101u);
  EXPECT_EQ(lines[100],
            "app.po:408:1: note: 150 more warnings not shown, the first of them here");
  // The closing line gives all 250 warnings, not the 100 that were shown, so the count must go on
  // after the bound is reached.
  const CliRun strict = compile(noisy, {"--strict"});
  EXPECT_EQ(CliRun::lines(strict.err).back(),
            "tolk compile: 250 warnings in app.po, errors under --strict, no catalog written");
}

// Keys that hold a NUL (each an error of its own) are compared whole: the
// same key twice is a duplicate, keys that share only their head are not.
TEST_F(CompileChecksTest, KeysHoldingANulAreComparedWhole) {
  const CliRun run = compile(header() +
                             "msgid \"a\\0b\"\nmsgstr \"1\"\n\n"    // 6
                             "msgid \"a\\0c\"\nmsgstr \"2\"\n\n"    // 9
                             "msgid \"a\"\nmsgstr \"3\"\n\n"        // 12
                             "msgid \"a\\0b\"\nmsgstr \"4\"\n\n"    // 15
                             "msgid \"a\"\nmsgstr \"5\"\n");        // 18
  EXPECT_EQ(run.status, 1);
  const std::string nul = "error: a NUL byte in msgctxt or msgid would cut the message short";
  EXPECT_EQ(CliRun::lines(run.err),
            (std::vector<std::string>{
                "app.po:6:1: note: the first definition is here",
                "app.po:6:7: " + nul,
                "app.po:9:7: " + nul,
                "app.po:12:1: note: the first definition is here",
                "app.po:15:1: error: duplicate message definition (first defined at line 6)",
                "app.po:15:7: " + nul,
                "app.po:18:1: error: duplicate message definition (first defined at line 12)",
                "tolk compile: 5 errors in app.po, no catalog written"}));
}

}  // namespace
}  // namespace tolk_test
