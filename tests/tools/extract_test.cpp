// tolk extract end to end: the template of a program's own marked
// messages, translated and compiled, gives the program its translations
// through the library; a tree of sources, the list of --files-from, the
// charsets, the header, and every error in one run with nothing written.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "authoring/document.h"
#include "authoring/source.h"
#include "authoring/source_writer.h"
#include "common/alloc.h"
#include "support/fixture.h"
#include "tolk.h"
#include "tools/commands.h"
#include "tools/extract_sample.inc"
#include "tools/run_cli.h"

namespace tolk_test {
namespace {

using tolk::authoring::Document;
using ExtractTest = TolkTest;

// The same file is compiled into this test by the include above and read as a source by the
// command, so both sides see the same messages. The path is absolute or not as the build gives it,
// and references in the template are expected to repeat it.
constexpr const char kSample[] = TOLK_SOURCE_DIR "/tests/tools/extract_sample.inc";

// The caller owns the returned document and never gets null: a failed parse is recorded as a test
// failure, and the document is returned with whatever was read.
Document *read_template(const std::string &text, std::vector<tolk::authoring::Diagnostic> *problems) {
  auto *doc = new Document;
  EXPECT_TRUE(tolk::authoring::read_document(text.data(), text.size(), doc, problems));
  return doc;
}

// The translation a test gives each message: its id (or plural) in <>.
std::string translated(std::string_view text) {
  std::string s = "<";
  return s.append(text).append(">");
}

// Sorted, since readdir() promises no order. Names that begin with a dot and the entry "T:" are
// left out, so callers list only the visible files they expect.
std::vector<std::string> files_here() {
  std::vector<std::string> names;
  DIR *d = opendir(".");
  // A directory that cannot be opened ends the loop at once and gives an empty list.
  while (dirent *e = d ? readdir(d) : nullptr) {
    const std::string name = e->d_name;
    if (name != "." && name != ".." && name != "T:" && name[0] != '.') names.push_back(name);
  }
  if (d) closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// Two sets are gathered on the way: the ids and plurals in the template, and the texts the running
// program really asked for. Their equality at the end is what shows that extraction neither missed
// nor invented a message.
TEST_F(ExtractTest, TheProgramsOwnMessagesComeBackTranslatedThroughTheLibrary) {
  // 1700000000 seconds is 2023-11-14 22:13:20 UTC; the header's date has no seconds, so 22:13 is
  // expected below.
  setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
  CliRun run = run_tolk({"extract", "-o", "app.pot", kSample});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string pot = read_file("app.pot");
  std::vector<tolk::authoring::Diagnostic> problems;
  std::unique_ptr<Document> doc(read_template(pot, &problems));
  EXPECT_TRUE(problems.empty());
  EXPECT_NE(pot.find("\"POT-Creation-Date: 2023-11-14 22:13+0000\\n\""), std::string::npos);

  // A translator's work: every entry translated, a real header.
  Document po;
  // The translations are added before the entry they belong to, here and in the loop below. With
  // this plural rule a count of 1 selects form 0 and a count of 2 selects form 1.
  po.add_form("Content-Type: text/plain; charset=UTF-8\nPlural-Forms: nplurals=2; plural=(n != 1);\n");
  tolk::authoring::Entry header;
  header.has_id = true;
  po.add_entry(header);
  std::set<std::string> ids;
  for (const auto &e : doc->entries) {
    // The template's own header is passed over because the catalog already has the real one added
    // above.
    if (e.is_header()) continue;
    // Context and text are joined as "context|text", the spelling the sample's pairs use too, so
    // the same text in two contexts counts as two messages.
    const std::string context = e.has_context ? std::string(e.context) + "|" : "";
    ids.insert(context + std::string(e.id));
    std::string refs;
    for (const auto &c : doc->comments_of(e))
      if (c.kind == tolk::authoring::Comment::kReference) refs += std::string(c.text);
    EXPECT_NE(refs.find(std::string(kSample) + ":"), std::string::npos) << refs;
    tolk::authoring::Entry t = e;
    // translated() returns a temporary string, so it goes through keep() of the document that will
    // be written later.
    po.add_form(po.keep(translated(e.id)));
    // The plural's translation must come second: the id becomes form 0, for one, and the plural
    // form 1, for the rest.
    if (e.has_plural) {
      ids.insert(context + std::string(e.plural));
      po.add_form(po.keep(translated(e.plural)));
    }
    po.add_entry(t);
  }
  tolk::authoring::Text text;
  tolk::authoring::write_document(&text, po);
  write_file("de.po", std::string(text));
  make_dirs(std::string(kLocaleDir) + "/de/LC_MESSAGES");
  run = run_tolk({"compile", "-o", std::string(kLocaleDir) + "/de/LC_MESSAGES/app.mo", "de.po"});
  ASSERT_EQ(run.status, 0) << run.err;

  setenv("UNIXROOT", kDrive, 1);
  // The catalog was put under "de" while the locale says de_DE.UTF-8, so the library also has to
  // try the language without its country and charset.
  setenv("LANG", "de_DE.UTF-8", 1);
  ASSERT_NE(textdomain__("app"), nullptr);
  std::set<std::string> used;
  // One count for each plural form. Over both rounds the program names the singular and the plural
  // of a message, which is why the template's plurals went into the set as well.
  for (unsigned long count : {1ul, 2ul}) {
    extract_sample::Pairs pairs;
    extract_sample::messages(&pairs, count);
    for (const auto &[program, library] : pairs) {
      used.insert(program);
      // The context is part of the key but not of the translation: "menu|Open" is expected back as
      // "<Open>".
      const size_t bar = program.find('|');
      EXPECT_EQ(library, translated(bar == std::string::npos ? program : program.substr(bar + 1)))
          << "count " << count;
    }
  }
  // This fails in both directions: for a message extracted but never asked for, and for one asked
  // for but not extracted. Messages met in both rounds count once, as these are sets.
  EXPECT_EQ(ids, used);
}

TEST_F(ExtractTest, TreesAndListsInOrderOrByFile) {
  write_file("src/b.c", "_(\"from b\");\n_(\"shared\");\n");
  write_file("src/a/z.cpp", "\n_(\"from z\");\n");
  // Neither this file nor the one in the hidden directory occurs in an expected result: a walk
  // takes files by their ending and does not enter directories whose name starts with a dot.
  write_file("src/notes.txt", "_(\"not a source\");\n");
  write_file("src/.hidden/c.c", "_(\"hidden\");\n");
  // "shared" is also in src/b.c, so it has to become one entry with two references.
  write_file("extra/d.h", "_(\"shared\");\n_(\"from d\");\n");
  // The list holds a comment, an empty line and a line ending in CR LF. With the CR kept, the name
  // "extra/d.h\r" would not be found.
  write_file("list.txt", "# the headers\n\nextra/d.h\r\nsrc/b.c\n");
  // Links: one to a source is read, one to a directory passed over; a
  // directory is walked whatever its name.
  write_file("elsewhere/e.c", "_(\"via a link\");\n");
  write_file("tree/dir.c/f.c", "_(\"in dir.c\");\n");
  ASSERT_EQ(symlink("../elsewhere/e.c", "tree/link.c"), 0);
  ASSERT_EQ(symlink("../elsewhere", "tree/linked"), 0);
  // A link to nothing is passed over in a walk without an error, since the row for this tree
  // expects status 0.
  ASSERT_EQ(symlink("../nowhere.c", "tree/dangling.c"), 0);
  // Files of the list come before those of the arguments, and src/b.c, reached both ways, is read
  // once. Sorting by file moves src/a/z.cpp ahead of src/b.c, while "shared" keeps its place under
  // its first reference, extra/d.h.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> lines;
  } cases[] = {
      {{"src/"},
       {"#: src/a/z.cpp:2", "msgid \"from z\"", "#: src/b.c:1", "msgid \"from b\"", "#: src/b.c:2",
        "msgid \"shared\""}},
      {{"--files-from", "list.txt", "src"},
       {"#: extra/d.h:1 src/b.c:2", "msgid \"shared\"", "#: extra/d.h:2", "msgid \"from d\"",
        "#: src/b.c:1", "msgid \"from b\"", "#: src/a/z.cpp:2", "msgid \"from z\""}},
      {{"--sort-by-file", "--files-from", "list.txt", "src"},
       {"#: extra/d.h:1 src/b.c:2", "msgid \"shared\"", "#: extra/d.h:2", "msgid \"from d\"",
        "#: src/a/z.cpp:2", "msgid \"from z\"", "#: src/b.c:1", "msgid \"from b\""}},
      {{"--no-location", "src/b.c"}, {"msgid \"from b\"", "msgid \"shared\""}},
      {{"tree"}, {"#: tree/dir.c/f.c:1", "msgid \"in dir.c\"", "#: tree/link.c:1", "msgid \"via a link\""}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> args = {"extract"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliRun run = run_tolk(args);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> got;
    // Only references and message ids are compared, in their order; the header's empty msgid is
    // dropped. rfind() with position 0 is a test for a prefix.
    for (const std::string &l : CliRun::lines(run.out))
      if (l.rfind("#: ", 0) == 0 || (l.rfind("msgid \"", 0) == 0 && l != "msgid \"\"")) got.push_back(l);
    EXPECT_EQ(got, c.lines);
  }
}

TEST_F(ExtractTest, EveryErrorInOneRunAndNothingWritten) {
  // The second line of the file holds \x1FF, a value above one byte. Its backslash is the eighth
  // character of the line, hence 2:8 below.
  write_file("one.c", "ngettext(\"f\", \"fs\", n);\n_(\"bad \\x1FF\");\n");
  write_file("two.cpp", "int x;\n  ngettext(\"f\", \"fz\", n);\n");
  write_file("out.pot", "old");
  // The file that cannot be opened stands in the middle, so the conflict in two.cpp is found only
  // if reading goes on after it. The note about the other plural does not count as an error: the
  // total is 3.
  const CliRun run = run_tolk({"extract", "-o", "out.pot", "one.c", "missing.c", "two.cpp"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(lines_in_order(run.err, {
      "one.c:2:8: error: hexadecimal escape sequence out of range",
      "missing.c: error: cannot open: No such file or directory",
      "two.cpp:2:17: error: the message \"f\" is given the plural \"fz\" here and the plural "
      "\"fs\" elsewhere: one message has one plural",
      "one.c:1:15: note: the other plural is given here",
      "tolk extract: 3 errors, no template written"}));
  EXPECT_EQ(read_file("out.pot"), "old");
  // The listing also shows that no other visible file was left beside the old template.
  EXPECT_EQ(files_here(), (std::vector<std::string>{"one.c", "out.pot", "two.cpp"}));

  // Warnings alone do not stop it.
  write_file("warn.c", "_(L\"wide\"); _(\"fine\");\n");
  // The wide string is reported and left out, and the message after it on the same line is still
  // extracted. Here "-o -" sends the template to standard output.
  const CliRun warned = run_tolk({"extract", "-o", "-", "warn.c"});
  EXPECT_EQ(warned.status, 0);
  EXPECT_EQ(warned.err.rfind("warn.c:1:3: warning: a wide", 0), 0u) << warned.err;
  EXPECT_NE(warned.out.find("msgid \"fine\""), std::string::npos);
}

// A mistake in the arguments exits with 2; a failure met while doing the work exits with 1.
TEST_F(ExtractTest, UsageErrors) {
  write_file("a.c", "_(\"a\");");
  const struct {
    std::vector<std::string> args;
    const char *message;
  } cases[] = {
      {{"extract"}, "missing FILE or DIR"},
      {{"extract", "-k", "tr:0", "a.c"}, "-k tr:0: '0' is not an argument specification"},
      {{"extract", "-k", "9x", "a.c"}, "'9x' is not a function or macro name"},
      {{"extract", "--flag", "f:1", "a.c"}, "--flag f:1:"},
      {{"extract", "--from-code", "NO-SUCH-CHARSET", "a.c"}, "unknown charset 'NO-SUCH-CHARSET'"},
      {{"extract", "--add-comments", "TAG"}, "TAG: error: cannot open"},  // a tag only as --add-comments=TAG
      {{"extract", "--bogus", "a.c"}, "unknown option '--bogus'"},
      {{"extract", "-o", "", "a.c"}, "empty output name"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args.back());
    const CliRun run = run_tolk(c.args);
    // The size is tested first because the first row has no args[1]. In the row singled out, TAG
    // is taken as the name of a file, so the run fails on opening it and exits with 1.
    EXPECT_EQ(run.status, c.args.size() == 3 && c.args[1] == "--add-comments" ? 1 : 2) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  const CliRun help = run_tolk({"extract", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: tolk extract"), std::string::npos);
  const CliRun version = run_tolk({"extract", "--version"});
  EXPECT_EQ(version.out, std::string("tolk ") + TOLK_VERSION_STRING + "\n");
  // A bad value in the environment is a failure of the run, not of its arguments, so the status is
  // 1.
  setenv("SOURCE_DATE_EPOCH", "yesterday", 1);
  const CliRun date = run_tolk({"extract", "a.c"});
  EXPECT_EQ(date.status, 1);
  EXPECT_NE(date.err.find("SOURCE_DATE_EPOCH is not a number of seconds"), std::string::npos);
  // setenv() changes the whole process, and extract fails for as long as this value is set.
  unsetenv("SOURCE_DATE_EPOCH");
}

TEST_F(ExtractTest, SourcesInAnotherCharsetAreConvertedOrRefusedAtTheirByte) {
  write_file("latin1.c", "/* TRANSLATORS: f\xFCr */\n_(\"caf\xE9\");\n");
  CliRun run = run_tolk({"extract", "--add-comments=TRANSLATORS", "latin1.c"});
  EXPECT_EQ(run.status, 1);
  // The error in the message comes before the one in the comment, although the comment stands on
  // the earlier line.
  EXPECT_TRUE(lines_in_order(
      run.err,
      {"latin1.c:2:7: error: invalid UTF-8 (byte 0xE9) in a message; name the file's charset "
       "with --from-code",
       "latin1.c:1:18: error: invalid UTF-8 (byte 0xFC) in a comment for the translators; name "
       "the file's charset with --from-code",
       "tolk extract: 2 errors, no template written"}));
  run = run_tolk({"extract", "--add-comments=TRANSLATORS", "--from-code", "ISO-8859-1", "latin1.c"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Converted to UTF-8, the single byte 0xFC becomes C3 BC and 0xE9 becomes C3 A9.
  EXPECT_TRUE(lines_in_order(run.out, {"#. TRANSLATORS: f\xC3\xBCr", "msgid \"caf\xC3\xA9\""}));
  // No comments are asked for here, yet the byte in the comment is refused: with a charset named,
  // text outside the messages must be valid in it too.
  run = run_tolk({"extract", "--from-code", "ASCII", "latin1.c"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("latin1.c:1:18: error: byte 0xFC is not ASCII text"), std::string::npos)
      << run.err;
}

TEST_F(ExtractTest, HeaderFields) {
  write_file("a.c", "_(\"a\");");
  // Zero is a valid date and not the same as an unset variable; it gives the first minute of 1970.
  setenv("SOURCE_DATE_EPOCH", "0", 1);
  const CliRun run = run_tolk({"extract", "--package-name", "app", "--package-version", "2.0",
                               "--msgid-bugs-address", "bugs@example.org", "a.c"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(lines_in_order(run.out, {"#, fuzzy", "msgid \"\"", "msgstr \"\"",
                                       "\"Project-Id-Version: app 2.0\\n\"",
                                       "\"Report-Msgid-Bugs-To: bugs@example.org\\n\"",
                                       "\"POT-Creation-Date: 1970-01-01 00:00+0000\\n\"",
                                       "\"Content-Type: text/plain; charset=UTF-8\\n\""}));
}

// Memory running out at any allocation: "out of memory", exit 1, no file,
// nothing held.
TEST_F(ExtractTest, ExhaustedMemoryLeavesNoFile) {
  std::string source;
  // The 30 calls use seven ids, "%d a0" to "%d a6", as i % 7 starts again at i = 7. Entries
  // therefore gather several references and comments, and their allocations are tried as well.
  for (int i = 0; i < 30; ++i)
    source += "/* TRANSLATORS: n" + std::to_string(i) + " */ printf(ngettext(\"%d a" +
              std::to_string(i % 7) + "\", \"%d as\", n));\n";
  write_file("a.c", source);
  setenv("SOURCE_DATE_EPOCH", "0", 1);
  // The command is called in this process, where the fault counter can act on it. The count passed
  // is 5, without the closing null.
  const char *args[] = {"extract", "--add-comments=TRANSLATORS", "-o", "a.pot", "a.c", nullptr};
  char **argv = const_cast<char **>(args);
  ASSERT_EQ(tolk_extract(5, argv), 0);
  const std::string good = read_file("a.pot");
  unlink("a.pot");
  tolk::fault::reset();
  // This second run is the one counted. What the first run may have allocated once for the whole
  // process is thus not part of the number.
  ASSERT_EQ(tolk_extract(5, argv), 0);
  const uint64_t needed = tolk::fault::attempts();
  unlink("a.pot");
  for (uint64_t n = 1; n <= needed; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    const int64_t live = tolk::fault::live_blocks();
    testing::internal::CaptureStderr();
    tolk::fault::fail_at(n, true);
    const int status = tolk_extract(5, argv);
    // The flag is read before reset(), which ends the injection and starts the counting afresh.
    const bool fired = tolk::fault::fired();
    tolk::fault::reset();
    const std::string err = testing::internal::GetCapturedStderr();
    // A run that did not get as far as allocation n had no failure to report, so the checks below
    // do not apply to it.
    if (!fired) continue;
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("out of memory"), std::string::npos) << err;
    EXPECT_EQ(files_here(), std::vector<std::string>{"a.c"});
    EXPECT_EQ(tolk::fault::live_blocks(), live);
  }
  // After all the failures an undisturbed run must give the same bytes, so no failed run left
  // anything behind that changes a later one.
  ASSERT_EQ(tolk_extract(5, argv), 0);
  EXPECT_EQ(read_file("a.pot"), good);
}

}  // namespace
}  // namespace tolk_test
