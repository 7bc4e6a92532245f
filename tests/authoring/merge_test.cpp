// The merger behind `tolk update`: a table of sources and templates with
// the whole result each must give (kept, fuzzy, new, obsolete, revived,
// plural changes, contexts, flags, previous strings, the header's date),
// every result also checked against the rules no merge may break
// (support/merge_check.h) and merged again to the same text; then the
// similarity measure and its index.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "authoring/document.h"
#include "authoring/merge.h"
#include "authoring/similar.h"
#include "authoring/source.h"
#include "authoring/source_writer.h"
#include "support/fixture.h"
#include "support/merge_check.h"

namespace tolk_test {
namespace {

using tolk::authoring::Diagnostic;
using tolk::authoring::Document;
using tolk::authoring::MergeCounts;
using tolk::authoring::MergeOptions;
using tolk::authoring::Text;

// Ends in a blank line, so a case can append its entries straight after it. Two fields steer the
// merge: the POT-Creation-Date is the one that gets replaced, and nplurals=2 gives the number of
// msgstr forms for plural entries.
constexpr const char kHeader[] =
    "# German translation of app.\n"
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Project-Id-Version: app 1.0\\n\"\n"
    "\"POT-Creation-Date: 2024-01-01 10:00+0000\\n\"\n"
    "\"PO-Revision-Date: 2024-02-01 10:00+0000\\n\"\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
    "\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n"
    "\n";

// The header as the merge leaves it, with the template's date.
constexpr const char kNewHeader[] =
    "# German translation of app.\n"
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Project-Id-Version: app 1.0\\n\"\n"
    "\"POT-Creation-Date: 2024-06-01 12:00+0200\\n\"\n"
    "\"PO-Revision-Date: 2024-02-01 10:00+0000\\n\"\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
    "\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n"
    "\n";

// Each field here differs from the source's header or is missing from it: another project version,
// the placeholder charset, a fuzzy flag, no PO-Revision-Date and no Plural-Forms. A merge that
// took more than the date from the template would therefore show in the compared text.
constexpr const char kTemplateHeader[] =
    "#, fuzzy\n"
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Project-Id-Version: app 2.0\\n\"\n"
    "\"POT-Creation-Date: 2024-06-01 12:00+0200\\n\"\n"
    "\"Content-Type: text/plain; charset=CHARSET\\n\"\n"
    "\n";

// What one call of merge() hands back for comparison. It holds the outcome of the first merge; the
// second merge is checked inside merge() and leaves nothing here.
struct Merged {
  std::string text;  // the result as written
  MergeCounts counts;
  // Empty when the result broke none of the rules, so callers compare it with "".
  std::string problem;  // from merge_problem
};

// Runs the whole path on two texts: read both, merge, write, check the rules, then read the
// written text back and merge it with the same template again. Both texts must parse without a
// single diagnostic. The checks here are EXPECT and not ASSERT because a fatal assertion returns
// from its function without a value, which a function returning Merged cannot do.
Merged merge(const std::string &source, const std::string &templ, MergeOptions options = {}) {
  Document old_doc, tpl_doc, result;
  std::vector<Diagnostic> diagnostics;
  EXPECT_TRUE(tolk::authoring::read_document(source.data(), source.size(), &old_doc, &diagnostics));
  EXPECT_TRUE(tolk::authoring::read_document(templ.data(), templ.size(), &tpl_doc, &diagnostics));
  // The message after << is evaluated only when the check fails, that is when there is at least
  // one diagnostic, so front() is not called on an empty vector.
  EXPECT_TRUE(diagnostics.empty()) << diagnostics.front().text;
  Merged m;
  // The counts come from this merge only. The second one below passes no counts, so it cannot
  // disturb those the cases compare.
  tolk::authoring::merge_documents(old_doc, tpl_doc, options, &result, &m.counts);
  Text out;
  tolk::authoring::write_document(&out, result);
  // Copied by length, so the text need not end in a null byte.
  m.text.assign(out.data(), out.size());
  // Looks at the three documents and not at the written text, so a broken rule is reported apart
  // from a difference in how the result is written.
  m.problem = merge_problem(old_doc, tpl_doc, result);
  // The same template once more changes nothing.
  Document back, again;
  // The second merge starts from the written text and not from the result in memory. Flags,
  // previous strings and obsolete entries thus have to survive being written and read as well.
  EXPECT_TRUE(tolk::authoring::read_document(m.text.data(), m.text.size(), &back, &diagnostics));
  // Template and options are those of the first merge, so the input that differs is the source,
  // which is now the first result. An obsolete entry added twice or a flag repeated would show up
  // here.
  tolk::authoring::merge_documents(back, tpl_doc, options, &again);
  Text twice;
  tolk::authoring::write_document(&twice, again);
  EXPECT_EQ(std::string(twice.data(), twice.size()), m.text) << "a second merge changed it";
  return m;
}

// One row of the table below, filled by position, so the order of the fields matters. A row writes
// {} for options to get the defaults.
struct Case {
  const char *name;
  // Letters outside ASCII stand in the sources as octal escapes of their UTF-8 bytes, and in the
  // wanted text as the letters themselves. For example, \303\226 in a source is read as the two
  // bytes of Ö and written back as Ö.
  std::string source, templ;
  // The complete file, header included, compared byte for byte. Blank lines, the order of entries
  // and the order of flags all count.
  std::string want;
  MergeOptions options = {};
  // Kept, fuzzy and added together make up the template's messages, without the header. Revived
  // overlaps with them: bringing back "Back %s" beside a kept "Help" gives kept 2 and revived 1,
  // while the revived "a dog", which becomes fuzzy, counts as revived 1 and fuzzy 1. An entry that
  // was already fuzzy in the source, such as "Open" in the first case, still counts as kept.
  MergeCounts counts = {};  // kept, revived, fuzzy, added, obsoleted
};

MergeOptions previous() {
  // Starting from the defaults leaves fuzzy matching on, which the cases with previous strings
  // need: "%d file was found here" must first find its similar old message before there is an old
  // id to record.
  MergeOptions o;
  o.previous = true;
  return o;
}

// Turns off the search for similar messages. Exact matches are still made, as "Stay" shows, which
// keeps its translation under these options.
MergeOptions no_fuzzy() {
  MergeOptions o;
  o.fuzzy_matching = false;
  return o;
}

// Each row goes through merge(), so it is checked for its text, its counts, the general rules and
// a stable second merge at once. The kHeader prefix is wrapped in std::string because + cannot
// join two string literals; the literals that follow one another without + are joined by the
// compiler.
TEST(MergeTest, EachKindOfEntryBecomesWhatItShould) {
  // Two rows worth tracing. With File and Fill in the source, File is matched exactly and still
  // lends "Datei" to Files, while Fill lends nothing and turns obsolete; a translation can thus be
  // used twice. With nplurals=3, "a cat" gets three empty forms although the template shows two,
  // and "a dog", which has four, keeps forms 0 to 2 and turns fuzzy. Its form 3 has no place, so
  // the old entry stays whole at the end.
  const std::vector<Case> cases = {
      {"a message kept has its translation, flags and translator comments; references, "
       "extracted comments and the order are the template's",
       std::string(kHeader) +
           "# keep it short\n#. old note\n#: src/old.c:1\n#, fuzzy, no-wrap\n"
           "msgid \"Open\"\nmsgstr \"\\303\\226ffnen\"\n\n"
           "#: src/old.c:2\nmsgid \"Close\"\nmsgstr \"Schlie\\303\\237en\"\n",
       std::string(kTemplateHeader) +
           "#: src/b.c:7\nmsgid \"Close\"\nmsgstr \"\"\n\n"
           "#. TRANSLATORS: the menu\n#: src/a.c:3 src/a.c:9\nmsgid \"Open\"\nmsgstr \"\"\n",
       std::string(kNewHeader) +
           "#: src/b.c:7\nmsgid \"Close\"\nmsgstr \"Schließen\"\n\n"
           "# keep it short\n#. TRANSLATORS: the menu\n#: src/a.c:3 src/a.c:9\n#, fuzzy, no-wrap\n"
           "msgid \"Open\"\nmsgstr \"Öffnen\"\n",
       {},
       {2, 0, 0, 0, 0}},
      {"a changed message takes the most similar one's translation, flagged fuzzy, and the "
       "old entry is not kept",
       std::string(kHeader) +
           "# checked by Anna\nmsgid \"Save the document to disk\"\nmsgstr \"Dokument auf "
           "Platte speichern\"\n\n"
           "msgid \"Print the page\"\nmsgstr \"Seite drucken\"\n",
       std::string(kTemplateHeader) +
           "#, c-format\nmsgid \"Save the document to the disk\"\nmsgstr \"\"\n\n"
           "msgid \"Print the page\"\nmsgstr \"\"\n",
       std::string(kNewHeader) +
           "# checked by Anna\n#, fuzzy, c-format\nmsgid \"Save the document to the disk\"\n"
           "msgstr \"Dokument auf Platte speichern\"\n\n"
           "msgid \"Print the page\"\nmsgstr \"Seite drucken\"\n",
       {},
       {1, 0, 1, 0, 0}},
      {"--previous keeps the old id of a fuzzy entry",
       std::string(kHeader) + "msgid \"%d file was found\"\nmsgid_plural \"%d files were found\"\n"
           "msgstr[0] \"%d Datei gefunden\"\nmsgstr[1] \"%d Dateien gefunden\"\n",
       std::string(kTemplateHeader) +
           "msgid \"%d file was found here\"\nmsgid_plural \"%d files were found here\"\n"
           "msgstr[0] \"\"\nmsgstr[1] \"\"\n",
       std::string(kNewHeader) +
           "#, fuzzy\n#| msgid \"%d file was found\"\n#| msgid_plural \"%d files were found\"\n"
           "msgid \"%d file was found here\"\nmsgid_plural \"%d files were found here\"\n"
           "msgstr[0] \"%d Datei gefunden\"\nmsgstr[1] \"%d Dateien gefunden\"\n",
       previous(),
       {0, 0, 1, 0, 0}},
      {"messages gone from the template are kept at the end as obsolete entries, translated "
       "or not, in the source's order; an entry already obsolete stays",
       std::string(kHeader) + "#~ msgid \"Older\"\n#~ msgstr \"\\303\\204lter\"\n\n"
           "# why\nmsgid \"Quit\"\nmsgstr \"Beenden\"\n\nmsgid \"Later\"\nmsgstr \"\"\n\n"
           "msgid \"Stay\"\nmsgstr \"Bleib\"\n",
       std::string(kTemplateHeader) + "msgid \"Stay\"\nmsgstr \"\"\n",
       std::string(kNewHeader) + "msgid \"Stay\"\nmsgstr \"Bleib\"\n\n"
           "#~ msgid \"Older\"\n#~ msgstr \"Älter\"\n\n"
           "# why\n#~ msgid \"Quit\"\n#~ msgstr \"Beenden\"\n\n#~ msgid \"Later\"\n#~ msgstr \"\"\n",
       no_fuzzy(),
       {1, 0, 0, 0, 2}},
      {"a message the template brings back revives its obsolete entry; an active entry wins "
       "over an obsolete one of the same key, which stays obsolete",
       std::string(kHeader) + "msgid \"Help\"\nmsgstr \"Hilfe\"\n\n"
           "# was here\n#, c-format\n#~ msgid \"Back %s\"\n#~ msgstr \"Zur\\303\\274ck %s\"\n\n"
           "#~ msgid \"Help\"\n#~ msgstr \"Alte Hilfe\"\n",
       std::string(kTemplateHeader) + "#, c-format\nmsgid \"Back %s\"\nmsgstr \"\"\n\n"
           "msgid \"Help\"\nmsgstr \"\"\n",
       std::string(kNewHeader) + "# was here\n#, c-format\nmsgid \"Back %s\"\nmsgstr \"Zurück %s\"\n\n"
           "msgid \"Help\"\nmsgstr \"Hilfe\"\n\n#~ msgid \"Help\"\n#~ msgstr \"Alte Hilfe\"\n",
       {},
       {2, 1, 0, 0, 0}},
      {"a message that gains a plural keeps its translation as form 0 and is fuzzy",
       std::string(kHeader) + "msgid \"%d item\"\nmsgstr \"%d Eintrag\"\n",
       std::string(kTemplateHeader) + "msgid \"%d item\"\nmsgid_plural \"%d items\"\n"
           "msgstr[0] \"\"\nmsgstr[1] \"\"\n",
       std::string(kNewHeader) + "#, fuzzy\n#| msgid \"%d item\"\nmsgid \"%d item\"\n"
           "msgid_plural \"%d items\"\nmsgstr[0] \"%d Eintrag\"\nmsgstr[1] \"\"\n",
       previous(),
       {0, 0, 1, 0, 0}},
      {"a message that loses its plural keeps form 0, fuzzy, and the whole old entry obsolete",
       std::string(kHeader) + "msgid \"%d item\"\nmsgid_plural \"%d items\"\n"
           "msgstr[0] \"%d Eintrag\"\nmsgstr[1] \"%d Eintr\\303\\244ge\"\n",
       std::string(kTemplateHeader) + "msgid \"%d item\"\nmsgstr \"\"\n",
       std::string(kNewHeader) + "#, fuzzy\nmsgid \"%d item\"\nmsgstr \"%d Eintrag\"\n\n"
           "#~ msgid \"%d item\"\n#~ msgid_plural \"%d items\"\n#~ msgstr[0] \"%d Eintrag\"\n"
           "#~ msgstr[1] \"%d Einträge\"\n",
       {},
       {0, 0, 1, 0, 0}},
      {"a changed plural id makes the entry fuzzy; an untranslated one is left as it is",
       std::string(kHeader) + "msgid \"one\"\nmsgid_plural \"many\"\nmsgstr[0] \"eins\"\n"
           "msgstr[1] \"viele\"\n\nmsgid \"row\"\nmsgid_plural \"rows\"\nmsgstr[0] \"\"\n"
           "msgstr[1] \"\"\n",
       std::string(kTemplateHeader) + "msgid \"one\"\nmsgid_plural \"lots\"\nmsgstr[0] \"\"\n"
           "msgstr[1] \"\"\n\nmsgid \"row\"\nmsgid_plural \"rows of them\"\nmsgstr[0] \"\"\n"
           "msgstr[1] \"\"\n",
       std::string(kNewHeader) + "#, fuzzy\n#| msgid \"one\"\n#| msgid_plural \"many\"\n"
           "msgid \"one\"\nmsgid_plural \"lots\"\nmsgstr[0] \"eins\"\nmsgstr[1] \"viele\"\n\n"
           "msgid \"row\"\nmsgid_plural \"rows of them\"\nmsgstr[0] \"\"\nmsgstr[1] \"\"\n",
       previous(),
       {1, 0, 1, 0, 0}},
      {"new plural entries get the header's number of forms; a revived plural entry too, "
       "fuzzy, its old entry kept when a form has no place",
       "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
       "\"Plural-Forms: nplurals=3; plural=n==1 ? 0 : n%10>=2 && n%10<=4 ? 1 : 2;\\n\"\n\n"
       "#~ msgid \"a dog\"\n#~ msgid_plural \"dogs\"\n#~ msgstr[0] \"pies\"\n#~ msgstr[1] \"psy\"\n"
       "#~ msgstr[2] \"ps\\303\\263w\"\n#~ msgstr[3] \"?\"\n",
       std::string(kTemplateHeader) + "msgid \"a cat\"\nmsgid_plural \"cats\"\nmsgstr[0] \"\"\n"
           "msgstr[1] \"\"\n\nmsgid \"a dog\"\nmsgid_plural \"dogs\"\nmsgstr[0] \"\"\n"
           "msgstr[1] \"\"\n",
       "msgid \"\"\nmsgstr \"\"\n\"POT-Creation-Date: 2024-06-01 12:00+0200\\n\"\n"
       "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
       "\"Plural-Forms: nplurals=3; plural=n==1 ? 0 : n%10>=2 && n%10<=4 ? 1 : 2;\\n\"\n\n"
       "msgid \"a cat\"\nmsgid_plural \"cats\"\nmsgstr[0] \"\"\nmsgstr[1] \"\"\nmsgstr[2] \"\"\n\n"
       "#, fuzzy\nmsgid \"a dog\"\nmsgid_plural \"dogs\"\nmsgstr[0] \"pies\"\nmsgstr[1] \"psy\"\n"
       "msgstr[2] \"psów\"\n\n"
       "#~ msgid \"a dog\"\n#~ msgid_plural \"dogs\"\n#~ msgstr[0] \"pies\"\n#~ msgstr[1] \"psy\"\n"
       "#~ msgstr[2] \"psów\"\n#~ msgstr[3] \"?\"\n",
       {},
       {0, 1, 1, 1, 0}},
      {"contexts: a key is its context and id; a fuzzy match stays within its context, and "
       "no context is not the empty one",
       std::string(kHeader) + "msgctxt \"menu\"\nmsgid \"Open the file\"\nmsgstr \"Datei "
           "\\303\\266ffnen\"\n\nmsgctxt \"\"\nmsgid \"Open the files\"\nmsgstr \"Dateien "
           "\\303\\266ffnen\"\n\nmsgid \"Open the file\"\nmsgstr \"\\303\\226ffne die Datei\"\n",
       std::string(kTemplateHeader) + "msgid \"Open the file\"\nmsgstr \"\"\n\n"
           "msgctxt \"menu\"\nmsgid \"Open the files\"\nmsgstr \"\"\n\n"
           "msgctxt \"button\"\nmsgid \"Open the file\"\nmsgstr \"\"\n\n"
           "msgctxt \"\"\nmsgid \"Open the file\"\nmsgstr \"\"\n",
       std::string(kNewHeader) + "msgid \"Open the file\"\nmsgstr \"Öffne die Datei\"\n\n"
           "#, fuzzy\nmsgctxt \"menu\"\nmsgid \"Open the files\"\nmsgstr \"Datei öffnen\"\n\n"
           "msgctxt \"button\"\nmsgid \"Open the file\"\nmsgstr \"\"\n\n"
           "#, fuzzy\nmsgctxt \"\"\nmsgid \"Open the file\"\nmsgstr \"Dateien öffnen\"\n",
       {},
       {1, 0, 2, 1, 0}},
      {"--no-fuzzy-matching: a changed message is new, its old entry obsolete",
       std::string(kHeader) + "msgid \"Save the document to disk\"\nmsgstr \"Dokument "
           "speichern\"\n",
       std::string(kTemplateHeader) + "msgid \"Save the document to the disk\"\nmsgstr \"\"\n",
       std::string(kNewHeader) + "msgid \"Save the document to the disk\"\nmsgstr \"\"\n\n"
           "#~ msgid \"Save the document to disk\"\n#~ msgstr \"Dokument speichern\"\n",
       no_fuzzy(),
       {0, 0, 0, 1, 1}},
      {"below the threshold nothing is taken: Fill is not File, Files is",
       std::string(kHeader) + "msgid \"Fill\"\nmsgstr \"F\\303\\274llen\"\n\n"
           "msgid \"File\"\nmsgstr \"Datei\"\n",
       std::string(kTemplateHeader) + "msgid \"File\"\nmsgstr \"\"\n\nmsgid \"Files\"\nmsgstr \"\"\n\n"
           "msgid \"Filter\"\nmsgstr \"\"\n",
       std::string(kNewHeader) + "msgid \"File\"\nmsgstr \"Datei\"\n\n"
           "#, fuzzy\nmsgid \"Files\"\nmsgstr \"Datei\"\n\nmsgid \"Filter\"\nmsgstr \"\"\n\n"
           "#~ msgid \"Fill\"\n#~ msgstr \"Füllen\"\n",
       {},
       {1, 0, 1, 1, 1}},
      {"an obsolete entry gives its translation to a similar message and is not kept; an "
       "untranslated entry gives nothing",
       std::string(kHeader) + "msgid \"Rename the folder\"\nmsgstr \"\"\n\n"
           "#~ msgid \"Delete the selected files\"\n#~ msgstr \"Ausgew\\303\\244hlte Dateien "
           "l\\303\\266schen\"\n",
       std::string(kTemplateHeader) + "msgid \"Delete the selected file\"\nmsgstr \"\"\n\n"
           "msgid \"Rename the folders\"\nmsgstr \"\"\n",
       std::string(kNewHeader) + "#, fuzzy\nmsgid \"Delete the selected file\"\n"
           "msgstr \"Ausgewählte Dateien löschen\"\n\n"
           "msgid \"Rename the folders\"\nmsgstr \"\"\n\n"
           "#~ msgid \"Rename the folder\"\n#~ msgstr \"\"\n",
       {},
       {0, 0, 1, 1, 1}},
      {"flags: the template's word holds where the two disagree, its other flags are added, "
       "the translator's stay",
       std::string(kHeader) + "#, no-c-format, no-wrap\nmsgid \"100% sure\"\nmsgstr \"100% "
           "sicher\"\n\n#, range: 0..10\nmsgid \"Level\"\nmsgstr \"Stufe\"\n",
       std::string(kTemplateHeader) + "#, c-format\nmsgid \"100% sure\"\nmsgstr \"\"\n\n"
           "#, fuzzy, c-format\nmsgid \"Level\"\nmsgstr \"\"\n",
       std::string(kNewHeader) + "#, no-wrap, c-format\nmsgid \"100% sure\"\nmsgstr \"100% "
           "sicher\"\n\n#, range: 0..10, c-format\nmsgid \"Level\"\nmsgstr \"Stufe\"\n",
       {},
       {2, 0, 0, 0, 0}},
      {"a template that says both c-format and no-c-format confirms the old one; the word "
       "fuzzy inside a flag with a value still is the fuzzy flag, the template's not taken",
       std::string(kHeader) + "#, no-c-format\nmsgid \"a\"\nmsgstr \"b\"\n",
       std::string(kTemplateHeader) + "#, no-c-format, c-format, note: x fuzzy\nmsgid \"a\"\n"
           "msgstr \"\"\n",
       std::string(kNewHeader) + "#, no-c-format, c-format, note:, x\nmsgid \"a\"\nmsgstr \"b\"\n",
       {},
       {1, 0, 0, 0, 0}},
      {"previous strings stay while the entry is fuzzy and go once it is not",
       std::string(kHeader) + "#, fuzzy\n#| msgid \"Colour\"\nmsgid \"Color\"\nmsgstr \"Farbe\"\n\n"
           "#| msgid \"Size\"\nmsgid \"Sizes\"\nmsgstr \"Gr\\303\\266\\303\\237en\"\n",
       std::string(kTemplateHeader) + "msgid \"Color\"\nmsgstr \"\"\n\nmsgid \"Sizes\"\nmsgstr \"\"\n",
       std::string(kNewHeader) + "#, fuzzy\n#| msgid \"Colour\"\nmsgid \"Color\"\nmsgstr \"Farbe\"\n\n"
           "msgid \"Sizes\"\nmsgstr \"Größen\"\n",
       previous(),
       {2, 0, 0, 0, 0}},
      {"a comment block before every entry stays first, one between entries goes to the end",
       "# Top of the file.\n\n" + std::string(kHeader) + "msgid \"a\"\nmsgstr \"b\"\n\n"
           "# loose remark\n\nmsgid \"c\"\nmsgstr \"d\"\n",
       std::string(kTemplateHeader) + "msgid \"c\"\nmsgstr \"\"\n\nmsgid \"a\"\nmsgstr \"\"\n",
       "# Top of the file.\n\n" + std::string(kNewHeader) + "msgid \"c\"\nmsgstr \"d\"\n\n"
           "msgid \"a\"\nmsgstr \"b\"\n\n# loose remark\n",
       {},
       {2, 0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    // Failures raised inside merge() carry the case's name too, since the trace is in force until
    // the end of the loop body.
    SCOPED_TRACE(c.name);
    const Merged m = merge(c.source, c.templ, c.options);
    EXPECT_EQ(m.text, c.want);
    EXPECT_EQ(m.problem, "");
    EXPECT_EQ(m.counts.kept, c.counts.kept);
    EXPECT_EQ(m.counts.revived, c.counts.revived);
    EXPECT_EQ(m.counts.fuzzy, c.counts.fuzzy);
    EXPECT_EQ(m.counts.added, c.counts.added);
    // Counts entries that newly become obsolete because no message uses them. Entries that were
    // obsolete before are left out: with "Older", "Quit" and "Later" at the end, the count is 2.
    // The obsolete copy kept when a message loses its plural is not counted either, as its message
    // lives on as the fuzzy one.
    EXPECT_EQ(m.counts.obsoleted, c.counts.obsoleted);
  }
}

// The header changes in its POT-Creation-Date only, and only to a date
// that leaves what the compiler reads of the header as it was.
TEST(MergeTest, HeaderTakesOnlyTheTemplatesDate) {
  // The same entry follows the header in source, template and wanted text, so it is matched
  // exactly and a difference can come only from the header.
  const std::string body = "msgid \"a\"\nmsgstr \"b\"\n";
  // Builds the entry with the empty id. The lines passed in are already quoted, with \n as two
  // characters inside the quotes, and each ends in a real newline; the last newline added here
  // makes the blank line before the body.
  const auto header = [](const std::string &lines) {
    return "msgid \"\"\nmsgstr \"\"\n" + lines + "\n";
  };
  const std::string type = "\"Content-Type: text/plain; charset=UTF-8\\n\"\n";
  const std::string revision = "\"PO-Revision-Date: 2024-02-01\\n\"\n";
  // The two refused dates show why a date is not copied blindly. The number of forms and the
  // charset are searched for in the whole header, first hit first. A date holding "nplurals=3;
  // plural=n%3;" would turn a header with the default 2 forms into one with 3, and
  // "charset=KOI8-R" on the date's line would be met before the real charset on the line below.
  const struct {
    const char *name;
    std::string source_header, template_header, want_header;
  } cases[] = {
      {"no date in the source: one is added before PO-Revision-Date",
       header("\"Project-Id-Version: x\\n\"\n" + revision + type),
       header("\"POT-Creation-Date: 2024-06-01\\n\"\n"),
       header("\"Project-Id-Version: x\\n\"\n\"POT-Creation-Date: 2024-06-01\\n\"\n" + revision +
              type)},
      {"no date and no PO-Revision-Date: the date comes first", header(type),
       header("\"POT-Creation-Date: 2024-06-01\\n\"\n"),
       header("\"POT-Creation-Date: 2024-06-01\\n\"\n" + type)},
      {"no date in the template: the header stays",
       header("\"POT-Creation-Date: 2024-01-01\\n\"\n" + type), header("\"X: y\\n\"\n"),
       header("\"POT-Creation-Date: 2024-01-01\\n\"\n" + type)},
      {"no header in the template: the header stays",
       header("\"POT-Creation-Date: 2024-01-01\\n\"\n" + type), "",
       header("\"POT-Creation-Date: 2024-01-01\\n\"\n" + type)},
      {"a date that would add a plural rule is not taken",
       header("\"POT-Creation-Date: 2024-01-01\\n\"\n" + type),
       header("\"POT-Creation-Date: nplurals=3; plural=n%3;\\n\"\n"),
       header("\"POT-Creation-Date: 2024-01-01\\n\"\n" + type)},
      {"nor one that would name another charset first",
       header("\"POT-Creation-Date: 2024-01-01\\n\"\n" + type),
       header("\"POT-Creation-Date: charset=KOI8-R\\n\"\n"),
       header("\"POT-Creation-Date: 2024-01-01\\n\"\n" + type)},
      {"the date's line is matched at a line start only",
       header("\"X-Note: POT-Creation-Date: old\\n\"\n\"POT-Creation-Date: 2024-01-01\\n\"\n" +
              type),
       header("\"POT-Creation-Date: 2025-12-31 23:59+0100\\n\"\n"),
       header("\"X-Note: POT-Creation-Date: old\\n\"\n\"POT-Creation-Date: 2025-12-31 "
              "23:59+0100\\n\"\n" + type)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The second merge inside matters most where a date line was added: it must find that line and
    // leave it alone, not add another.
    const Merged m = merge(c.source_header + body, c.template_header + body);
    EXPECT_EQ(m.text, c.want_header + body);
    EXPECT_EQ(m.problem, "");
  }
  // A source without a header gets none.
  const Merged bare = merge(body, header("\"POT-Creation-Date: 2024-06-01\\n\"\n") + body);
  // The template's header, with a date ready to be taken, leaves no trace: the result is the body
  // alone.
  EXPECT_EQ(bare.text, body);
  EXPECT_EQ(bare.problem, "");
}

// A count is taken only when it is a number of at least 1 and a plural= rule is there too;
// otherwise the answer is 2. Blanks and tabs after the equals sign are skipped, so "nplurals= \t1"
// gives 1. The search is not tied to the Plural-Forms field, which is why "X: nplurals=6" on an
// earlier line wins over the 2 in the real one.
TEST(MergeTest, DeclaredFormsAreReadAsTheLibraryReadsThem) {
  const struct {
    // The header's text as decoded, with real newlines and no quotes, unlike the file text the
    // merge tests use.
    const char *header;
    uint32_t forms;
  } cases[] = {
      {"Plural-Forms: nplurals=3; plural=n%3;\n", 3},
      {"Plural-Forms: nplurals= \t1; plural=0;\n", 1},
      {"Plural-Forms: nplurals=0; plural=0;\n", 2},
      {"Plural-Forms: nplurals=x; plural=0;\n", 2},
      {"Plural-Forms: nplurals=3;\n", 2},  // no rule: the library's default
      {"Content-Type: text/plain\n", 2},
      {"", 2},
      {"X: nplurals=6\nPlural-Forms: nplurals=2; plural=n != 1;\n", 6},  // the first one
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(tolk::authoring::declared_forms(c.header), c.forms);
  }
}

TEST(SimilarityTest, MeasureFollowsTheSizeOfTheEdit) {
  using tolk::authoring::similarity;
  // Two empty strings have no parts to compare, so this fixes the answer for a ratio that would
  // otherwise be nothing over nothing.
  EXPECT_EQ(similarity("", ""), 1.0);
  EXPECT_EQ(similarity("Open", ""), 0.0);
  // A score of 1.0 therefore does not prove that two strings are equal.
  EXPECT_EQ(similarity("Open", "open"), 1.0);  // ASCII case does not count
  EXPECT_EQ(similarity("abc", "xyz"), 0.0);
  // The number fits twice the shared trigrams over all trigrams, in lower case with one blank at
  // each end. " fi", "fil", "ile", "le " make 4 for File, and " fi", "fil", "ile", "les", "es "
  // make 5 for Files; 3 are shared, so 2*3 / (4+5) = 6/9. The merge test that matches Files to
  // File needs a threshold no higher than this.
  EXPECT_NEAR(similarity("File", "Files"), 6.0 / 9.0, 1e-9);
  // By the same count, " fi" and "fil" are shared out of 4 and 4, which gives 2*2 / 8 = 0.5.
  EXPECT_NEAR(similarity("Fill", "File"), 0.5, 1e-9);
  // Compared exactly and not within a tolerance: swapping the arguments must not change even the
  // last bit.
  EXPECT_EQ(similarity("a b", "b a"), similarity("b a", "a b"));
  // A word changed in a sentence: high; the same words around another
  // subject: low.
  EXPECT_GT(similarity("Save the current document to the disk",
                       "Save the current drawing to the disk"),
            0.75);
  EXPECT_LT(similarity("Save the current document to the disk",
                       "The disk is full, remove some files"),
            0.4);
}

// One sentence a number, from a small vocabulary, so that most trigrams
// are common and the rare ones decide.
std::string sentence(uint32_t n) {
  // The table has 20 words, and the index below is taken modulo 20; the two must be changed
  // together.
  static const char *const kWords[] = {"the", "file", "open", "save", "window", "could",
                                       "not", "be", "found", "in", "folder", "user", "name",
                                       "new", "old", "print", "page", "error", "value", "list"};
  std::string s;
  // The step comes after the word is picked, so the first word depends on n itself and n has moved
  // six times when the loop ends. Overflow of the unsigned product wraps, which keeps the sequence
  // the same on every platform and the texts repeatable.
  for (uint32_t k = 0; k < 6; ++k, n = n * 2654435761u + 1) {
    if (k) s += ' ';
    // The upper half of n is used because the low bits of such a generator repeat quickly. For n
    // below 65536 the upper half is 0, so the first word is "the". sentence(0) begins "the the
    // save": n goes 0, 1, 2654435762, and 2654435762 >> 16 is 40503, which leaves 3 modulo 20.
    s += kWords[(n >> 16) % 20];
  }
  // The number, 0 to 999, comes from n after its last step and helps to tell apart sentences whose
  // words are the same.
  return s + " " + std::to_string(n % 1000);
}

// Many strings alike but for a word or a number: every one changed by a
// word is found back, within its group only; a text like none is matched
// to nothing.
TEST(SimilarityTest, IndexFindsTheChangedStringAmongMany) {
  constexpr uint32_t kCount = 20000;
  std::vector<std::string> texts;
  for (uint32_t i = 0; i < kCount; ++i) texts.push_back(sentence(i));
  tolk::authoring::SimilarityIndex index;
  // Strings are added in the order of texts, so an item number in a match is also an index into
  // texts. The checks below rely on that, both to look up the matched string and to work out its
  // group as item % 3.
  for (uint32_t i = 0; i < kCount; ++i) index.add(i % 3, texts[i]);
  // Comes after the last add and before the first search.
  index.build();
  // A step of 7 tries 2858 of the strings, and since 7 is not a multiple of 3 the lookups go round
  // all three groups.
  for (uint32_t i = 0; i < kCount; i += 7) {
    std::string changed = texts[i];
    // Replaces everything before the first blank. With the numbers used here that word is "the",
    // so "the the save ..." becomes "renamed the save ...". A sentence has six words and a number,
    // so find always meets a blank.
    changed.replace(0, changed.find(' '), "renamed");
    SCOPED_TRACE(texts[i] + " -> " + changed);
    const auto m = index.best(i % 3, changed, tolk::authoring::kFuzzyThreshold);
    // Fatal, because an item of -1 means no match and would be used as an index into texts further
    // down.
    ASSERT_GE(m.item, 0);
    // The unchanged string is in the searched group, so the best score cannot be lower than its
    // own. Equality, and not just a lower bound, also catches a better match that this data is not
    // expected to hold.
    EXPECT_NEAR(m.score, tolk::authoring::similarity(texts[i], changed), 1e-9);
    // Another string may be as similar (the same words, another order);
    // none may be more.
    EXPECT_EQ(m.score >= tolk::authoring::similarity(texts[m.item], changed) - 1e-9, true);
    EXPECT_EQ(m.item % 3, i % 3);
  }
  // None of the words contains z, q or x, so this text shares no trigram with the strings in the
  // index.
  EXPECT_EQ(index.best(0, "zzzz qqqq xxxx", 0.6).item, -1);
  // texts[0] itself is in group 0 and would match perfectly there; asking in group 7 must not fall
  // back to another group.
  EXPECT_EQ(index.best(7, texts[0], 0.6).item, -1);  // a group without strings
}

}  // namespace
}  // namespace tolk_test
