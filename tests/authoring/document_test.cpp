// A source read whole into a document and written back: every kind of line
// lands in the right place (comments by kind, flags, previous strings,
// obsolete entries, comment blocks), a source in the usual form comes back
// byte for byte, and the writer's line breaking is linear in the length.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "authoring/document.h"
#include "authoring/source.h"
#include "authoring/source_writer.h"
#include "common/alloc.h"
#include "support/fixture.h"

namespace tolk_test {
namespace {

using tolk::authoring::Comment;
using tolk::authoring::Diagnostic;
using tolk::authoring::Document;
using tolk::authoring::Entry;
using tolk::authoring::Text;

struct Read {
  bool ok = false;
  std::vector<Diagnostic> diagnostics;
};

Read read(const std::string &source, Document *doc) {
  Read r;
  r.ok = tolk::authoring::read_document(source.data(), source.size(), doc, &r.diagnostics);
  return r;
}

std::string written(const Document &doc) {
  Text out;
  tolk::authoring::write_document(&out, doc);
  return std::string(out.data(), out.size());
}

constexpr const char kFull[] =
    "# German translation of app.\n"
    "# A translator, 2026.\n"
    "#\n"
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
    "\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n"
    "\n"
    "# keep it short\n"
    "#. TRANSLATORS: the title\n"
    "#: src/main.c:10 src/main.c:20\n"
    "#, fuzzy, c-format\n"
    "#| msgid \"Hello %s\"\n"
    "msgid \"Hello, %s\"\n"
    "msgstr \"Hallo, %s\"\n"
    "\n"
    "msgctxt \"menu\"\n"
    "msgid \"Open\"\n"
    "msgstr \"\xc3\x96" "ffnen\"\n"
    "\n"
    "#, c-format\n"
    "msgid \"%u file\"\n"
    "msgid_plural \"%u files\"\n"
    "msgstr[0] \"%u Datei\"\n"
    "msgstr[1] \"%u Dateien\"\n"
    "\n"
    "# a block of notes that no entry follows\n"
    "\n"
    "#~ msgid \"Gone\"\n"
    "#~ msgstr \"Weg\"\n"
    "\n"
    "#, fuzzy\n"
    "#~| msgid \"Older\"\n"
    "#~ msgctxt \"x\"\n"
    "#~ msgid \"Old\"\n"
    "#~ msgid_plural \"Olds\"\n"
    "#~ msgstr[0] \"Alt\"\n"
    "#~ msgstr[1] \"Alte\"\n";

TEST(DocumentTest, EveryKindOfLineLandsInItsPlace) {
  Document doc;
  const std::string source = kFull;
  const Read r = read(source, &doc);
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.diagnostics.empty());
  ASSERT_EQ(doc.entries.size(), 7u);

  const Entry &header = doc.entries[0];
  EXPECT_TRUE(header.is_header());
  EXPECT_EQ(doc.header(), &header);
  EXPECT_EQ(header.pos.line, 1u);  // its comments count
  EXPECT_EQ(header.id_pos.line, 4u);
  ASSERT_EQ(doc.comments_of(header).size(), 3u);
  EXPECT_EQ(doc.comments_of(header)[2].text, "");

  const Entry &hello = doc.entries[1];
  const auto comments = doc.comments_of(hello);
  ASSERT_EQ(comments.size(), 4u);
  EXPECT_EQ(comments[0].kind, Comment::kTranslator);
  EXPECT_EQ(comments[0].text, " keep it short");
  EXPECT_EQ(comments[1].kind, Comment::kExtracted);
  EXPECT_EQ(comments[2].kind, Comment::kReference);
  EXPECT_EQ(comments[2].text, " src/main.c:10 src/main.c:20");
  EXPECT_EQ(comments[3].kind, Comment::kFlags);
  EXPECT_TRUE(doc.fuzzy(hello));
  EXPECT_TRUE(doc.has_flag(hello, "c-format"));
  EXPECT_FALSE(doc.has_flag(doc.entries[3], "fuzzy"));
  EXPECT_TRUE(hello.has_previous_id);
  EXPECT_EQ(hello.previous_id, "Hello %s");
  EXPECT_EQ(hello.id, "Hello, %s");
  EXPECT_EQ(hello.pos.line, 9u);

  const Entry &open = doc.entries[2];
  EXPECT_TRUE(open.has_context);
  EXPECT_EQ(open.context, "menu");
  ASSERT_EQ(doc.forms_of(open).size(), 1u);
  EXPECT_EQ(doc.forms_of(open)[0], "\xc3\x96" "ffnen");

  const Entry &files = doc.entries[3];
  EXPECT_TRUE(files.has_plural);
  EXPECT_EQ(files.plural, "%u files");
  ASSERT_EQ(doc.forms_of(files).size(), 2u);
  EXPECT_EQ(doc.forms_of(files)[1], "%u Dateien");
  EXPECT_EQ(doc.form_positions(files)[1].line, 25u);

  const Entry &notes = doc.entries[4];
  EXPECT_FALSE(notes.has_id);
  ASSERT_EQ(doc.comments_of(notes).size(), 1u);

  const Entry &gone = doc.entries[5];
  EXPECT_TRUE(gone.obsolete);
  EXPECT_EQ(gone.id, "Gone");
  EXPECT_EQ(doc.forms_of(gone)[0], "Weg");
  EXPECT_FALSE(gone.is_header());
}

TEST(DocumentTest, ObsoleteEntriesKeepTheirOwnCommentsAndPreviousStrings) {
  Document doc;
  const std::string source = kFull;
  ASSERT_TRUE(read(source, &doc).ok);
  // The last entry, read back from what the writer made of it: obsolete,
  // plural, with a context, a previous id and its flags.
  Document again;
  const std::string round = written(doc);
  ASSERT_TRUE(read(round, &again).ok);
  const Entry &old = again.entries.back();
  EXPECT_TRUE(old.obsolete);
  EXPECT_TRUE(old.has_context);
  EXPECT_EQ(old.context, "x");
  EXPECT_EQ(old.previous_id, "Older");
  EXPECT_TRUE(again.fuzzy(old));
  ASSERT_EQ(again.forms_of(old).size(), 2u);
  EXPECT_EQ(again.forms_of(old)[1], "Alte");
}

TEST(DocumentTest, UsualSourcesComeBackByteForByte) {
  const std::vector<std::string> sources = {
      "msgid \"a\"\nmsgstr \"b\"\n",
      "msgid \"\"\nmsgstr \"\"\n\"Language: de\\n\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n",
      // A long string broken after its spaces, and one with line feeds.
      "msgid \"\"\n"
      "\"Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod \"\n"
      "\"tempor incididunt ut labore\"\n"
      "msgstr \"\"\n"
      "\"one\\n\"\n"
      "\"two\\n\"\n"
      "\"three\"\n",
      "#, c-format\nmsgctxt \"c\"\nmsgid \"\\t%d\\\\\"\nmsgstr \"\\001\\177\\\"\"\n",
      "#~ msgid \"a\"\n#~ msgstr \"\"\n#~ \"long obsolete text that goes on and on and on past the width of one \"\n"
      "#~ \"line\"\n",
  };
  // The obsolete one is not in the writer's own form (its msgstr is
  // broken though it would fit): only the first four are exact.
  for (size_t i = 0; i < sources.size(); ++i) {
    SCOPED_TRACE(sources[i]);
    Document doc;
    ASSERT_TRUE(read(sources[i], &doc).ok);
    const std::string out = written(doc);
    Document again;
    ASSERT_TRUE(read(out, &again).ok);
    EXPECT_EQ(written(again), out);
    if (i < 4) {
      EXPECT_EQ(out, sources[i]);
    }
  }
  Document full;
  const std::string source = kFull;
  ASSERT_TRUE(read(source, &full).ok);
  EXPECT_EQ(written(full), source);
}

TEST(DocumentTest, ErrorsOfFormAndDuplicatesAreReportedWithTheirPlace) {
  struct Case {
    const char *source;
    uint32_t line, column;
    const char *text;
  };
  const Case cases[] = {
      {"msgid \"a\"\nmsgstr \"b\"\n\nmsgid \"a\"\nmsgstr \"c\"\n", 4, 1, "duplicate message definition"},
      {"#| msgfoo \"a\"\nmsgid \"a\"\nmsgstr \"b\"\n", 1, 4, "expected msgctxt, msgid or msgid_plural"},
      {"#| \"a\"\nmsgid \"a\"\nmsgstr \"b\"\n", 1, 4, "string without a keyword"},
      {"#~ msgid \"a\"\n#~ msgstr \"b\n", 2, 11, "unterminated string"},
      {"msgid \"a\"\n", 1, 1, "msgid without a msgstr"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.source);
    Document doc;
    const Read r = read(c.source, &doc);
    EXPECT_FALSE(r.ok);
    const Diagnostic *error = nullptr;
    for (const Diagnostic &d : r.diagnostics)
      if (d.kind == Diagnostic::kError && error == nullptr) error = &d;
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->line, c.line);
    EXPECT_EQ(error->column, c.column);
    EXPECT_NE(error->text.find(c.text), std::string::npos) << error->text;
  }
  // An obsolete entry may repeat an active one: translators' files do.
  Document doc;
  EXPECT_TRUE(read("msgid \"a\"\nmsgstr \"b\"\n\n#~ msgid \"a\"\n#~ msgstr \"c\"\n", &doc).ok);
}

TEST(DocumentTest, KeptTextOutlivesItsSource) {
  Document doc;
  std::string_view kept;
  {
    std::string text(100000, 'x');
    kept = doc.keep(text);
    doc.keep("small");
  }
  EXPECT_EQ(kept.size(), 100000u);
  EXPECT_EQ(kept.find_first_not_of('x'), std::string_view::npos);
}

TEST(DocumentTest, ExhaustedMemoryThrowsAndLeaksNothing) {
  const std::string source = kFull;
  const int64_t before = tolk::fault::live_blocks();
  for (uint64_t n = 1;; ++n) {
    tolk::fault::fail_at(n, false);
    bool threw = false;
    try {
      Document doc;
      std::vector<Diagnostic> diagnostics;
      tolk::authoring::read_document(source.data(), source.size(), &doc, &diagnostics);
      Text out;
      tolk::authoring::write_document(&out, doc);
    } catch (const std::bad_alloc &) {
      threw = true;
    }
    const bool fired = tolk::fault::fired();
    tolk::fault::reset();
    EXPECT_EQ(tolk::fault::live_blocks(), before) << "allocation " << n;
    EXPECT_EQ(threw, fired) << "allocation " << n;
    if (!fired) break;
    ASSERT_LT(n, 10000u);
  }
}

// The encodings the readers share: a UTF-8 mark is skipped with a
// warning (the document is as without it), a wide source is one error and
// an empty document.
TEST(DocumentTest, AByteOrderMarkIsSkippedAndAWideSourceRefused) {
  // The documents' comments are views of these.
  const std::string source = kFull, with_mark = "\xef\xbb\xbf" + source;
  Document plain, marked;
  ASSERT_TRUE(read(source, &plain).ok);
  const Read r = read(with_mark, &marked);
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.diagnostics.size(), 1u);
  EXPECT_EQ(r.diagnostics[0].kind, Diagnostic::kWarning);
  EXPECT_EQ(r.diagnostics[0].line, 1u);
  EXPECT_EQ(written(marked), written(plain));
  ASSERT_EQ(marked.entries.size(), plain.entries.size());
  EXPECT_EQ(marked.entries[1].id_pos.column, plain.entries[1].id_pos.column);

  Document wide;
  const Read refused = read(std::string("\xff\xfem\0s\0g\0", 8), &wide);
  EXPECT_FALSE(refused.ok);
  ASSERT_EQ(refused.diagnostics.size(), 1u);
  EXPECT_NE(refused.diagnostics[0].text.find("UTF-16LE"), std::string::npos);
  EXPECT_TRUE(wide.entries.empty());
}

// A string of many megabytes without a line feed: the line breaking looks
// for the next line feed once, not once per written line.
TEST(DocumentTest, LongStringsAreWrittenInLinearTime) {
  const std::string value(8 << 20, 'y');
  Text out, scratch;
  tolk::authoring::write_string(&out, &scratch, "", "msgid", value);
  EXPECT_GT(out.size(), value.size());
  EXPECT_EQ(out.substr(0, 11), "msgid \"\"\n\"y");
}

// Translator's comments that begin with another line's mark, as read from
// "#~ #~ ..." inside an obsolete entry or made by a program, are written so
// that they read back as comments, and the entries around them stay whole;
// so is a comment that holds a NUL byte, even on the first line.
TEST(DocumentTest, TranslatorCommentsNeverReadBackAsOtherLines) {
  Document doc;
  using namespace std::string_view_literals;
  // A NUL byte in a comment of the first line would make the file read as
  // a wide encoding: it is left out.
  doc.add_comment(Comment::kExtracted, " f\0g"sv);
  for (std::string_view text :
       {"~ msgid \"a\""sv, "~| msgid \"b\""sv, "| msgid \"c\""sv, ". d"sv, ": e"sv, ", fuzzy"sv})
    doc.add_comment(Comment::kTranslator, text);
  doc.add_form("y");
  Entry e;
  e.has_id = true;
  e.obsolete = true;
  e.id = "z";
  doc.add_entry(e);
  const std::string text = written(doc);
  Document back;
  ASSERT_TRUE(read(text, &back).ok) << text;
  ASSERT_EQ(back.entries.size(), 1u) << text;
  EXPECT_EQ(back.entries[0].id, "z");
  EXPECT_FALSE(back.fuzzy(back.entries[0]));
  ASSERT_EQ(back.comments.size(), 7u) << text;
  EXPECT_EQ(back.comments[0].text, " fg");
  for (size_t i = 1; i < 7; ++i) EXPECT_EQ(back.comments[i].kind, Comment::kTranslator);
  EXPECT_EQ(written(back), text);
}

}  // namespace
}  // namespace tolk_test
