// The message extractor over small sources, one tricky token or rule a
// case: what it extracts (context, message, plural, the lines of its
// places, its flags and comments) and what it reports, at which line and
// column.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "authoring/document.h"
#include "authoring/extract.h"
#include "authoring/source.h"
#include "authoring/source_writer.h"

namespace {

using tolk::authoring::Comment;
using tolk::authoring::Document;
using tolk::authoring::Extractor;

// One entry as a line: [CONTEXT|]ID[/PLURAL] @REFS {FLAGS} #COMMENTS.
std::string shown(const Document &doc, const tolk::authoring::Entry &e) {
  // (Appends only: the compiler's string checks misjudge "x" + string at -O3.)
  std::string s;
  // has_context decides this, not the context's text, so a context that is present but empty still
  // prints its bar: pgettext("", "a") shows as "|a" and _("a") as "a", which keeps the two apart
  // in the expected lists.
  if (e.has_context) s.append(e.context).append("|");
  s.append(e.id);
  if (e.has_plural) s.append("/").append(e.plural);
  // An entry may carry several comments of one kind, such as places broken over lines. Each kind
  // is collected into one string first, so the shown form does not depend on how the comments were
  // split.
  std::string refs, flags, comments;
  for (const Comment &c : doc.comments_of(e)) {
    if (c.kind == Comment::kReference) refs.append(c.text);
    if (c.kind == Comment::kFlags) flags.append(c.text);
    // The first byte of a comment's text is a separator and is dropped. The empty test is needed
    // because a position past the end of the text would throw. An empty comment line shows as a
    // bare "#", so "one", an empty line and "two" give "#one##two".
    if (c.kind == Comment::kExtracted) comments.append("#").append(c.text.substr(c.text.empty() ? 0 : 1));
  }
  // Here too only the first separator goes and those between places stay, giving "f.c:1 f.c:3".
  // The "@" is written even without places, so a template made without locations shows "b @".
  s.append(" @").append(refs, refs.empty() ? 0 : 1);
  if (!flags.empty()) s.append(" {").append(flags, 1).append("}");
  if (!comments.empty()) s.append(" ").append(comments);
  return s;
}

// Plain strings on both sides let two walks, or a walk and its expectation, be compared with ==,
// and let gtest print them readably on a mismatch.
struct Result {
  std::vector<std::string> entries;      // shown(), header left out
  std::vector<std::string> diagnostics;  // "LINE:COLUMN: KIND: TEXT"
};

// Extracts SOURCE as file "f.c" (and MORE as "g.c" when given) with the
// default keywords and what SETUP adds.
Result extract_walking(bool full_walk, const std::string &source,
                       const std::function<void(Extractor &)> &setup, const std::string &more,
                       bool sort_by_file, bool locations) {
  // Everything that shapes the extraction is set before the first extract() call. SETUP runs after
  // the default keywords, so what it adds comes on top of them.
  Extractor x;
  x.set_full_walk(full_walk);
  x.add_default_keywords();
  if (setup) setup(x);
  x.extract("f.c", source.data(), source.size());
  // An empty MORE stands for no second file, so this helper cannot express an empty "g.c".
  if (!more.empty()) x.extract("g.c", more.data(), more.size());
  Result r;
  // Indexed by the diagnostic's kind, so the order here must match the order of the kind's
  // enumerators.
  static constexpr const char *kKinds[] = {"error", "warning", "note"};
  // The diagnostics are read before write_template() runs, so everything a case expects, the clash
  // of two plurals included, must have been reported by then.
  for (const auto &d : x.diagnostics())
    r.diagnostics.push_back(std::string(x.file_name(d.file)) + ":" + std::to_string(d.line) + ":" +
                            std::to_string(d.column) + ": " + kKinds[d.kind] + ": " + d.text);
  Document doc;
  // The date is a fixed string, so no run depends on the clock. The header it goes into is left
  // out of the result below.
  x.write_template({"", "", "", "2024-01-01 00:00+0000"}, sort_by_file, locations, &doc);
  for (const auto &e : doc.entries)
    if (!e.is_header()) r.entries.push_back(shown(doc, e));
  return r;
}

// The same with the faster walk outside calls and with every token lexed,
// which must agree.
Result extract(const std::string &source, const std::function<void(Extractor &)> &setup = {},
               const std::string &more = "", bool sort_by_file = false, bool locations = true) {
  // Both walks get the same input and options in fresh extractors, so a difference can only come
  // from the walk itself. The checks below are EXPECTs because gtest's ASSERTs cannot be used in a
  // function that returns a value. The caller then compares the fast result with its expectation.
  const Result fast = extract_walking(false, source, setup, more, sort_by_file, locations);
  const Result full = extract_walking(true, source, setup, more, sort_by_file, locations);
  EXPECT_EQ(fast.entries, full.entries) << source;
  EXPECT_EQ(fast.diagnostics, full.diagnostics) << source;
  return fast;
}

// One row of a table: the name goes into the failure trace and the source is extracted as "f.c".
// Entries are compared whole and in order.
struct Case {
  const char *name;
  std::string source;
  std::vector<std::string> entries;
  std::vector<std::string> diagnostics;  // each a prefix of the diagnostic at its index
};

// The size check is an ASSERT because the loop indexes both lists. It leaves only this function,
// so the caller's remaining cases still run. Diagnostics are compared by prefix: "f.c:1:3:
// warning: a wide" accepts whatever follows, while position and kind must match exactly.
void check(const Case &c, const Result &r) {
  SCOPED_TRACE(c.name);
  EXPECT_EQ(r.entries, c.entries);
  ASSERT_EQ(r.diagnostics.size(), c.diagnostics.size()) << ::testing::PrintToString(r.diagnostics);
  for (size_t i = 0; i < c.diagnostics.size(); ++i)
    EXPECT_EQ(r.diagnostics[i].compare(0, c.diagnostics[i].size(), c.diagnostics[i]), 0)
        << r.diagnostics[i];
}

// The tokens that can hide a message, fake one, or change its bytes.
TEST(ExtractLexer, EachTrickyTokenGivesTheCompilersBytesAtItsLine) {
  const Case cases[] = {
      {"line comment", "// _(\"no\")\n_(\"yes\");", {"yes @f.c:2"}, {}},
      {"block comment over lines", "/* _(\"no\")\n\n*/ _(\"yes\");", {"yes @f.c:3"}, {}},
      {"a splice continues a line comment", "// a \\\n_(\"no\");\n_(\"yes\");", {"yes @f.c:3"}, {}},
      {"a splice with blanks before the line end", "// a \\  \r\n_(\"no\");\n_(\"yes\");",
       {"yes @f.c:3"}, {}},
      {"a splice inside the keyword", "get\\\ntext(\"a\");", {"a @f.c:2"}, {}},
      {"a splice inside a string", "_(\"ab\\\ncd\");", {"abcd @f.c:1"}, {}},
      {"a star and slash split by a splice end a comment", "/* x *\\\n/ _(\"a\");",
       {"a @f.c:2"}, {}},
      {"simple escapes", R"(_("\a\b\f\n\r\t\v\\\'\"\?\e");)",
       {"\a\b\f\n\r\t\v\\'\"?\x1B @f.c:1"}, {}},
      {"octal and hexadecimal escapes", R"(_("\101\x42\103\x4a\x41g\0101");)",
       {"ABCJAg\x08" "1 @f.c:1"}, {}},
      {"universal character names", R"(_("\u00e9\U0001F600");)", {"\xC3\xA9\xF0\x9F\x98\x80 @f.c:1"}, {}},
      {"delimited escapes", R"(_("\x{41}\o{102}\u{e9}");)", {"AB\xC3\xA9 @f.c:1"}, {}},
      {"an unknown escape is its letter", R"(_("a\qb");)", {"aqb @f.c:1"},
       {"f.c:1:5: warning: unknown escape sequence '\\q'"}},
      {"a hexadecimal escape above a byte", R"(_("a\x100");)", {},
       {"f.c:1:5: error: hexadecimal escape sequence out of range"}},
      {"a surrogate names no character", R"(_("\ud800");)", {},
       {"f.c:1:4: error: universal character name names no character"}},
      {"adjacent literals join, across lines", "_(\"a\"\n  \"b\" \"c\");", {"abc @f.c:1"}, {}},
      {"u8 literals are messages", "_(u8\"\xC3\xA9t\xC3\xA9\");", {"\xC3\xA9t\xC3\xA9 @f.c:1"}, {}},
      {"a wide literal is not a message", "_(L\"wide\");\n_(u\"16\");\n_(U\"32\");", {},
       {"f.c:1:3: warning: a wide", "f.c:2:3: warning: a wide", "f.c:3:3: warning: a wide"}},
      {"a raw string keeps backslashes and quotes", "_(R\"(a\\n\"b)\");", {"a\\n\"b @f.c:1"}, {}},
      {"a raw string delimiter", "_(R\"xy(a)\"b)xy\");", {"a)\"b @f.c:1"}, {}},
      {"a raw string over lines keeps its splice", "_(R\"(a\\\nb)\");\n_(\"c\");",
       {"a\\\nb @f.c:1", "c @f.c:3"}, {}},
      {"u8 raw strings", "_(u8R\"(x)\");", {"x @f.c:1"}, {}},
      {"a quote in a character literal ends nothing", "c = '\"'; d = '\\''; _(\"x\");",
       {"x @f.c:1"}, {}},
      {"digit separators are not character literals", "n = 1'000'000; m = 0x1'F; _(\"x\");",
       {"x @f.c:1"}, {}},
      {"a suffix after splices is no prefix", "\"\"\\\n\\\nu\"open", {},
       {"f.c:3:2: warning: string literal without its closing quote"}},
      {"a header name is no string", "#include <it's.h>\n_(\"x\");", {"x @f.c:2"}, {}},
      {"no header name after a directive's first tokens", "#_(include <x, \"a>b\")\n_(\"c\");",
       {"c @f.c:2"}, {}},
      {"no name before '(' is found inside a comment that ends in blanks",
       "0 // printf \t\n(_(\"x\"));", {"x @f.c:2"}, {}},
      {"nor inside the one before another comment", "// printf\t\n// y\n(_(\"x\"));",
       {"x @f.c:3"}, {}},
      {"a message in a define body over lines", "#define M _(\"a\" \\\n  \"b\")\nint x;",
       {"ab @f.c:1"}, {}},
      {"a message inside #if 0", "#if 0\n  _(\"zero\");\n#endif", {"zero @f.c:2"}, {}},
      {"a call a directive leaves open ends with it", "#define X _(\n\"a\");\n_(\"b\");",
       {"b @f.c:3"}, {}},
      {"a directive inside the arguments does not count", "_(\"a\"\n#ifdef X\n\"b\"\n#endif\n);",
       {"ab @f.c:1"}, {}},
      {"a macro between literals", "_(\"%\" PRIu64 \"\\n\");", {},
       {"f.c:1:7: warning: 'PRIu64' between string literals"}},
      {"a macro before a literal", "_(PREFIX \"x\");", {},
       {"f.c:1:3: warning: 'PREFIX' between string literals"}},
      {"non-literal ids are skipped silently",
       "_(name);\n_(c ? \"a\" : \"b\");\n_(\"x\" + 1);\n_(\"s\"sv);\nchar *gettext(const char *msgid);",
       {}, {}},
      {"nested marks", "gettext(N_(\"inner\"));", {"inner @f.c:1"}, {}},
      {"the empty message is the header's", "_(\"\");", {},
       {"f.c:1:3: warning: an empty message is not extracted"}},
      {"a NUL ends the program's string", R"(_("ab\0cd");)", {"ab @f.c:1"},
       {"f.c:1:3: warning: the message holds a NUL byte"}},
      {"an unterminated literal", "_(\"abc\n);\n_(\"d\");", {"d @f.c:3"},
       {"f.c:1:3: warning: string literal without its closing quote"}},
      {"invalid UTF-8 in a message", "_(\"ab\xE9\");", {},
       {"f.c:1:6: error: invalid UTF-8 (byte 0xE9)"}},
      {"invalid UTF-8 elsewhere does no harm", "/* J\xF6rg */ char c = '\xE9'; _(\"x\");",
       {"x @f.c:1"}, {}},
      {"escapes that make no UTF-8", R"(_("\xe9");)", {},
       {"f.c:1:3: error: the escapes of this message make bytes that are not UTF-8"}},
  };
  // Each source goes through both walks, so a row here tests the faster walk as well as the full
  // one.
  for (const Case &c : cases) check(c, extract(c.source));
}

// The faster walk passes over runs of bytes that can begin nothing it
// looks at many bytes a step: each token that stops it (or hides a call
// from it), at every offset of such a run, after blanks, line ends or
// code, and with the input ending right after it or a little later.
TEST(ExtractLexer, TokensAtEveryOffsetOfASkippedRun) {
  // Snippets are written without knowing where they will land. Their line marks and warning
  // offsets are turned into real positions once the padding before them is known.
  const struct {
    const char *name;
    std::string snippet;
    std::vector<std::string> entries;  // "{line}" the snippet's first line, "{next}" the one after
    // Counted in bytes from 0. In 1'0 #include <a"b the '#' follows code, so <a"b is no header
    // name and the quote at offset 15 opens a literal. In 1.'a0.'b0...L"open the number takes in
    // the L, so the literal begins at the quote, offset 13, and not at 12.
    int warning_at;                    // the offset of an unterminated literal in it, or -1
  } cases[] = {
      {"a call", "_(\"a\");", {"a @f.c:{line}"}, -1},
      {"the call at the end of the input", "_(\"a\")", {"a @f.c:{line}"}, -1},
      {"literals before it", "\"x\" \"y\" _(\"a\");", {"a @f.c:{line}"}, -1},
      {"a block comment holding a call", "/* _(\"no\") */ _(\"a\");", {"a @f.c:{line}"}, -1},
      {"a line comment holding a call", "// _(\"no\")\n_(\"a\");", {"a @f.c:{next}"}, -1},
      {"a splice before the parenthesis", "_\\\n(\"a\");", {"a @f.c:{next}"}, -1},
      {"a splice inside the name", "get\\\ntext(\"a\");", {"a @f.c:{next}"}, -1},
      {"a splice between star and slash", "/* x *\\\n/ _(\"a\");", {"a @f.c:{next}"}, -1},
      {"a comment before the parenthesis", "_ /* c */ (\"a\");", {"a @f.c:{line}"}, -1},
      {"a quote in a character literal", "'\"'; _(\"a\");", {"a @f.c:{line}"}, -1},
      {"digit separators", "x = 0x1'F + 1.'5e+'3; _(\"a\");", {"a @f.c:{line}"}, -1},
      {"a raw string holding a call", "R\"d(_(\"no\"))d\"; _(\"a\");", {"a @f.c:{line}"}, -1},
      {"a directive", "\n#define M _(\"a\")\nint x;", {"a @f.c:{next}"}, -1},
      {"a directive without a call", "#define X 1 // c\n_(\"a\");", {"a @f.c:{next}"}, -1},
      {"a statement end as a directive's name", "// tolk:c-format\n#; _(\"a\")",
       {"a @f.c:{next}"}, -1},
      {"a '#' after code", "x # _(\"a\");", {"a @f.c:{line}"}, -1},
      {"a '#' after a number with a separator", "1'0 #include <a\"b", {}, 15},
      {"a comment after the call, then a statement", "_(\"a\"); // c\n_(\"b\");",
       {"a @f.c:{line}", "b @f.c:{next}"}, -1},
      {"calls in and out of a format argument",
       "printf(x, (y, z), _(\"a\")); printf(_(\"b\"));", {"a @f.c:{line}", "b @f.c:{line} {c-format}"},
       -1},
      {"braces and brackets among the arguments",
       "fprintf({1, 2}, _(\"a\")); fprintf(a[3, 4], _(\"b\"));\nsnprintf(b, n, (_(\"c\")));",
       {"a @f.c:{line} {c-format}", "b @f.c:{line} {c-format}", "c @f.c:{next}"}, -1},
      {"an unterminated literal", "\"open", {}, 0},
      {"a number that takes a literal's prefix", "1.'a0.'b0...L\"open", {}, 13},
  };
  // Blanks, line ends, code that holds no call, and a mix with carriage returns. Cutting the mix
  // at an arbitrary length may leave a lone carriage return at the end, which the line count below
  // does not take for a line end.
  const std::string fillers[] = {" ", "\n", "a+b-", " \t\r\n"};
  for (const auto &c : cases)
    for (const std::string &filler : fillers)
      for (size_t n = 0; n <= 70; ++n)
        for (const size_t after : {size_t{0}, n % 37}) {
          // The filler is repeated to at least n bytes and cut to exactly n. The blank added after
          // it keeps code from merging with the snippet: with n = 1 the filler "a+b-" leaves "a",
          // and without the blank a following _("a") would read as a call of a_. The padding is
          // thus n + 1 bytes long.
          std::string pad;
          while (pad.size() < n) pad += filler;
          pad.resize(n);
          pad += ' ';
          // The column of the snippet's first byte is its distance from the start of its line,
          // plus one. Three line ends and the blank make 4 bytes with the last line end at offset
          // 2, so the line is 4 and the column 4 - 3 + 1 = 2. Without a line end the whole padding
          // counts.
          const size_t last_line_end = pad.rfind('\n');
          const int line = 1 + static_cast<int>(std::count(pad.begin(), pad.end(), '\n'));
          const size_t column =
              pad.size() - (last_line_end == std::string::npos ? 0 : last_line_end + 1) + 1;
          // With no blanks after it, the snippet's last byte is the last byte of the input, which
          // tests a walk that reads several bytes a step at its end. The other count varies from 0
          // to 36 with n.
          const std::string source = pad + c.snippet + std::string(after, ' ');
          SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(n) + " bytes of '" + filler +
                       "' before, " + std::to_string(after) + " after");
          // Built anew in each round because the line numbers change with the padding. The loop
          // below therefore copies each expected entry before changing it.
          std::vector<std::string> entries;
          for (std::string e : c.entries) {
            // Only the first occurrence of a mark is replaced, which is enough because no entry
            // names more than one place. With two line ends in the padding, "{line}" becomes 3 and
            // "{next}" becomes 4. The braces of "{c-format}" match neither mark.
            for (const auto &[mark, value] : {std::pair<std::string, int>{"{line}", line},
                                              std::pair<std::string, int>{"{next}", line + 1}})
              if (const size_t at = e.find(mark); at != std::string::npos)
                e.replace(at, mark.size(), std::to_string(value));
            entries.push_back(e);
          }
          std::vector<std::string> diagnostics;
          // The line needs no correction because the snippets with a warning have no line end
          // before the literal. With n = 0 the column is 2, so an offset of 13 gives column 15.
          if (c.warning_at >= 0)
            diagnostics.push_back("f.c:" + std::to_string(line) + ":" +
                                  std::to_string(column + static_cast<size_t>(c.warning_at)) +
                                  ": warning: string literal without its closing quote");
          check({c.name, source, entries, diagnostics}, extract(source));
        }
}

// Which calls are keywords, and which arguments they take.
TEST(ExtractKeywords, DefaultsAndSpecificationsTakeTheirArguments) {
  // The sources place a domain, count or category around the message, so taking the wrong argument
  // would lose the entry or show another string. When two plurals clash, the entry keeps the first
  // one and both places. The error points at the later plural, column 15 in ngettext("f", "fz",
  // n), and a note follows at the earlier one. A call with too few arguments gives neither entry
  // nor diagnostic.
  const Case cases[] = {
      {"the translation calls",
       "gettext(\"a\"); dgettext(d, \"b\"); dcgettext(d, \"c\", LC_MESSAGES);\n"
       "ngettext(\"d\", \"ds\", n); dngettext(d, \"e\", \"es\", n); dcngettext(d, \"f\", \"fs\", n, c);",
       {"a @f.c:1", "b @f.c:1", "c @f.c:1", "d/ds @f.c:2", "e/es @f.c:2", "f/fs @f.c:2"}, {}},
      {"the twins", "gettext__(\"a\"); dngettext__(d, \"b\", \"bs\", n);", {"a @f.c:1", "b/bs @f.c:1"}, {}},
      {"the context calls",
       "pgettext(\"m\", \"a\"); dpgettext(d, \"m\", \"b\"); dcpgettext(d, \"m\", \"c\", k);\n"
       "npgettext(\"m\", \"d\", \"ds\", n); tolk_dnpgettext(d, \"m\", \"e\", \"es\", n);\n"
       "tolk_dcnpgettext(d, \"m\", \"f\", \"fs\", n, k);",
       {"m|a @f.c:1", "m|b @f.c:1", "m|c @f.c:1", "m|d/ds @f.c:2", "m|e/es @f.c:2",
        "m|f/fs @f.c:3"},
       {}},
      {"qualified and member calls",
       "tolk::gettext(\"q\"); d.pgettext(\"c\", \"m\"); p->ngettext(\"s\", \"p\", n);\n"
       "::tolk::dnpgettext(\"dom\", \"c\", \"o\", \"os\", n);",
       {"q @f.c:1", "c|m @f.c:1", "s/p @f.c:1", "c|o/os @f.c:2"}, {}},
      {"blanks and comments before the parenthesis", "gettext /* x */\n  (\"a\");", {"a @f.c:2"}, {}},
      {"a context and an id alike are two messages", "pgettext(\"\", \"a\"); _(\"a\");",
       {"|a @f.c:1", "a @f.c:1"}, {}},
      {"one entry per message, every place", "_(\"a\");\n_(\"b\");\n_(\"a\"); _(\"a\");",
       {"a @f.c:1 f.c:3", "b @f.c:2"}, {}},
      {"a singular use joins the plural entry", "_(\"f\");\nngettext(\"f\", \"fs\", n);",
       {"f/fs @f.c:1 f.c:2"}, {}},
      {"two plurals of one message", "ngettext(\"f\", \"fs\", n);\nngettext(\"f\", \"fz\", n);",
       {"f/fs @f.c:1 f.c:2"},
       {"f.c:2:15: error: the message \"f\" is given the plural \"fz\" here and the plural "
        "\"fs\" elsewhere",
        "f.c:1:15: note: the other plural is given here"}},
      {"too few arguments", "ngettext(\"a\"); pgettext(\"c\");", {}, {}},
  };
  for (const Case &c : cases) check(c, extract(c.source));

  // These rows need their own extractor, since extract() always adds the defaults and one row must
  // run without them. In "trc:2c,1" the c marks the context's argument, so trc("a", "ctx") gives
  // ctx|a. A qualified keyword matches the end of a qualified name: ui::tr is found in x::ui::tr,
  // but not in a bare tr or in o.tr.
  const struct {
    const char *name;
    std::vector<const char *> keywords;
    bool defaults;
    std::string source;
    std::vector<std::string> entries;
  } shapes[] = {
      {"N", {"tr"}, true, "tr(\"a\", \"b\");", {"a @f.c:1"}},
      {"N,M", {"trn:2,3"}, true, "trn(x, \"a\", \"as\", n);", {"a/as @f.c:1"}},
      {"Nc,M", {"trc:2c,1"}, true, "trc(\"a\", \"ctx\");", {"ctx|a @f.c:1"}},
      {"Nc,M,K", {"trp:1c,2,3"}, true, "trp(\"c\", \"a\", \"as\");", {"c|a/as @f.c:1"}},
      {"a keyword replaces a default", {"gettext:2"}, true, "gettext(\"a\", \"b\");", {"b @f.c:1"}},
      {"only the keywords given", {"tr"}, false, "gettext(\"a\"); tr(\"b\");", {"b @f.c:1"}},
      {"a qualified keyword", {"ui::tr"}, false, "ui::tr(\"a\"); tr(\"b\"); x::ui::tr(\"c\"); o.tr(\"d\");",
       {"a @f.c:1", "c @f.c:1"}},
  };
  for (const auto &c : shapes) {
    SCOPED_TRACE(c.name);
    Extractor x;
    // The defaults go in first so that a given keyword can replace one: after "gettext:2",
    // gettext("a", "b") yields b and no longer a.
    if (c.defaults) x.add_default_keywords();
    for (const char *k : c.keywords) {
      std::string_view name;
      tolk::authoring::KeywordShape shape;
      std::string error;
      // An ASSERT, because a refused specification leaves no name or shape worth adding.
      ASSERT_TRUE(tolk::authoring::parse_keyword(k, &name, &shape, &error)) << error;
      x.add_keyword(name, shape);
    }
    x.extract("f.c", c.source.data(), c.source.size());
    Document doc;
    // Order of appearance, with locations, as extract() uses by default, so the expected lines
    // read the same in both tables.
    x.write_template({}, false, true, &doc);
    std::vector<std::string> got;
    for (const auto &e : doc.entries)
      if (!e.is_header()) got.push_back(shown(doc, e));
    EXPECT_EQ(got, c.entries);
  }
}

TEST(ExtractKeywords, MalformedSpecificationsAreRefused) {
  // The bad forms include an empty name or one starting with a digit, a missing number, and 0,
  // since arguments count from 1. One argument may not serve twice, as in "tr:1,1" or "tr:1c,1". A
  // context needs a message beside it, so "tr:1c" fails, and three numbers are refused when none
  // is marked as the context.
  for (const char *bad : {"", ":1", "1tr", "tr:", "tr:0", "tr:1,1", "tr:1c", "tr:1c,1", "tr:2,x",
                          "tr:65", "tr:1,2,3", "tr:1c,2,2", "a:::b", "a b"}) {
    std::string_view name;
    tolk::authoring::KeywordShape shape;
    std::string error;
    EXPECT_FALSE(tolk::authoring::parse_keyword(bad, &name, &shape, &error)) << bad;
    // A refusal has to say why, so that the caller has something to show.
    EXPECT_FALSE(error.empty());
  }
  // A flag names a function, an argument counted from 1 and a format, in that order, and all three
  // parts are required. Formats other than C's are refused.
  for (const char *bad : {"f", "f:1", "f:x:c-format", "f:0:c-format", "f:1:python-format", ":1:c-format"}) {
    std::string_view name;
    // The argument and the switch are left unset on purpose of this check: only the return value
    // is looked at, since a refused flag has no result.
    uint8_t arg;
    bool on;
    std::string error;
    EXPECT_FALSE(tolk::authoring::parse_flag(bad, &name, &arg, &on, &error)) << bad;
  }
}

TEST(ExtractFormats, ConversionsAndFormatArgumentsFlagAMessage) {
  // A message is flagged for either of two reasons: it holds a conversion, or it stands in a
  // format argument, where plain "a" is flagged too. Both arms of c ? _("f") : _("g") are still
  // printf's first argument, but in printf(f(_("c"))) the message belongs to f. The marker
  // overrides both reasons. "100% off" needs it because "% o" reads as a conversion: a blank flag
  // and then o.
  const Case cases[] = {
      {"conversions", "_(\"%d\"); _(\"%s\"); _(\"%1$s %2$*3$.*4$lld\"); _(\"%'.2f %zu %hhx %%\");",
       {"%d @f.c:1 {c-format}", "%s @f.c:1 {c-format}", "%1$s %2$*3$.*4$lld @f.c:1 {c-format}",
        "%'.2f %zu %hhx %% @f.c:1 {c-format}"},
       {}},
      {"no conversion", "_(\"100%\"); _(\"%%\"); _(\"50%y\"); _(\"plain\");",
       {"100% @f.c:1", "%% @f.c:1", "50%y @f.c:1", "plain @f.c:1"}, {}},
      {"a conversion in the plural only", "ngettext(\"one file\", \"%d files\", n);",
       {"one file/%d files @f.c:1 {c-format}"}, {}},
      {"format arguments of the printf family",
       "printf(_(\"a\")); fprintf(stderr, _(\"b\")); snprintf(b, n, _(\"c\"));\n"
       "syslog(LOG_ERR, _(\"d\")); error(1, 0, _(\"e\")); std::printf(c ? _(\"f\") : _(\"g\"));",
       {"a @f.c:1 {c-format}", "b @f.c:1 {c-format}", "c @f.c:1 {c-format}",
        "d @f.c:2 {c-format}", "e @f.c:2 {c-format}", "f @f.c:2 {c-format}",
        "g @f.c:2 {c-format}"},
       {}},
      {"other arguments are not formats", "printf(\"%s\", _(\"a\")); puts(_(\"b\")); printf(f(_(\"c\")));",
       {"a @f.c:1", "b @f.c:1", "c @f.c:1"}, {}},
      {"the marker turns it off",
       "/* tolk:no-c-format */\nputs(_(\"100% off\"));\n// tolk:no-c-format\nprintf(_(\"x\"));",
       {"100% off @f.c:2 {no-c-format}", "x @f.c:4 {no-c-format}"}, {}},
      {"and on", "/* tolk:c-format */ _(\"plain\");", {"plain @f.c:1 {c-format}"}, {}},
  };
  for (const Case &c : cases) check(c, extract(c.source));

  // An added format argument can go either way: puts with false marks "%d" as no-c-format although
  // it holds a conversion. For tr the call is itself the keyword, so its own message is flagged,
  // and "b" gets c-format without any conversion.
  const Case flagged = {"--flag", "my_log(1, _(\"a\"));\nputs(_(\"%d\"));\ntr(\"b\");\ntr(\"%s\");",
                        {"a @f.c:1 {c-format}", "%d @f.c:2 {no-c-format}", "b @f.c:3 {c-format}",
                         "%s @f.c:4 {c-format}"},
                        {}};
  check(flagged, extract(flagged.source, [](Extractor &x) {
          x.add_format_argument("my_log", 2, true);
          x.add_format_argument("puts", 1, false);
          // The default shape takes the first argument as the message, as a bare "tr"
          // specification does.
          x.add_keyword("tr", {});
          x.add_format_argument("tr", 1, true);
        }));
}

TEST(ExtractComments, TheCommentBeforeTheCallGoesToTheTranslators) {
  // With a tag, a comment is taken only if it holds the tag, and then from the tag on, so lines
  // before it are left out.
  const auto tagged = [](Extractor &x) { x.set_comments(true, "TRANSLATORS:"); };
  // The empty tag takes in every comment that stands before a call.
  const auto every = [](Extractor &x) { x.set_comments(true, ""); };
  // A comment waits for the next message and is used once: in printf(_("a"), _("b")) only a gets
  // it. A statement in between drops it, and a comment after code lasts only to the end of its
  // line. Repeats are judged by whole comments, not by lines: the second "x" is not added again,
  // but a later comment "b" is added even though an earlier comment has a line "b".
  const struct {
    const char *name;
    std::function<void(Extractor &)> setup;
    std::string source;
    std::vector<std::string> entries;
  } cases[] = {
      {"off by default", {}, "/* TRANSLATORS: x */ _(\"a\");", {"a @f.c:1"}},
      {"a tagged block comment", tagged,
       "/* TRANSLATORS: the title\n * of the window */\nprintf(\n  _(\"a\"));",
       {"a @f.c:4 {c-format} #TRANSLATORS: the title#of the window"}},
      {"from the tag on", tagged, "// The window.\n// TRANSLATORS: its title\n_(\"a\");",
       {"a @f.c:3 #TRANSLATORS: its title"}},
      {"another comment is not taken", tagged, "/* the title */ _(\"a\");", {"a @f.c:1"}},
      {"every comment without a tag", every, "//  one\n//\n// two\n_(\"a\");",
       {"a @f.c:4 #one##two"}},
      {"a statement between drops it", every, "/* x */ f(); _(\"a\");", {"a @f.c:1"}},
      {"a comment after code serves its line only", every, "f(); // x\n_(\"a\"); g(); // y\n_(\"b\"); // z",
       {"a @f.c:2", "b @f.c:3"}},
      {"a trailing comment before the call on its line", every, "f(); /* x */ _(\"a\");",
       {"a @f.c:1 #x"}},
      {"the first call takes it", every, "/* x */ printf(_(\"a\"), _(\"b\"));",
       {"a @f.c:1 {c-format} #x", "b @f.c:1"}},
      {"the marker is not copied", every, "/* x\n   tolk:no-c-format */ _(\"a\");",
       {"a @f.c:2 {no-c-format} #x"}},
      {"each place's comment, once", every, "/* x */ _(\"a\");\n/* y */ _(\"a\");\n/* x */ _(\"a\");",
       {"a @f.c:1 f.c:2 f.c:3 #x#y"}},
      {"blank lines inside a comment stay", every, "/* a\n\n   b\n\n   c */ _(\"m\");\n// b\n_(\"m\");",
       {"m @f.c:5 f.c:7 #a##b##c#b"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(extract(c.source, c.setup).entries, c.entries);
  }
  // An invalid byte matters once its comment is to be copied: the error is reported and the
  // message is not extracted. A comment that is not taken may hold such bytes without a
  // diagnostic. The column counts bytes from 1, and the bad one is the 18th of the line.
  const Result bad = extract("/* TRANSLATORS: J\xF6rg */ _(\"a\");", tagged);
  ASSERT_EQ(bad.diagnostics.size(), 1u);
  // This ASSERT guards the indexing of the first diagnostic below. There, rfind with position 0
  // can match only at the start, which makes it a prefix test.
  EXPECT_EQ(bad.diagnostics[0].rfind("f.c:1:18: error: invalid UTF-8 (byte 0xF6) in a comment", 0), 0u)
      << bad.diagnostics[0];
  EXPECT_TRUE(bad.entries.empty());
}

TEST(ExtractTemplate, OrderPlacesAndHeader) {
  const std::string f = "_(\"b\");\n\n_(\"a\");\n", g = "_(\"c\");\n_(\"a\");\n";
  EXPECT_EQ(extract(f, {}, g).entries,
            (std::vector<std::string>{"b @f.c:1", "a @f.c:3 g.c:2", "c @g.c:1"}));
  // The files are now given in the reverse order of their names, so that sorting by file and order
  // of appearance lead to different templates.
  for (const bool sorted : {false, true}) {
    Extractor x;
    x.add_default_keywords();
    x.extract("g.c", g.data(), g.size());
    x.extract("f.c", f.data(), f.size());
    Document doc;
    x.write_template({}, sorted, true, &doc);
    std::vector<std::string> got;
    for (const auto &e : doc.entries)
      if (!e.is_header()) got.push_back(shown(doc, e));
    // Sorting reorders the places inside an entry as well as the entries: "a" has f.c:3 first when
    // sorted, but g.c:2 first by appearance.
    const std::vector<std::string> by_file = {"b @f.c:1", "a @f.c:3 g.c:2", "c @g.c:1"},
                                   by_appearance = {"c @g.c:1", "a @g.c:2 f.c:3", "b @f.c:1"};
    EXPECT_EQ(got, sorted ? by_file : by_appearance);
  }
  // Without locations the messages and their order stay as they were and only the places go.
  EXPECT_EQ(extract(f, {}, g, false, false).entries,
            (std::vector<std::string>{"b @", "a @", "c @"}));

  // Many places break into lines of the source width; the template reads
  // back as written, its header first and fuzzy.
  std::string many;
  // Each turn adds one place to both messages, so each ends up with 40 places, far more than a
  // short line holds, and the second brings a plural into the template.
  for (int i = 0; i < 40; ++i) many += "_(\"m\"); ngettext(\"%d x\", \"%d xs\", n);\n";
  Extractor x;
  x.add_default_keywords();
  x.extract("some/longer/path/file.cpp", many.data(), many.size());
  Document doc;
  x.write_template({"app", "1.2", "bugs@example.org", "2024-01-02 03:04+0000"}, false, true, &doc);
  tolk::authoring::Text text;
  tolk::authoring::write_document(&text, doc);
  // Each turn measures one line without its line end and moves on to the byte after it. The walk
  // relies on the text ending in a line end.
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    EXPECT_LE(end - start, tolk::authoring::kSourceWidth) << text.substr(start, end - start);
    start = end + 1;
  }
  Document back;
  std::vector<tolk::authoring::Diagnostic> problems;
  ASSERT_TRUE(tolk::authoring::read_document(text.data(), text.size(), &back, &problems));
  EXPECT_TRUE(problems.empty());
  // The header and two messages: the 80 calls add places, not entries. The ASSERT guards the
  // indexing that follows.
  ASSERT_EQ(back.entries.size(), 3u);
  const auto &header = back.entries[0];
  ASSERT_TRUE(header.is_header());
  EXPECT_TRUE(back.fuzzy(header));
  // The header's fields are the translation of the empty message, so they are found in its first
  // form. The fields that a translator fills in are checked by name only, while "Language: \n"
  // also requires an empty value.
  const std::string h(back.forms_of(header)[0]);
  for (const char *field :
       {"Project-Id-Version: app 1.2\n", "Report-Msgid-Bugs-To: bugs@example.org\n",
        "POT-Creation-Date: 2024-01-02 03:04+0000\n", "PO-Revision-Date: ", "Last-Translator: ",
        "Language-Team: ", "Language: \n", "MIME-Version: 1.0\n",
        "Content-Type: text/plain; charset=UTF-8\n", "Content-Transfer-Encoding: 8bit\n",
        "Plural-Forms: nplurals=2; plural=(n != 1);\n"})
    EXPECT_NE(h.find(field), std::string::npos) << field << " in\n" << h;
  std::string refs;
  for (const Comment &c : back.comments_of(back.entries[1]))
    if (c.kind == Comment::kReference) refs += std::string(c.text);
  EXPECT_EQ(refs.find("file.cpp:1 "), refs.find("file.cpp:"));
  EXPECT_NE(refs.find("file.cpp:40"), std::string::npos);
  // A message with a plural gets as many empty forms as the header's nplurals=2 announces.
  EXPECT_EQ(back.forms_of(back.entries[2]).size(), 2u);

  // No plural, no Plural-Forms.
  Extractor y;
  y.add_default_keywords();
  // The length is given in bytes: _("a"); has 7.
  y.extract("f.c", "_(\"a\");", 7);
  Document plain;
  y.write_template({}, false, true, &plain);
  EXPECT_EQ(std::string(plain.forms_of(plain.entries[0])[0]).find("Plural-Forms"), std::string::npos);
}

// The template handed out in pieces is the document's text, in pieces of
// bounded size even where one message has places for many pieces; a
// refused piece stops it.
TEST(ExtractTemplate, PiecesMakeTheDocumentsText) {
  std::string source = "/* TRANSLATORS: once */ _(\"one\");\n";
  // Two messages with 6000 places each. The path given below has 45 bytes, so the places of one
  // message take more than 270000 bytes, over three times the 80 KiB allowed for a piece. A single
  // entry therefore has to be split.
  for (int i = 0; i < 6000; ++i) source += "_(\"%d often\"); pgettext(\"c\", \"x\");\n";
  Extractor x;
  x.add_default_keywords();
  x.set_comments(true, "");
  x.extract("a/rather/long/directory/name/for/the/source.c", source.data(), source.size());
  // These 40 bytes are the first line, 34 bytes long, and the start of the second, cut inside its
  // literal. The file gives "one" a second place.
  x.extract("b.c", source.data(), 40);
  // One header serves both ways of writing, so a different date cannot make the texts differ.
  const tolk::authoring::TemplateHeader header{"app", "1", "", "2024-01-01 00:00+0000"};
  for (const bool sorted : {false, true})
    for (const bool located : {false, true}) {
      Document doc;
      x.write_template(header, sorted, located, &doc);
      tolk::authoring::Text whole;
      tolk::authoring::write_document(&whole, doc);
      std::string pieces;
      size_t largest = 0, count = 0;
      // The pieces are joined as they arrive, so a lost, repeated or misplaced byte shows in the
      // comparison with the whole text. Returning true asks for the next piece.
      ASSERT_TRUE(x.write_template(header, sorted, located, [&](std::string_view piece) {
        pieces += piece;
        largest = std::max(largest, piece.size());
        ++count;
        return true;
      }));
      EXPECT_EQ(pieces, std::string_view(whole)) << sorted << located;
      EXPECT_LE(largest, 80u * 1024) << sorted << located;
      // Only the places make the template large, so several pieces are required only when they are
      // written.
      if (located) {
        EXPECT_GT(count, 2u);
      }
      // Refusing the first piece must make the call return false without offering another, so the
      // count stays at 1 although more text remains.
      size_t calls = 0;
      EXPECT_FALSE(x.write_template(header, sorted, located, [&](std::string_view) {
        ++calls;
        return false;
      }));
      EXPECT_EQ(calls, 1u);
    }
}

TEST(ExtractTemplate, DatesInUtcForReproducibleBuilds) {
  // With true the date is in UTC, so these two results hold whatever time zone the machine is set
  // to. Seconds are dropped: 1700000000 is 22:13:20.
  EXPECT_EQ(tolk::authoring::template_date(0, true), "1970-01-01 00:00+0000");
  EXPECT_EQ(tolk::authoring::template_date(1700000000, true), "2023-11-14 22:13+0000");
  // POSIX reverses the sign in TZ: "UTC-2" lies two hours east of UTC, so 22:13 becomes 00:13 of
  // the next day with the offset +0200. The setting lasts for the rest of the process.
  setenv("TZ", "UTC-2", 1);
  // Makes the C library read TZ again. Without it, a local time conversion may go on using the
  // zone it read before.
  tzset();
  EXPECT_EQ(tolk::authoring::template_date(1700000000, false), "2023-11-15 00:13+0200");
}

}  // namespace
