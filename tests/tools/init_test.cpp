// tolk init: a new language's source made from a template holds every
// message with as many empty forms as the language has, under a header
// filled in for it; once translated it compiles, and the library picks the
// forms by the rule init wrote.  Errors (an unknown locale, a template that
// is missing or has errors, an output that exists) write nothing.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "authoring/plural_rules.h"
#include "support/alloc_sweep.h"
#include "support/fixture.h"
#include "tools/commands.h"
#include "tools/run_cli.h"

namespace tolk_test {
namespace {

class InitTest : public TolkTest {
 protected:
  void SetUp() override {
    TolkTest::SetUp();
    setenv("SOURCE_DATE_EPOCH", "1700000000", 1);  // 2023-11-14 22:13 UTC
  }
};

constexpr const char kTemplate[] =
    "# Messages of app.\n"
    "#, fuzzy\n"
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Project-Id-Version: app 1.0\\n\"\n"
    "\"POT-Creation-Date: 2024-01-01 10:00+0000\\n\"\n"
    "\"PO-Revision-Date: YEAR-MO-DA HO:MI+ZONE\\n\"\n"
    "\"Language: \\n\"\n"
    "\"MIME-Version: 1.0\\n\"\n"
    "\"Content-Type: text/plain; charset=CHARSET\\n\"\n"
    "\"Plural-Forms: nplurals=INTEGER; plural=EXPRESSION;\\n\"\n"
    "\n"
    "#. shown at start\n"
    "#: main.c:10\n"
    "msgid \"Hello\"\n"
    "msgstr \"\"\n"
    "\n"
    "#: main.c:12\n"
    "#, fuzzy, c-format\n"
    "#| msgid \"%u old file\"\n"
    "msgid \"%u file\"\n"
    "msgid_plural \"%u files\"\n"
    "msgstr[0] \"\"\n"
    "msgstr[1] \"\"\n"
    "\n"
    "# a block of comments of its own\n"
    "\n"
    "#, keep-empty\n"
    "msgctxt \"menu\"\n"
    "msgid \"Open\"\n"
    "msgstr \"\"\n"
    "\n"
    "#~ msgid \"Gone\"\n"
    "#~ msgstr \"\"\n";

// What init makes of kTemplate for Russian: the header filled in, the
// fuzzy and keep-empty marks gone (other flags kept), three empty forms,
// the previous id and the obsolete entry left out.
constexpr const char kRussian[] =
    "# Messages of app.\n"
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Project-Id-Version: app 1.0\\n\"\n"
    "\"POT-Creation-Date: 2024-01-01 10:00+0000\\n\"\n"
    "\"PO-Revision-Date: 2023-11-14 22:13+0000\\n\"\n"
    "\"Language: ru_RU\\n\"\n"
    "\"MIME-Version: 1.0\\n\"\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
    "\"Plural-Forms: nplurals=3; plural=(n%10 == 1 && n%100 != 11 ? 0 : n%10 >= 2 \"\n"
    "\"&& n%10 <= 4 && (n%100 < 12 || n%100 > 14) ? 1 : 2);\\n\"\n"
    "\n"
    "#. shown at start\n"
    "#: main.c:10\n"
    "msgid \"Hello\"\n"
    "msgstr \"\"\n"
    "\n"
    "#: main.c:12\n"
    "#, c-format\n"
    "msgid \"%u file\"\n"
    "msgid_plural \"%u files\"\n"
    "msgstr[0] \"\"\n"
    "msgstr[1] \"\"\n"
    "msgstr[2] \"\"\n"
    "\n"
    "# a block of comments of its own\n"
    "\n"
    "msgctxt \"menu\"\n"
    "msgid \"Open\"\n"
    "msgstr \"\"\n";

bool exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// TEXT with every FROM replaced by TO.
std::string replaced(std::string text, const std::string &from, const std::string &to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

TEST_F(InitTest, TemplateBecomesTheLanguagesSource) {
  write_file("app.pot", kTemplate);
  const CliRun run = run_tolk({"init", "-l", "ru_RU.UTF-8", "-i", "app.pot"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_file("ru_RU.po"), kRussian);
  EXPECT_EQ(run.err, "tolk init: ru_RU.po: Russian, 3 forms (one few many)\n");
  EXPECT_EQ(read_file("app.pot"), kTemplate);
}

// For languages of 1, 2, 3 and 6 forms and CLDR's "many" of French
// millions: init, fill each form with its number, compile, and look the
// plural message up through the library for counts of every class.
TEST_F(InitTest, TranslatedSourceCompilesAndTheLibraryPicksTheFormsOfItsRule) {
  write_file("app.pot", kTemplate);
  const struct {
    const char *locale;
    std::vector<std::pair<const char *, int>> counts;  // COUNT, the form it takes
  } cases[] = {
      {"ja", {{"0", 0}, {"1", 0}, {"2", 0}, {"1000000", 0}}},
      {"en", {{"0", 1}, {"1", 0}, {"2", 1}, {"4294967295", 1}}},
      {"ru", {{"1", 0}, {"2", 1}, {"5", 2}, {"11", 2}, {"21", 0}, {"22", 1}, {"111", 2}, {"0", 2}}},
      {"ar", {{"0", 0}, {"1", 1}, {"2", 2}, {"3", 3}, {"11", 4}, {"100", 5}, {"102", 5}}},
      {"fr", {{"0", 0}, {"1", 0}, {"2", 2}, {"1000000", 1}, {"1000001", 2}}},
  };
  setenv("UNIXROOT", "T:", 1);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.locale);
    const std::string po = std::string(c.locale) + ".po";
    const CliRun init = run_tolk({"init", "-l", c.locale});  // the one .pot here
    ASSERT_EQ(init.status, 0) << init.err;
    std::string source = read_file(po);
    source = replaced(source, "msgid \"Hello\"\nmsgstr \"\"", "msgid \"Hello\"\nmsgstr \"hi\"");
    for (int k = 0; k < 6; ++k)
      source = replaced(source, "msgstr[" + std::to_string(k) + "] \"\"",
                        "msgstr[" + std::to_string(k) + "] \"%u form " + std::to_string(k) + "\"");
    write_file(po, source);
    const std::string dir = std::string(kLocaleDir) + "/" + c.locale + "/LC_MESSAGES";
    make_dirs(dir);
    const CliRun compile = run_tolk({"compile", "-o", dir + "/app.mo", po});
    ASSERT_EQ(compile.status, 0) << compile.err;
    EXPECT_EQ(compile.err, "");
    setenv("LANG", c.locale, 1);
    EXPECT_EQ(run_tolk({"-d", "app", "Hello"}).out, "hi\n");
    for (const auto &[count, form] : c.counts)
      EXPECT_EQ(run_tolk({"-d", "app", "-n", "%u file", "%u files", count}).out,
                "%u form " + std::to_string(form) + "\n")
          << "count " << count;
  }
}

TEST_F(InitTest, TemplatesWithoutHeaderOrInAnotherCharset) {
  // No header: one of the usual lines comes first.
  write_file("bare.pot", "msgid \"a\"\nmsgstr \"\"\n");
  ASSERT_EQ(run_tolk({"init", "-l", "de", "-i", "bare.pot", "-o", "bare.po"}).status, 0);
  EXPECT_EQ(read_file("bare.po"),
            "msgid \"\"\n"
            "msgstr \"\"\n"
            "\"PO-Revision-Date: 2023-11-14 22:13+0000\\n\"\n"
            "\"Language: de\\n\"\n"
            "\"MIME-Version: 1.0\\n\"\n"
            "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
            "\"Content-Transfer-Encoding: 8bit\\n\"\n"
            "\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n"
            "\n"
            "msgid \"a\"\n"
            "msgstr \"\"\n");

  // A template in Latin-1 is converted: the source is UTF-8 throughout.
  write_file("latin.pot",
             "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n\n"
             "#. caf\xe9\nmsgid \"na\xefve\"\nmsgstr \"\"\n");
  ASSERT_EQ(run_tolk({"init", "-l", "fr", "-i", "latin.pot", "-o", "latin.po"}).status, 0);
  const std::string latin = read_file("latin.po");
  EXPECT_NE(latin.find("#. caf\xc3\xa9\nmsgid \"na\xc3\xafve\"\n"), std::string::npos) << latin;
  EXPECT_NE(latin.find("charset=UTF-8"), std::string::npos);
}

TEST_F(InitTest, ErrorsWriteNothing) {
  write_file("app.pot", kTemplate);
  write_file("other.pot", kTemplate);
  const struct {
    const char *name;
    std::vector<std::string> args;
    const char *message;  // part of standard error
    int status;
  } cases[] = {
      {"unknown locale", {"init", "-l", "deu", "-i", "app.pot"},
       "tolk init: unknown locale 'deu'; nearest known: de (German)\n", 1},
      {"unknown, none near", {"init", "-l", "qqqqq", "-i", "app.pot"},
       "tolk init: unknown locale 'qqqqq': no known locale is near it\n", 1},
      {"missing template", {"init", "-l", "de", "-i", "missing.pot"},
       "tolk init: missing.pot: cannot open: No such file or directory\n", 1},
      {"two templates here", {"init", "-l", "de"},
       "the working directory has 2 .pot files (app.pot, other.pot): give -i TEMPLATE", 1},
      {"not a locale name", {"init", "-l", "../de", "-i", "app.pot"}, "is not a locale name", 2},
      {"no locale", {"init", "-i", "app.pot"}, "missing -l LOCALE", 2},
      {"an operand", {"init", "-l", "de", "app.pot"}, "unexpected argument 'app.pot'", 2},
      {"empty template name", {"init", "-l", "de", "-i", ""}, "empty template name", 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const CliRun run = run_tolk(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(files_here(), (std::vector<std::string>{"app.pot", "other.pot"}));
  }
  unlink("other.pot");
  EXPECT_NE(run_tolk({"init", "-l", "de"}).err.find("tolk init: de.po: "), std::string::npos);
  unlink("de.po");
  unlink("app.pot");
  EXPECT_NE(run_tolk({"init", "-l", "de"}).err.find("no .pot file in the working directory"),
            std::string::npos);

  // A template with errors: each at its place, nothing written.
  write_file("bad.pot",
             "msgid \"a\"\nmsgstr \"\"\n\nmsgid \"a\"\nmsgstr \"\"\n\nmsgid \"b\nmsgstr \"\"\n");
  const CliRun bad = run_tolk({"init", "-l", "de", "-i", "bad.pot"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(lines_in_order(bad.err, {"bad.pot:4:1: error: duplicate message definition (first "
                                       "defined at line 1)",
                                       "bad.pot:7:7: error: unterminated string",
                                       "tolk init: 2 errors in bad.pot, nothing written"}))
      << bad.err;
  // Bytes that are not UTF-8 under a header that says nothing else.
  write_file("raw.pot", "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=CHARSET\\n\"\n\n"
                        "msgid \"caf\xe9\"\nmsgstr \"\"\n");
  const CliRun raw = run_tolk({"init", "-l", "de", "-i", "raw.pot"});
  EXPECT_EQ(raw.status, 1);
  EXPECT_NE(raw.err.find("tolk init: raw.pot: 4:11: a byte that is not UTF-8"), std::string::npos)
      << raw.err;
  // A line of the template's header holding a key the library reads before
  // the Plural-Forms line init writes: the source would not compile.
  write_file("misled.pot", "msgid \"\"\nmsgstr \"\"\n\"X-Note: nplurals=many\\n\"\n"
                           "\"Content-Type: text/plain; charset=UTF-8\\n\"\n");
  const CliRun misled = run_tolk({"init", "-l", "de", "-i", "misled.pot"});
  EXPECT_EQ(misled.status, 1);
  EXPECT_TRUE(lines_in_order(
      misled.err,
      {"tolk init: misled.pot: warning: the header's line 'X-Note: nplurals=many': the library "
       "takes nplurals= from here, not from the Plural-Forms line at header line 5",
       "tolk init: misled.pot: error: the header's line 'X-Note: nplurals=many': nplurals= is "
       "not followed by a number of forms (1 or more)",
       "tolk init: the source made from misled.pot would not compile, nothing written"}))
      << misled.err;
  EXPECT_EQ(files_here(), (std::vector<std::string>{"bad.pot", "misled.pot", "raw.pot"}));
  // Where what the library reads still works, a warning says where it reads.
  write_file("odd.pot", "msgid \"\"\nmsgstr \"\"\n\"X-Note: nplurals=1; plural=0;\\n\"\n"
                        "\"Content-Type: text/plain; charset=UTF-8\\n\"\n");
  const CliRun odd = run_tolk({"init", "-l", "de", "-i", "odd.pot"});
  EXPECT_EQ(odd.status, 0) << odd.err;
  EXPECT_NE(odd.err.find("tolk init: odd.pot: warning: the header's line 'X-Note: nplurals=1; "
                         "plural=0;': the library takes plural= from here"),
            std::string::npos)
      << odd.err;
}

TEST_F(InitTest, AnExistingOutputIsReplacedOnlyWithForce) {
  write_file("app.pot", kTemplate);
  write_file("ru.po", "mine\n");
  const CliRun refused = run_tolk({"init", "-l", "ru"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "tolk init: ru.po: exists (give --force to replace it)\n");
  EXPECT_EQ(read_file("ru.po"), "mine\n");
  // A link that leads nowhere is there too.
  ASSERT_EQ(symlink("nowhere.po", "de.po"), 0);
  EXPECT_EQ(run_tolk({"init", "-l", "de"}).status, 1);
  EXPECT_FALSE(exists("nowhere.po"));

  ASSERT_EQ(run_tolk({"init", "-l", "ru", "--force"}).status, 0);
  EXPECT_NE(read_file("ru.po").find("Language: ru\\n"), std::string::npos);
}

// The list names each locale once, in order, with its forms; and every
// listed name is one that init takes, with the rule listed for it.
TEST_F(InitTest, ListOfLocalesNamesWhatInitTakes) {
  const CliRun run = run_tolk({"init", "--list-locales"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(lines_in_order(
      run.out, {"ar          6  zero one two few many other Arabic",
                "de          2  one other                   German",
                "pt_PT       3  one many other              Portuguese (Portugal)",
                "ru          3  one few many                Russian"}))
      << run.out;
  std::vector<std::string> seen;
  size_t start = 0;
  for (size_t end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = run.out.substr(start, end - start);
    const std::string locale = line.substr(0, line.find(' '));
    SCOPED_TRACE(line);
    const tolk::authoring::PluralRule *rule = tolk::authoring::find_plural_rule(locale);
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->locale, locale);
    EXPECT_EQ(line.substr(12, line.find(' ', 12) - 12), std::to_string(rule->nplurals));
    EXPECT_TRUE(seen.empty() || seen.back() < locale);
    seen.push_back(locale);
  }
  EXPECT_EQ(start, run.out.size());
  EXPECT_EQ(seen.size(), tolk::authoring::plural_rules().size());
}

TEST_F(InitTest, StandardStreamsAndDevices) {
  write_file("app.pot", kTemplate);
  // A template from a pipe, the source to one: no file is made.
  const CliRun piped = shell("cat app.pot | \"$TOLK\" init -l ru_RU.UTF-8 -i - -o - | cat");
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, kRussian);
  EXPECT_EQ(piped.err, "tolk init: <stdout>: Russian, 3 forms (one few many)\n");
  EXPECT_EQ(files_here(), std::vector<std::string>{"app.pot"});
  // Its errors name standard input.
  const CliRun bad = shell("echo 'msgid \"a' | \"$TOLK\" init -l de -i -");
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(lines_in_order(bad.err, {"<stdin>:1:7: error: unterminated string",
                                       "tolk init: 2 errors in <stdin>, nothing written"}))
      << bad.err;
  // A device is written in place, as the shell would: it replaces no file.
  EXPECT_EQ(run_tolk({"init", "-l", "de", "-o", "/dev/null"}).status, 0);
  EXPECT_EQ(files_here(), std::vector<std::string>{"app.pot"});
}

// Every allocation of an init fails in turn (and every one after it): the
// command says so, returns 1, leaves no file and hands every block back.
TEST_F(InitTest, ExhaustedMemoryAtEveryAllocationLeavesNoFile) {
  write_file("app.pot", kTemplate);
  write_file("latin.pot",
             "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n\n"
             "msgid \"na\xefve\"\nmsgid_plural \"na\xefves\"\nmsgstr[0] \"\"\nmsgstr[1] \"\"\n");
  for (const char *input : {"app.pot", "latin.pot"}) {
    SCOPED_TRACE(input);
    char name[] = "init", l[] = "-l", locale[] = "ar", i[] = "-i", o[] = "-o", out[] = "ar.po";
    std::string in = input;
    char *argv[] = {name, l, locale, i, in.data(), o, out, nullptr};
    std::string good;
    sweep_allocations(
        [&]() {
          const int status = tolk_init(7, argv);
          if (status == 0) good = read_file("ar.po");
          unlink("ar.po");
          return status;
        },
        [&](const SweptRun &r) {
          EXPECT_EQ(r.status, 1);
          EXPECT_EQ(r.err, "tolk init: out of memory, nothing written\n");
          EXPECT_EQ(files_here(), (std::vector<std::string>{"app.pot", "latin.pot"}));
        });
    EXPECT_NE(good.find("msgstr[5] \"\""), std::string::npos) << good;
  }
}

}  // namespace
}  // namespace tolk_test
