#include "authoring/cxx_lexer.h"

#include <bit>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolk::authoring {
namespace {

// Byte classes, one table for the hot loops.
enum : uint8_t { kIdent = 1, kDigit = 2, kBlank = 4, kHex = 8, kOctal = 16 };

constexpr auto kClasses = [] {
  struct Table {
    uint8_t c[256] = {};
  } t;
  for (int i = 'a'; i <= 'z'; ++i) t.c[i] |= kIdent;
  for (int i = 'A'; i <= 'Z'; ++i) t.c[i] |= kIdent;
  for (int i = '0'; i <= '9'; ++i) t.c[i] |= kIdent | kDigit | kHex;
  for (int i = '0'; i <= '7'; ++i) t.c[i] |= kOctal;
  for (int i = 'a'; i <= 'f'; ++i) t.c[i] |= kHex;
  for (int i = 'A'; i <= 'F'; ++i) t.c[i] |= kHex;
  t.c[static_cast<unsigned char>('_')] |= kIdent;
  t.c[static_cast<unsigned char>('$')] |= kIdent;
  for (int i = 0x80; i < 0x100; ++i) t.c[i] |= kIdent;  // UTF-8 letters of identifiers
  for (char b : {' ', '\t', '\r', '\f', '\v'}) t.c[static_cast<unsigned char>(b)] |= kBlank;
  return t;
}();

inline bool is(char c, uint8_t cls) { return (kClasses.c[static_cast<unsigned char>(c)] & cls) != 0; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void put_utf8(Text *out, uint32_t c) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

CxxLexer::CxxLexer(const char *data, size_t size)
    : data_(data), size_(static_cast<uint32_t>(size)) {
  if (size_ >= 3 && std::memcmp(data_, "\xEF\xBB\xBF", 3) == 0) at_ = start_ = 3;
}

uint32_t CxxLexer::splice_at(uint32_t at) const {
  if (at >= size_ || data_[at] != '\\') return 0;
  uint32_t i = at + 1;
  // Blanks between the backslash and the line end are allowed, as the
  // compilers in use allow them.
  while (i < size_ && (data_[i] == ' ' || data_[i] == '\t')) ++i;
  if (i < size_ && data_[i] == '\r') ++i;
  if (i < size_ && data_[i] == '\n') return i + 1 - at;
  return 0;
}

void CxxLexer::new_line(uint32_t next_line_start) {
  ++line_;
  line_start_ = next_line_start;
}

void CxxLexer::count_lines(uint32_t from, uint32_t to) {
  while (from < to) {
    const void *nl = std::memchr(data_ + from, '\n', to - from);
    if (nl == nullptr) return;
    from = static_cast<uint32_t>(static_cast<const char *>(nl) - data_) + 1;
    new_line(from);
  }
}

uint32_t CxxLexer::skip_name(uint32_t at, bool *spliced) const {
  for (;;) {
    while (at < size_ && is(data_[at], kIdent)) ++at;
    const uint32_t n = splice_at(at);
    if (n == 0 || at + n >= size_ || !is(data_[at + n], kIdent)) return at;
    *spliced = true;
    at += n;
  }
}

uint32_t CxxLexer::skip_ident(uint32_t at, bool *spliced) {
  for (;;) {
    while (at < size_ && is(data_[at], kIdent)) ++at;
    if (at >= size_ || data_[at] != '\\') return at;  // mostly
    const uint32_t n = splice_at(at);
    if (n == 0 || at + n >= size_ || !is(data_[at + n], kIdent)) return at;
    *spliced = true;
    at += n;
    new_line(at);
  }
}

CxxToken CxxLexer::next() {
  CxxToken t;
  for (;;) {
    while (at_ < size_) {
      const char c = data_[at_];
      if (is(c, kBlank)) {
        ++at_;
      } else if (c == '\n') {
        if (in_directive_) break;
        ++at_;
        new_line(at_);
        line_has_token_ = false;
        header_name_next_ = false;
      } else if (c == '\\') {
        const uint32_t n = splice_at(at_);
        if (n == 0) break;
        at_ += n;
        new_line(at_);
      } else {
        break;
      }
    }
    t.begin = at_;
    t.line = t.end_line = line_;
    t.column = at_ - line_start_ + 1;
    if (in_directive_ && (at_ >= size_ || data_[at_] == '\n')) {
      in_directive_ = false;
      directive_end_ = at_;
      header_name_next_ = false;
      t.kind = CxxToken::kDirectiveEnd;
      t.in_directive = true;
      t.end = at_;
      return t;
    }
    if (at_ >= size_) {
      t.kind = CxxToken::kEnd;
      t.end = at_;
      return t;
    }
    t.in_directive = in_directive_;
    t.first_on_line = !line_has_token_;
    const char c = data_[at_];
    const char d = at_ + 1 < size_ ? data_[at_ + 1] : '\0';
    if (c == '/' && (d == '/' || d == '*')) {
      lex_comment(&t);
      comment_end_ = t.end;
      t.end_line = line_;
      return t;  // comments leave the line's state alone
    }
    const bool header_name = header_name_next_;
    header_name_next_ = false;
    if (in_directive_) ++directive_tokens_;
    if (c == '#' && !line_has_token_ && !in_directive_) {
      in_directive_ = true;
      directive_tokens_ = 0;
      t.in_directive = true;
      t.kind = CxxToken::kPunct;
      t.punct = CxxToken::kHash;
      t.end = ++at_;
    } else if (is(c, kIdent) && !is(c, kDigit)) {
      lex_identifier_or_literal(&t);
      // Only the name of an #include-like directive makes the next '<'
      // begin a header name.
      if (in_directive_ && directive_tokens_ == 1 && t.kind == CxxToken::kIdentifier) {
        const std::string_view name = text(t);
        header_name_next_ = name == "include" || name == "include_next" || name == "import";
      }
    } else if (is(c, kDigit) || (c == '.' && is(d, kDigit))) {
      lex_number(&t);
    } else if (c == '"' || c == '\'') {
      lex_quoted(&t, c);
    } else if (c == '<' && header_name) {
      lex_header_name(&t);
    } else {
      lex_punct(&t);
    }
    line_has_token_ = true;
    t.end_line = line_;
    return t;
  }
}

bool CxxLexer::splice_newline(uint32_t newline) const {
  uint32_t j = newline;
  if (j > start_ && data_[j - 1] == '\r') --j;
  while (j > start_ && (data_[j - 1] == ' ' || data_[j - 1] == '\t')) --j;
  return j > start_ && data_[j - 1] == '\\';
}

// Whether the line end at NEWLINE ends a splice that the lexer took as one
// (not the backslash at the end of a literal it gave up on); its
// backslash then goes to *BACKSLASH.
bool CxxLexer::splice_ends_at(uint32_t newline, uint32_t *backslash) const {
  if (!splice_newline(newline)) return false;
  uint32_t b = newline;
  while (data_[b] != '\\') --b;
  if (b < literal_end_ && newline >= literal_end_) return false;
  *backslash = b;
  return true;
}

// Back from AT over blanks, splices, the last comment and, with LINES,
// line ends (not the end of a directive).
uint32_t CxxLexer::back_over_blanks(uint32_t at, bool lines) const {
  for (;;) {
    // (Checked at every step: a comment may end in blanks of its own.)
    if (at == comment_end_ && comment_end_ > comment_begin_) {
      at = comment_begin_;
      continue;
    }
    // The one before the last comment is as far as it goes (the callers
    // tell two comments from one by it).
    if (at == earlier_comment_end_ && at > start_) return at;
    if (at == start_) return at;
    const char c = data_[at - 1];
    if (is(c, kBlank)) {
      --at;
      continue;
    }
    uint32_t backslash = 0;
    const bool spliced = c == '\n' && splice_ends_at(at - 1, &backslash);
    if (c == '\n' && at - 1 != directive_end_ && (lines || spliced)) {
      at = spliced ? backslash : at - 1;
      continue;
    }
    return at;
  }
}


void NameFilter::add(std::string_view name) {
  lengths_by_first[static_cast<unsigned char>(name[0])] |= 1ull << (name.size() < 63 ? name.size() : 63);
  const unsigned char before = name.size() > 1 ? static_cast<unsigned char>(name[name.size() - 2]) : 0;
  const unsigned char last = static_cast<unsigned char>(name.back());
  endings[before][last >> 6] |= 1ull << (last & 63);
}

bool CxxLexer::no_call_before(uint32_t paren, const NameFilter &names) const {
  // Most parentheses are told at once by the bytes before them (after
  // spaces and tabs): a name's last two, or a byte that no name, line
  // end, splice or comment can come before.
  uint32_t e = paren;
  while (e > start_ && (data_[e - 1] == ' ' || data_[e - 1] == '\t')) --e;
  if (e == start_ || e == comment_end_) return false;
  const char last = data_[e - 1];
  if (is(last, kIdent)) {
    const char before = e - 1 > start_ ? data_[e - 2] : '\0';
    if (before == '\n') return false;  // a splice may stand inside the name
    return !names.may_end(is(before, kIdent) ? before : '\0', last);
  }
  return !is(last, kBlank) && last != '\n' && last != '/';
}

void CxxLexer::callee_before(uint32_t paren, const NameFilter &names, CxxToken *t) const {
  uint32_t end = back_over_blanks(paren, true);
  if (end == earlier_comment_end_ && end > start_) return;  // two comments between: no call
  uint32_t j = end;
  bool spliced = false;
  for (;;) {
    while (j > start_ && is(data_[j - 1], kIdent)) --j;
    // A splice inside the name.
    uint32_t b = 0;
    if (j > start_ + 1 && j < end && data_[j - 1] == '\n' && splice_ends_at(j - 1, &b)) {
      if (b > start_ && is(data_[b - 1], kIdent)) {
        spliced = true;
        j = b;
        continue;
      }
    }
    break;
  }
  if (j == end || is(data_[j], kDigit) || j < literal_end_) return;  // none, or inside a literal
  // Only a name the caller may want goes on (a spliced name's length is
  // not its spelling's: it goes on too).
  if (!spliced && !names.may_be(std::string_view(data_ + j, end - j))) return;
  // Not the suffix of a literal, nor the tail of a number (0x1'F, 1.e5),
  // which only a byte that numbers hold can join.
  if (j > start_) {
    const char before = data_[j - 1];
    if (before == '"' || before == '\'') return;
    bool number_spliced = false;
    if ((before == '.' || before == '+' || before == '-' || before == '\n') &&
        number_through(j, &number_spliced) != 0)
      return;
  }
  t->callee_begin = j;
  t->callee_end = end;
  t->callee_spliced = spliced;
}

bool CxxLexer::qualifier_before(uint32_t at, uint32_t *begin, uint32_t *end) const {
  uint32_t j = back_over_blanks(at, true);
  if (j == earlier_comment_end_) return false;
  if (j < start_ + 2 || data_[j - 1] != ':' || data_[j - 2] != ':') return false;
  j = back_over_blanks(j - 2, true);
  const uint32_t e = j;
  while (j > start_ && is(data_[j - 1], kIdent)) --j;
  if (j == e || is(data_[j], kDigit)) return false;
  *begin = j;
  *end = e;
  return true;
}

bool CxxLexer::blank_between(uint32_t from, uint32_t to) const {
  while (from < to) {
    const char c = data_[from];
    if (is(c, kBlank) || c == '\n') {
      ++from;
    } else if (const uint32_t n = splice_at(from)) {
      from += n;
    } else {
      return false;
    }
  }
  return true;
}

CxxToken CxxLexer::start_token(uint32_t at) const {
  CxxToken t;
  t.begin = at;
  t.line = t.end_line = line_;
  t.column = at - line_start_ + 1;
  t.in_directive = in_directive_;
  return t;
}

void CxxLexer::lines_in(uint32_t count, uint32_t last) {
  line_ += count;
  line_start_ = last + 1;
  line_has_token_ = false;
}

namespace {

// The bytes among the N (at most 64) at P that equal one of BYTES, a bit
// each.
template <size_t K>
uint64_t bytes_among(const char *p, uint32_t n, const char (&bytes)[K]) {
  uint64_t found = 0;
  uint32_t i = 0;
#if defined(__SSE2__)
  if (n == 64) {
    __m128i wanted[K];
    for (size_t k = 0; k < K; ++k) wanted[k] = _mm_set1_epi8(bytes[k]);
    for (; i < 64; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
      __m128i hit = _mm_cmpeq_epi8(v, wanted[0]);
      for (size_t k = 1; k < K; ++k) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, wanted[k]));
      found |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(hit))) << i;
    }
  }
#endif
  for (; i < n; ++i)
    for (char b : bytes)
      if (p[i] == b) found |= 1ull << i;
  return found;
}

// The bytes the faster walk stops at: those that may begin a token it
// looks at (or hide one); the ends of statements (when asked for); the
// line end (a stop in a directive, else only counted).
constexpr char kAlwaysStops[] = {'"', '\'', '/', '#', '\\', '('};
constexpr char kStatementEnds[] = {';', '{', '}'};
constexpr char kLineEnds[] = {'\n'};

}  // namespace

void CxxLexer::classify(uint32_t at) {
  block_at_ = at;
  block_size_ = size_ - at < 64 ? size_ - at : 64;
  block_always_ = bytes_among(data_ + at, block_size_, kAlwaysStops);
  block_lines_ = bytes_among(data_ + at, block_size_, kLineEnds);
  block_has_statement_ = false;  // made when asked for
}

void CxxLexer::count_lines_in(uint64_t lines) {
  // (A few a block: cheaper than a population count without its
  // instruction.)
  uint32_t count = 0;
  for (uint64_t rest = lines; rest != 0; rest &= rest - 1) ++count;
  lines_in(count, block_at_ + 63 - static_cast<uint32_t>(std::countl_zero(lines)));
}

uint32_t CxxLexer::skip_plain(uint32_t at, bool statement_ends, const NameFilter &names) {
  for (;;) {
    if (at >= size_) return size_;
    // (A position before the block wraps around to a large offset.)
    uint32_t offset = at - block_at_;
    if (offset >= block_size_) {
      classify(at);
      offset = 0;
    }
    if (statement_ends && !block_has_statement_) {
      block_statement_ = bytes_among(data_ + block_at_, block_size_, kStatementEnds);
      block_has_statement_ = true;
    }
    const uint64_t ahead = ~0ull << offset;
    uint64_t stops = (block_always_ | (statement_ends ? block_statement_ : 0) |
                      (in_directive_ ? block_lines_ : 0)) & ahead;
    uint64_t lines = block_lines_ & ahead;
    for (; stops != 0; stops &= stops - 1) {
      const uint32_t stop = static_cast<uint32_t>(std::countr_zero(stops));
      if (const uint64_t before = lines & ((1ull << stop) - 1)) {
        count_lines_in(before);
        lines &= ~before;
      }
      const uint32_t p = block_at_ + stop;
      // A parenthesis that no wanted name can stand before is passed here.
      if (data_[p] != '(' || !no_call_before(p, names)) return p;
      line_has_token_ = true;
    }
    if (lines != 0) count_lines_in(lines);
    at = block_at_ + block_size_;
  }
}

void CxxLexer::settle_line(uint32_t from, uint32_t to) {
  if (line_has_token_) return;
  for (uint32_t j = from > line_start_ ? from : line_start_; j < to; ++j)
    if (!is(data_[j], kBlank)) {
      line_has_token_ = true;
      return;
    }
}

CxxToken CxxLexer::next_call(const NameFilter &names, bool statement_ends) {
  for (;;) {
    // A directive's name, and the header name an #include-like one may
    // have next, come from next(), which tells them; only what the walk
    // would return of them is returned.
    if (in_directive_ && (directive_tokens_ == 0 || header_name_next_)) {
      CxxToken t = next();
      const bool statement_end = t.kind == CxxToken::kPunct &&
                                 (t.punct == CxxToken::kSemicolon || t.punct == CxxToken::kOpenBrace ||
                                  t.punct == CxxToken::kCloseBrace);
      if (t.kind == CxxToken::kComment || t.kind == CxxToken::kDirectiveEnd ||
          (t.kind == CxxToken::kString && t.unterminated) || (statement_end && statement_ends))
        return t;
      continue;
    }
    const uint32_t from = at_;
    const uint32_t i = skip_plain(from, statement_ends, names);
    at_ = i;
    // Whether the line holds a token yet, as next() keeps it, is needed
    // only where a directive or a comment may begin, and before a splice
    // (which joins the next line to this one): settle_line() looks back
    // then; every other stop is a token of the line.
    if (i >= size_ || data_[i] == '\n') return next();  // the end, or a directive's
    const char c = data_[i];
    switch (c) {
      case '\\':
        settle_line(from, i);
        if (const uint32_t n = splice_at(i)) {
          at_ = i + n;
          new_line(at_);
        } else {
          at_ = i + 1;  // a stray backslash, a token of its own
          line_has_token_ = true;
        }
        continue;
      case '/': {
        const char d = i + 1 < size_ ? data_[i + 1] : '\0';
        if (d != '/' && d != '*') {
          at_ = i + 1;
          line_has_token_ = true;
          continue;
        }
        settle_line(from, i);
        CxxToken t = start_token(i);
        t.first_on_line = !line_has_token_;
        lex_comment(&t);
        comment_end_ = t.end;
        t.end_line = line_;
        return t;
      }
      case '"': {
        // Its prefix, if any, is the name just before it.
        uint32_t p = i;
        while (p > start_ && i - p < 4 && is(data_[p - 1], kIdent)) --p;
        // A longer name is no prefix, nor the suffix of a literal ("x"L,
        // the literal lexed already, splices between or not), nor the tail
        // of a number (1.u8), nor a name spliced on.
        bool glued = false;
        if (p < literal_end_ ||
            (p > start_ && (is(data_[p - 1], kIdent) || data_[p - 1] == '"' || data_[p - 1] == '\'')))
          p = i;
        uint32_t b = 0;
        if (p < i && p > start_ && data_[p - 1] == '\n' && splice_ends_at(p - 1, &b)) {
          glued = b > start_ && (is(data_[b - 1], kIdent) || data_[b - 1] == '"' ||
                                 data_[b - 1] == '\'');
        }
        if (p < i && !glued) {
          bool spliced = false;
          glued = number_through(p, &spliced) != 0;
        }
        if (glued) p = i;
        at_ = p;
        CxxToken t = start_token(p);
        lex_identifier_or_literal(&t);
        if (t.kind != CxxToken::kString) {  // a name glued to a plain literal
          at_ = i;
          t = start_token(i);
          lex_quoted(&t, '"');
        }
        line_has_token_ = true;
        if (t.unterminated) {
          t.end_line = line_;
          return t;
        }
        continue;
      }
      case '\'': {
        // A digit separator inside a number, or a character literal.
        bool spliced = false;
        const uint32_t end = number_through(i, &spliced);
        if (end != 0) {  // the number is a token of the line
          if (spliced) count_splices(i, end);
          at_ = end;
          line_has_token_ = true;
          continue;
        }
        CxxToken t = start_token(i);
        lex_quoted(&t, '\'');
        line_has_token_ = true;
        continue;
      }
      case '#':
        settle_line(from, i);
        if (!in_directive_ && !line_has_token_) {
          // A directive begins, as next() begins one: its name comes next.
          in_directive_ = true;
          directive_tokens_ = 0;
          header_name_next_ = false;
          at_ = i + 1;
          line_has_token_ = true;
          continue;
        }
        at_ = i + 1;
        line_has_token_ = true;
        continue;
      case '(': {
        CxxToken t = start_token(i);
        callee_before(i, names, &t);
        at_ = i + 1;
        line_has_token_ = true;
        if (t.callee_end == t.callee_begin) continue;
        t.kind = CxxToken::kPunct;
        t.punct = CxxToken::kOpenParen;
        t.end = at_;
        return t;
      }
      default: {  // ';', '{', '}'
        at_ = i + 1;
        line_has_token_ = true;
        if (!statement_ends) continue;
        CxxToken t = start_token(i);
        t.kind = CxxToken::kPunct;
        t.punct = c == ';' ? CxxToken::kSemicolon : c == '{' ? CxxToken::kOpenBrace : CxxToken::kCloseBrace;
        t.end = at_;
        return t;
      }
    }
  }
}

void CxxLexer::lex_comment(CxxToken *t) {
  t->kind = CxxToken::kComment;
  earlier_comment_end_ = comment_end_;
  comment_begin_ = at_;
  uint32_t i = at_ + 2;
  if (data_[at_ + 1] == '/') {
    // To the line end, unless a splice continues the comment.
    for (;;) {
      const void *nl = std::memchr(data_ + i, '\n', size_ - i);
      if (nl == nullptr) {
        i = size_;
        break;
      }
      const uint32_t n = static_cast<uint32_t>(static_cast<const char *>(nl) - data_);
      uint32_t back = n;
      if (back > i && data_[back - 1] == '\r') --back;
      while (back > i && (data_[back - 1] == ' ' || data_[back - 1] == '\t')) --back;
      if (back > i && data_[back - 1] == '\\') {
        t->spliced = true;
        i = n + 1;
        new_line(i);
        continue;
      }
      i = n;
      if (i > at_ && data_[i - 1] == '\r') --i;  // the line end is not the comment's
      break;
    }
    t->end = at_ = i;
    return;
  }
  for (;;) {
    const uint32_t s = find_counting_lines(i, '*');
    if (s >= size_) {
      t->unterminated = true;
      t->end = at_ = size_;
      return;
    }
    uint32_t j = s + 1;
    // A splice may stand between the star and the slash.
    for (uint32_t n; (n = splice_at(j)) != 0;) {
      t->spliced = true;
      j += n;
      new_line(j);
    }
    if (j < size_ && data_[j] == '/') {
      t->end = at_ = j + 1;
      return;
    }
    i = j;
  }
}

void CxxLexer::lex_identifier_or_literal(CxxToken *t) {
  bool spliced = false;
  const uint32_t end = skip_ident(at_, &spliced);
  t->spliced = spliced;
  const char next = end < size_ ? data_[end] : '\0';
  if (!spliced && (next == '"' || next == '\'')) {
    const std::string_view word(data_ + at_, end - at_);
    bool raw = false;
    std::string_view prefix = word;
    if (!prefix.empty() && prefix.back() == 'R' && next == '"') {
      raw = true;
      prefix.remove_suffix(1);
    }
    CxxToken::Encoding encoding = CxxToken::kPlain;
    bool literal = true;
    if (prefix.empty()) {
      literal = raw;
    } else if (prefix == "u8") {
      encoding = CxxToken::kUtf8;
    } else if (prefix == "L") {
      encoding = CxxToken::kWide;
    } else if (prefix == "u") {
      encoding = CxxToken::kUtf16;
    } else if (prefix == "U") {
      encoding = CxxToken::kUtf32;
    } else {
      literal = false;
    }
    if (literal) {
      t->encoding = encoding;
      t->raw = raw;
      at_ = end;
      if (raw) {
        lex_raw(t);
      } else {
        lex_quoted(t, next);  // the prefix belongs to the token
      }
      return;
    }
  }
  t->kind = CxxToken::kIdentifier;
  t->end = at_ = end;
}

uint32_t CxxLexer::number_end(uint32_t at, bool *spliced) const {
  uint32_t i = at + 1;
  for (;;) {
    if (i >= size_) break;
    const char c = data_[i];
    if ((c == '+' || c == '-') &&
        (data_[i - 1] == 'e' || data_[i - 1] == 'E' || data_[i - 1] == 'p' || data_[i - 1] == 'P')) {
      ++i;
    } else if (is(c, kIdent) || c == '.') {
      ++i;
    } else if (c == '\'' && i + 1 < size_ && is(data_[i + 1], kIdent)) {
      i += 2;  // a digit separator
    } else if (const uint32_t n = splice_at(i); n != 0 && i + n < size_ &&
                                                (is(data_[i + n], kIdent) || data_[i + n] == '.')) {
      *spliced = true;
      i += n;
    } else {
      break;
    }
  }
  return i;
}

uint32_t CxxLexer::number_through(uint32_t at, bool *spliced) const {
  // Whether the byte at J may belong to a number that goes on after it: a
  // name's byte, a dot, an exponent's sign.
  const auto number_byte = [&](uint32_t j) {
    const char c = data_[j];
    if (is(c, kIdent) || c == '.') return true;
    return (c == '+' || c == '-') && j > start_ && data_[j - 1] != '\0' &&
           std::strchr("eEpP", data_[j - 1]) != nullptr;
  };
  uint32_t k = at;
  for (;;) {
    // Back over what a number may hold: those bytes and the digit
    // separators between them; the walk forward below tells what it was.
    while (k > start_) {
      const char c = data_[k - 1];
      if (c == '\'') {
        if (k < start_ + 2 || k >= size_ || !is(data_[k], kIdent) || !number_byte(k - 2)) break;
        --k;
      } else if (number_byte(k - 1)) {
        k -= (c == '+' || c == '-') ? 2 : 1;
      } else {
        break;
      }
    }
    uint32_t b = 0;  // a splice: the number may go on before it
    if (k < start_ + 2 || data_[k - 1] != '\n' || !splice_ends_at(k - 1, &b)) break;
    if (b == start_ || !number_byte(b - 1)) break;
    k = b;
  }
  if (k < literal_end_) k = literal_end_;
  while (k < at) {
    if (is(data_[k], kDigit) || (data_[k] == '.' && is(data_[k + 1], kDigit))) {
      const uint32_t end = number_end(k, spliced);
      if (end > at) return end;
      k = end;
    } else if (is(data_[k], kIdent)) {
      bool ignored = false;
      k = skip_name(k, &ignored);
    } else if (const uint32_t n = splice_at(k)) {
      k += n;
    } else {
      ++k;
    }
  }
  return 0;
}

void CxxLexer::count_splices(uint32_t from, uint32_t to) {
  while (from < to)
    if (const uint32_t n = splice_at(from)) {
      from += n;
      new_line(from);
    } else {
      ++from;
    }
}

void CxxLexer::lex_number(CxxToken *t) {
  bool spliced = false;
  const uint32_t end = number_end(at_, &spliced);
  if (spliced) {
    t->spliced = true;
    count_splices(at_, end);
  }
  t->kind = CxxToken::kNumber;
  t->end = at_ = end;
}

uint32_t CxxLexer::skip_suffix(uint32_t at, CxxToken *t) {
  // A user-defined suffix, which a splice may stand before.
  if (at >= size_ || (data_[at] != '\\' && !is(data_[at], kIdent))) return at;  // mostly
  uint32_t j = at;
  while (const uint32_t n = splice_at(j)) j += n;
  if (j >= size_ || !is(data_[j], kIdent) || is(data_[j], kDigit)) return at;
  if (j > at) {
    t->spliced = true;
    count_splices(at, j);
  }
  t->has_suffix = true;
  bool spliced = false;
  j = skip_ident(j, &spliced);
  t->spliced |= spliced;
  return j;
}

uint32_t CxxLexer::find_any(uint32_t at, char a, char b, char c) const {
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c);
  for (; size_ - at >= 16; at += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data_ + at));
    const uint32_t found = static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)), _mm_cmpeq_epi8(v, vc))));
    if (found != 0) return at + static_cast<uint32_t>(std::countr_zero(found));
  }
#endif
  while (at < size_ && data_[at] != a && data_[at] != b && data_[at] != c) ++at;
  return at;
}

uint32_t CxxLexer::find_counting_lines(uint32_t at, char c) {
#if defined(__SSE2__)
  const __m128i vc = _mm_set1_epi8(c), newline = _mm_set1_epi8('\n');
  for (; size_ - at >= 16; at += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data_ + at));
    const uint32_t found = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, vc)));
    uint32_t lines = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, newline)));
    if (found != 0) lines &= (found & -found) - 1;  // those before it
    for (uint32_t rest = lines; rest != 0; rest &= rest - 1)
      new_line(at + static_cast<uint32_t>(std::countr_zero(rest)) + 1);
    if (found != 0) return at + static_cast<uint32_t>(std::countr_zero(found));
  }
#endif
  for (; at < size_ && data_[at] != c; ++at)
    if (data_[at] == '\n') new_line(at + 1);
  return at;
}

void CxxLexer::lex_quoted(CxxToken *t, char quote) {
  t->kind = quote == '"' ? CxxToken::kString : CxxToken::kChar;
  uint32_t i = at_ + 1;
  for (;;) {
    i = find_any(i, quote, '\n', '\\');
    if (i >= size_) {
      t->unterminated = true;
      break;
    }
    const char c = data_[i];
    if (c == quote) {
      ++i;
      i = skip_suffix(i, t);
      break;
    }
    if (c == '\n') {
      t->unterminated = true;
      if (i > at_ && data_[i - 1] == '\r') --i;
      break;
    }
    if (c == '\\') {
      if (const uint32_t n = splice_at(i)) {
        t->spliced = true;
        i += n;
        new_line(i);
        continue;
      }
      // The escaped byte cannot end the literal; a line end after the
      // backslash (blanks between) was a splice.
      i += (i + 1 < size_ && data_[i + 1] != '\n') ? 2 : 1;
      continue;
    }
  }
  t->end = literal_end_ = at_ = i;
}

void CxxLexer::lex_raw(CxxToken *t) {
  t->kind = CxxToken::kString;
  // at_ is at the opening quote.  The delimiter: at most 16 characters,
  // none of them a blank, a parenthesis, a backslash or a control byte.
  uint32_t i = at_ + 1;
  const uint32_t delimiter = i;
  while (i < size_ && i - delimiter <= 16) {
    const unsigned char c = static_cast<unsigned char>(data_[i]);
    if (c == '(' || c == ')' || c == '\\' || c == '"' || c <= 0x20 || c == 0x7F) break;
    ++i;
  }
  if (i >= size_ || data_[i] != '(' || i - delimiter > 16) {
    // Not a raw string a compiler takes: the rest of the line is lost.
    t->bad_delimiter = t->unterminated = true;
    const void *nl = std::memchr(data_ + i, '\n', size_ - i);
    t->end = literal_end_ = at_ = nl ? static_cast<uint32_t>(static_cast<const char *>(nl) - data_) : size_;
    return;
  }
  const uint32_t length = i - delimiter;
  const uint32_t body = i + 1;
  for (uint32_t j = body;;) {
    const void *close = std::memchr(data_ + j, ')', size_ - j);
    if (close == nullptr) {
      count_lines(body, size_);
      t->unterminated = true;
      t->end = literal_end_ = at_ = size_;
      return;
    }
    const uint32_t c = static_cast<uint32_t>(static_cast<const char *>(close) - data_);
    if (size_ - c > length + 1 && std::memcmp(data_ + c + 1, data_ + delimiter, length) == 0 &&
        data_[c + 1 + length] == '"') {
      count_lines(body, c);
      i = skip_suffix(c + length + 2, t);
      t->end = literal_end_ = at_ = i;
      return;
    }
    j = c + 1;
  }
}

void CxxLexer::lex_header_name(CxxToken *t) {
  t->kind = CxxToken::kHeaderName;
  uint32_t i = at_ + 1;
  while (i < size_ && data_[i] != '>' && data_[i] != '\n') ++i;
  if (i < size_ && data_[i] == '>') {
    ++i;
  } else {
    t->unterminated = true;
  }
  t->end = literal_end_ = at_ = i;
}

void CxxLexer::lex_punct(CxxToken *t) {
  t->kind = CxxToken::kPunct;
  const char c = data_[at_];
  const char d = at_ + 1 < size_ ? data_[at_ + 1] : '\0';
  uint32_t length = 1;
  switch (c) {
    case '(': t->punct = CxxToken::kOpenParen; break;
    case ')': t->punct = CxxToken::kCloseParen; break;
    case '{': t->punct = CxxToken::kOpenBrace; break;
    case '}': t->punct = CxxToken::kCloseBrace; break;
    case '[': t->punct = CxxToken::kOpenBracket; break;
    case ']': t->punct = CxxToken::kCloseBracket; break;
    case ',': t->punct = CxxToken::kComma; break;
    case ';': t->punct = CxxToken::kSemicolon; break;
    case '#':
      t->punct = CxxToken::kHash;
      if (d == '#') length = 2;
      break;
    case '.': t->punct = CxxToken::kDot; break;
    case ':':
      if (d == ':') {
        t->punct = CxxToken::kScope;
        length = 2;
      } else {
        t->punct = CxxToken::kOther;
      }
      break;
    case '-':
      if (d == '>') {
        t->punct = CxxToken::kArrow;
        length = 2;
      } else {
        t->punct = CxxToken::kOther;
      }
      break;
    default: t->punct = CxxToken::kOther; break;
  }
  t->end = at_ += length;
}

void position_in(const CxxLexer &lexer, const CxxToken &t, uint32_t offset, uint32_t *line,
                 uint32_t *column) {
  const char *data = lexer.data();
  uint32_t l = t.line;
  uint32_t line_start = t.begin - (t.column - 1);
  for (uint32_t i = t.begin; i < offset; ++i)
    if (data[i] == '\n') {
      ++l;
      line_start = i + 1;
    }
  *line = l;
  *column = offset - line_start + 1;
}

void spelling_of(const CxxLexer &lexer, const CxxToken &t, Text *out) {
  const char *data = lexer.data();
  for (uint32_t i = t.begin; i < t.end;) {
    if (const uint32_t n = lexer.splice_at(i)) {
      i += n;
      continue;
    }
    uint32_t j = i + 1;
    while (j < t.end && data[j] != '\\') ++j;
    out->append(data + i, j - i);
    i = j;
  }
}

bool decode_literal(const CxxLexer &lexer, const CxxToken &t, Text *out, LiteralReport report,
                    void *context) {
  const char *data = lexer.data();
  uint32_t i = t.begin;
  while (i < t.end && data[i] != '"' && data[i] != '\'') ++i;  // the prefix
  if (i >= t.end) return true;
  const char quote = data[i++];
  if (t.raw) {
    const uint32_t open = static_cast<uint32_t>(
        static_cast<const char *>(std::memchr(data + i, '(', t.end - i)) - data);
    const uint32_t length = open - i;
    uint32_t close = t.end;
    if (!t.unterminated) {
      close = t.end - 1;  // the closing quote, before any suffix
      while (data[close] != '"') --close;
      close -= length + 1;
    }
    for (uint32_t j = open + 1; j < close; ++j) {
      if (data[j] == '\r' && j + 1 < close && data[j + 1] == '\n') continue;
      out->push_back(data[j]);
    }
    return true;
  }
  bool ok = true;
  const auto fail = [&](uint32_t at, std::string_view what) {
    report(context, at, true, what);
    ok = false;
  };
  const uint32_t end = t.end;
  while (i < end) {
    const char c = data[i];
    if (c == quote) break;
    if (c != '\\') {
      // A run of plain bytes at once.
      uint32_t j = i + 1;
      while (j < end && data[j] != quote && data[j] != '\\') ++j;
      out->append(data + i, j - i);
      i = j;
      continue;
    }
    if (const uint32_t n = lexer.splice_at(i)) {
      i += n;
      continue;
    }
    const uint32_t escape = i;
    if (i + 1 >= end) {
      ++i;
      break;
    }
    const char e = data[i + 1];
    i += 2;
    switch (e) {
      case '\'': case '"': case '?': case '\\': out->push_back(e); continue;
      case 'a': out->push_back('\a'); continue;
      case 'b': out->push_back('\b'); continue;
      case 'f': out->push_back('\f'); continue;
      case 'n': out->push_back('\n'); continue;
      case 'r': out->push_back('\r'); continue;
      case 't': out->push_back('\t'); continue;
      case 'v': out->push_back('\v'); continue;
      case 'e': case 'E': out->push_back('\x1B'); continue;
      default: break;
    }
    if (e >= '0' && e <= '7') {
      uint32_t value = static_cast<uint32_t>(e - '0');
      for (int k = 0; k < 2 && i < end && is(data[i], kOctal); ++k) value = value * 8 + static_cast<uint32_t>(data[i++] - '0');
      if (value > 0xFF) {
        fail(escape, "octal escape sequence out of range");
      } else {
        out->push_back(static_cast<char>(value));
      }
      continue;
    }
    const bool delimited = i < end && data[i] == '{' && (e == 'o' || e == 'x' || e == 'u');
    if (e == 'N') {
      fail(escape, "named character escapes (\\N{...}) are not supported; write the character or \\u");
      if (i < end && data[i] == '{')
        while (i < end && data[i] != '}' && data[i] != quote) ++i;
      if (i < end && data[i] == '}') ++i;
      continue;
    }
    if (e == 'x' || e == 'u' || e == 'U' || (e == 'o' && delimited)) {
      const int base = e == 'o' ? 8 : 16;
      const uint32_t max_digits = delimited ? 0xFFFFFFFF : (e == 'u' ? 4 : e == 'U' ? 8 : 0xFFFFFFFF);
      if (delimited) ++i;
      uint64_t value = 0;
      uint32_t digits = 0;
      bool overflow = false;
      while (i < end && digits < max_digits) {
        const int v = hex_value(data[i]);
        if (v < 0 || v >= base) break;
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(v);
        if (value > 0xFFFFFFFF) overflow = true, value = 0xFFFFFFFF;
        ++digits;
        ++i;
      }
      if (delimited) {
        if (i >= end || data[i] != '}') {
          fail(escape, "delimited escape sequence without its closing '}'");
          continue;
        }
        ++i;
      }
      if (digits == 0) {
        fail(escape, std::string_view(e == 'o' ? "\\o{} holds no digits" : "escape sequence without its hexadecimal digits"));
        continue;
      }
      if ((e == 'u' || e == 'U') && !delimited && digits != (e == 'u' ? 4u : 8u)) {
        fail(escape, "incomplete universal character name");
        continue;
      }
      if (e == 'u' || e == 'U') {
        if (overflow || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
          fail(escape, "universal character name names no character");
        } else {
          put_utf8(out, static_cast<uint32_t>(value));
        }
      } else if (overflow || value > 0xFF) {
        fail(escape, e == 'o' ? "octal escape sequence out of range"
                              : "hexadecimal escape sequence out of range");
      } else {
        out->push_back(static_cast<char>(value));
      }
      continue;
    }
    // Unknown: the character itself, as the compilers do.
    char text[64];
    const unsigned char shown = static_cast<unsigned char>(e);
    if (shown >= 0x20 && shown < 0x7F) {
      std::snprintf(text, sizeof text, "unknown escape sequence '\\%c'", e);
    } else {
      std::snprintf(text, sizeof text, "unknown escape sequence '\\' before byte 0x%02X", shown);
    }
    report(context, escape, false, text);
    out->push_back(e);
  }
  return ok;
}

}  // namespace tolk::authoring
