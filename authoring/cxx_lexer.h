// A lexer of C and C++ source text, for finding the messages a program
// marks.  It knows every token that can hide or fake a message: comments
// (// and /* */), line splices (a backslash before a line end, anywhere),
// string literals with every escape and prefix, raw strings R"d(...)d",
// character literals (so a quote inside one ends nothing), numbers with
// digit separators (1'000), preprocessor lines (the header name of
// #include <...> is not a string) and the other punctuation.  Nothing is
// expanded: a directive's tokens come out like any others, marked as
// belonging to it, and a directive's end is a token of its own.
//
// The input is UTF-8 (or any charset that keeps ASCII bytes as they are);
// bytes of 0x80 and above count as letters of identifiers outside strings
// and comments.  Offsets and lengths are bytes; lines and columns are
// 1-based, columns in bytes of the input.  The lexer never fails: a literal
// or comment left open ends at its line's (or the input's) end, marked as
// unterminated, for the caller to report.
#ifndef TOLK_AUTHORING_CXX_LEXER_H
#define TOLK_AUTHORING_CXX_LEXER_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "authoring/mem_containers.h"

namespace tolk::authoring {

struct CxxToken {
  enum Kind : uint8_t {
    kEnd,           // the end of the input
    kIdentifier,    // also keywords of the language
    kNumber,        // a preprocessing number: 0x1F, 1'000, 1.5e+3f
    kString,        // "..." with its prefix and any suffix
    kChar,          // '...' with its prefix and any suffix
    kHeaderName,    // <...> after #include, #include_next or #import
    kPunct,         // punctuation (see `punct`)
    kComment,       // // or /* */, whole
    kDirectiveEnd,  // the end of a preprocessor line (no bytes)
  };
  // String and character literals: the prefix.
  enum Encoding : uint8_t { kPlain, kUtf8, kWide, kUtf16, kUtf32 };
  // Punctuation that callers tell apart; every other operator is kOther,
  // one token a byte (they need not be told apart).
  enum Punct : uint8_t {
    kNone, kOpenParen, kCloseParen, kOpenBrace, kCloseBrace, kOpenBracket, kCloseBracket,
    kComma, kSemicolon, kHash, kScope /* :: */, kDot, kArrow /* -> */, kOther,
  };

  Kind kind = kEnd;
  Encoding encoding = kPlain;
  Punct punct = kNone;
  bool raw = false;           // a raw string R"d(...)d"
  bool has_suffix = false;    // a literal with a user-defined suffix ("x"_s)
  bool unterminated = false;  // a literal or comment its input left open
  bool bad_delimiter = false; // a raw string whose delimiter is not allowed
  bool spliced = false;       // holds a line splice (spelling differs from bytes)
  bool in_directive = false;  // part of a preprocessor line ('#' included)
  bool first_on_line = false; // nothing but blanks (or comments) before it on its line
  uint32_t begin = 0, end = 0;     // bytes [begin, end) of the input
  uint32_t line = 0, column = 0;   // where it begins
  uint32_t end_line = 0;           // the line of its last byte
  // next_call(): the name before a '(' (bytes [callee_begin, callee_end),
  // which may hold splices when callee_spliced).
  uint32_t callee_begin = 0, callee_end = 0;
  bool callee_spliced = false;
};

// The names whose calls a caller of CxxLexer::next_call() wants, as a
// filter that may let other names through but stops none of these: by
// first byte and length, and by the last two bytes.
struct NameFilter {
  // Adds NAME (not empty).
  void add(std::string_view name);
  // Whether NAME may be one of them.
  bool may_be(std::string_view name) const {
    return !name.empty() && may_begin(name[0], name.size()) &&
           may_end(name.size() > 1 ? name[name.size() - 2] : '\0', name.back());
  }
  // Whether a name of LENGTH bytes that begins with FIRST may be one.
  bool may_begin(char first, size_t length) const {
    return (lengths_by_first[static_cast<unsigned char>(first)] >> (length < 63 ? length : 63) & 1) != 0;
  }
  // Whether a name that ends in LAST, after BEFORE ('\0' for a name of one
  // byte), may be one.
  bool may_end(char before, char last) const {
    const unsigned char b = static_cast<unsigned char>(last);
    return (endings[static_cast<unsigned char>(before)][b >> 6] >> (b & 63) & 1) != 0;
  }

  // Bit min(length, 63) of [FIRST]: a name of that length begins with FIRST.
  uint64_t lengths_by_first[256] = {};
  // Bit LAST % 64 of [BEFORE][LAST / 64]: a name ends in BEFORE, LAST.
  uint64_t endings[256][4] = {};
};

class CxxLexer {
 public:
  // Lexes the SIZE bytes at DATA, which must outlive the lexer.  SIZE
  // must be below 4 GiB (the caller checks).  A UTF-8 byte-order mark at
  // the start is skipped.
  CxxLexer(const char *data, size_t size);

  // The next token; kEnd at the end, and from then on.
  CxxToken next();

  // A faster walk for a caller that, for a stretch of input, wants only
  // the calls that may interest it: it skips every token but comments,
  // the ends of directives, unterminated string literals, a '(' whose name
  // before it (blanks, line ends, splices and one comment may stand
  // between) NAMES may hold (a name with a splice always goes on), and,
  // with STATEMENT_ENDS, ';', '{' and '}'.  Literals, comments and directives are passed over
  // exactly as next() passes them; next() may be called again at any point.
  // Runs of bytes that can begin none of these are skipped many at a time.
  CxxToken next_call(const NameFilter &names, bool statement_ends);

  // The name before "::" that stands before byte AT (blanks, line ends and
  // splices may stand between): its bytes in [*BEGIN, *END).  False when
  // there is no "::" or no name before it.
  bool qualifier_before(uint32_t at, uint32_t *begin, uint32_t *end) const;
  // Whether the bytes [FROM, TO) are only blanks, line ends and splices.
  bool blank_between(uint32_t from, uint32_t to) const;

  const char *data() const { return data_; }
  std::string_view text(const CxxToken &t) const { return {data_ + t.begin, t.end - t.begin}; }

  // The length of the line splice at byte AT (a backslash, blanks, a line
  // end), or 0 when there is none.
  uint32_t splice_at(uint32_t at) const;
  uint32_t size() const { return size_; }

 private:
  void new_line(uint32_t next_line_start);
  void count_lines(uint32_t from, uint32_t to);
  void lex_comment(CxxToken *t);
  void lex_quoted(CxxToken *t, char quote);
  void lex_raw(CxxToken *t);
  uint32_t skip_suffix(uint32_t at, CxxToken *t);
  void lex_identifier_or_literal(CxxToken *t);
  void lex_number(CxxToken *t);
  uint32_t number_end(uint32_t at, bool *spliced) const;
  uint32_t number_through(uint32_t at, bool *spliced) const;
  void count_splices(uint32_t from, uint32_t to);
  void lex_header_name(CxxToken *t);
  void lex_punct(CxxToken *t);
  uint32_t skip_ident(uint32_t at, bool *spliced);
  uint32_t skip_name(uint32_t at, bool *spliced) const;
  bool splice_newline(uint32_t newline) const;
  bool splice_ends_at(uint32_t newline, uint32_t *backslash) const;
  uint32_t back_over_blanks(uint32_t at, bool lines) const;
  void callee_before(uint32_t paren, const NameFilter &names, CxxToken *t) const;
  uint32_t skip_plain(uint32_t at, bool statement_ends, const NameFilter &names);
  void count_lines_in(uint64_t lines);
  bool no_call_before(uint32_t paren, const NameFilter &names) const;
  void classify(uint32_t at);
  uint32_t find_any(uint32_t at, char a, char b, char c) const;
  uint32_t find_counting_lines(uint32_t at, char c);
  void lines_in(uint32_t count, uint32_t last);
  void settle_line(uint32_t from, uint32_t to);
  CxxToken start_token(uint32_t at) const;

  const char *data_;
  uint32_t size_;
  uint32_t start_ = 0;  // after a byte-order mark
  uint32_t at_ = 0;
  uint32_t line_ = 1;
  uint32_t line_start_ = 0;
  bool line_has_token_ = false;  // a token other than a comment on this line
  bool in_directive_ = false;
  uint32_t directive_tokens_ = 0;  // tokens of the current directive so far
  bool header_name_next_ = false;  // the next token may be a <header name>
  uint32_t comment_begin_ = 0, comment_end_ = 0;  // the last comment
  uint32_t earlier_comment_end_ = 0;              // the end of the one before
  uint32_t literal_end_ = 0;                      // the end of the last literal
  uint32_t directive_end_ = 0xFFFFFFFF;           // the line end of the last directive
  // The faster walk's view of the (at most) 64 bytes from block_at_: a bit
  // for each byte it may stop at, by class, computed once for the block.
  uint32_t block_at_ = 0, block_size_ = 0;
  uint64_t block_always_ = 0, block_statement_ = 0, block_lines_ = 0;
  bool block_has_statement_ = false;  // block_statement_ is made only when asked for
};

// Decodes the literal T (a kString or kChar token of LEXER) into the bytes
// a compiler puts in the program: the prefix, quotes and suffix dropped,
// splices removed (outside raw strings; a raw string keeps its bytes, line
// ends as "\n"), escapes replaced: the simple ones (\n, \t, ... and \e),
// octal and hexadecimal values, \u and \U as UTF-8, and the delimited
// forms \o{...}, \x{...}, \u{...}.  Appends to *OUT.  Each problem goes to
// REPORT(CONTEXT, offset, is_error, text): an unknown escape is kept as its
// character (a warning); a value above 0xFF, a universal character name
// that names no character, \N{...} (names are not supported) and a
// malformed escape are errors.  Returns false when there was an error.
using LiteralReport = void (*)(void *context, uint32_t offset, bool is_error,
                               std::string_view text);
bool decode_literal(const CxxLexer &lexer, const CxxToken &t, Text *out, LiteralReport report,
                    void *context);

// The line and column of byte OFFSET inside token T.
void position_in(const CxxLexer &lexer, const CxxToken &t, uint32_t offset, uint32_t *line,
                 uint32_t *column);

// Appends to *OUT the spelling of token T with its line splices removed
// (identical to its bytes when it holds none).
void spelling_of(const CxxLexer &lexer, const CxxToken &t, Text *out);

}  // namespace tolk::authoring

#endif  // TOLK_AUTHORING_CXX_LEXER_H
