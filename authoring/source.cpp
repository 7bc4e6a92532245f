// The source reader: one pass over the lines builds each entry; checks
// that need the whole file (duplicates, the header's rule against every
// plural entry) run after it.
#include "authoring/source.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>
#include <unordered_set>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "authoring/c_format.h"
#include "authoring/entry_state.h"
#include "authoring/header_check.h"
#include "authoring/huge_pages.h"
#include "authoring/writer.h"
#include "common/alloc.h"

namespace tolk::authoring {
namespace {

// Where a piece of a string's value starts in the source, so that a
// problem found inside the header's text can be placed on its line.
struct Segment {
  size_t offset;
  Pos pos;
};

// A decoded string: LENGTH bytes at AT of the buffer the reader decodes
// into (the source itself, see Reader).
struct Part {
  size_t at = 0;
  size_t length = 0;
  size_t end() const { return at + length; }
};

// The entry being read.  The previous strings ("#|" lines) are read only
// into a document.
struct Draft {
  bool has_context = false, has_id = false, has_plural = false, has_str = false;
  bool obsolete = false;
  bool nul_in_key = false;  // a NUL decoded into msgctxt or msgid (an error)
  Part context, id, plural, str;
  Pos context_pos, id_pos, plural_pos, str_pos;
  Pos first;  // the entry's first line, comments included
  bool has_previous_context = false, has_previous_id = false, has_previous_plural = false;
  Part previous_context, previous_id, previous_plural;
  Vec<Part> forms;
  Vec<Pos> form_pos;
  Vec<Segment> str_segments;  // of msgstr, kept for the header only
  bool empty() const { return !has_context && !has_id && !has_plural && !has_str && forms.empty(); }
  bool has_translation() const { return has_str || !forms.empty(); }
  bool is_header() const { return has_id && !has_context && id.length == 0; }
  // Back to an empty entry, keeping the vectors' memory for the next one.
  void clear() {
    has_context = has_id = has_plural = has_str = obsolete = nul_in_key = false;
    has_previous_context = has_previous_id = has_previous_plural = false;
    context = id = plural = str = Part{};
    first = Pos{};
    forms.clear();
    form_pos.clear();
    str_segments.clear();
  }
};

// One finished entry of a compile, in 32 bytes: its message, and what the
// whole-file checks need.  Once they are done the block of records turns
// into the block of messages in place (a message takes the same room), so
// that a compile never holds both.
struct Record {
  const char *id;               // the key (context 0x04 id), then a plural's NUL and plural
  uint32_t id_length;           // after an error, with a NUL in the key: the key's alone
  uint32_t translation_offset;  // from ID
  uint32_t translation_length;
  uint32_t flags;
  Pos id_pos;
};
static_assert(sizeof(Record) == sizeof(tolk::writer::Message));
constexpr uint32_t kKeep = 1;        // goes into the catalog
constexpr uint32_t kKeyHoldsNul = 2;  // after an error: compared whole for duplicates

// A plural entry read before the header: its count is checked at the end.
struct DeferredCount {
  uint32_t forms;
  size_t first_pos;  // its forms' positions, in the reader's deferred_pos_
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// The keywords of an entry's strings.  Told apart by length and bytes
// rather than a chain of string compares: every string line is one.
enum class Keyword { kOther, kContext, kId, kPlural, kStr };
Keyword classify(std::string_view word) {
  switch (word.size()) {
    case 5: return std::memcmp(word.data(), "msgid", 5) == 0 ? Keyword::kId : Keyword::kOther;
    case 6: return std::memcmp(word.data(), "msgstr", 6) == 0 ? Keyword::kStr : Keyword::kOther;
    case 7: return std::memcmp(word.data(), "msgctxt", 7) == 0 ? Keyword::kContext : Keyword::kOther;
    case 12:
      return std::memcmp(word.data(), "msgid_plural", 12) == 0 ? Keyword::kPlural : Keyword::kOther;
    default: return Keyword::kOther;
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The number of newlines in the SIZE bytes at TEXT.  Counted in bytes
// side by side, 16 at a time, for up to 255 rounds before they are added
// up: a plain count widens every comparison to a word and is several
// times slower over a big source.
size_t count_lines(const char *text, size_t size) {
  constexpr size_t kWidth = 16, kRounds = 255;
  size_t total = 0, at = 0;
  while (size - at >= kWidth) {
    const size_t rounds = std::min(kRounds, (size - at) / kWidth);
    unsigned char lanes[kWidth] = {};
    for (size_t r = 0; r < rounds; ++r, at += kWidth)
      for (size_t k = 0; k < kWidth; ++k) lanes[k] += text[at + k] == '\n';
    for (size_t k = 0; k < kWidth; ++k) total += lanes[k];
  }
  for (; at < size; ++at) total += text[at] == '\n';
  return total;
}

// Where the first quote or backslash at or after AT in TEXT is (its size
// when there is none): 16 bytes at a time where the processor compares
// them side by side (else eight, in a word), as most of a source is the
// plain text inside its strings.
size_t plain_run(std::string_view text, size_t at) {
#if defined(__SSE2__)
  const __m128i quotes = _mm_set1_epi8('"'), backslashes = _mm_set1_epi8('\\');
  for (; at + 16 <= text.size(); at += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text.data() + at));
    const uint32_t found = static_cast<uint32_t>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(v, quotes), _mm_cmpeq_epi8(v, backslashes))));
    if (found != 0) return at + static_cast<size_t>(std::countr_zero(found));
  }
#endif
  constexpr uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
  constexpr uint64_t kQuotes = kOnes * '"', kBackslashes = kOnes * '\\';
  for (; at + 8 <= text.size(); at += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    // The high bit of each byte that equals one of them: exact for the
    // first such byte, which is all that is used.
    const uint64_t q = word ^ kQuotes, b = word ^ kBackslashes;
    const uint64_t found = ((q - kOnes) & ~q & kHigh) | ((b - kOnes) & ~b & kHigh);
    if (found != 0) return at + static_cast<size_t>(__builtin_ctzll(found)) / 8;
  }
  while (at < text.size() && text[at] != '"' && text[at] != '\\') ++at;
  return at;
}

// Where the line that starts at AT of the SIZE bytes at TEXT ends (at its
// newline, or SIZE): lines are short, so a search inline, 16 bytes at a
// time, costs less than a call.
size_t line_end(const char *text, size_t size, size_t at) {
#if defined(__SSE2__)
  const __m128i newlines = _mm_set1_epi8('\n');
  for (; at + 16 <= size; at += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + at));
    const uint32_t found = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, newlines)));
    if (found != 0) return at + static_cast<size_t>(std::countr_zero(found));
  }
#endif
  const void *nl = std::memchr(text + at, '\n', size - at);
  return nl != nullptr ? static_cast<size_t>(static_cast<const char *>(nl) - text) : size;
}

// Where the keyword at AT of TEXT ends: at the first byte that is not a
// lowercase letter or '_' (16 at a time where the processor compares them
// side by side; the signed comparisons leave the bytes above 0x7f out).
size_t word_end(std::string_view text, size_t at) {
#if defined(__SSE2__)
  const __m128i before_a = _mm_set1_epi8('a' - 1), after_z = _mm_set1_epi8('z' + 1),
                underscore = _mm_set1_epi8('_');
  for (; at + 16 <= text.size(); at += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text.data() + at));
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(v, before_a), _mm_cmpgt_epi8(after_z, v));
    const uint32_t other = ~static_cast<uint32_t>(_mm_movemask_epi8(
                               _mm_or_si128(letter, _mm_cmpeq_epi8(v, underscore)))) & 0xffffu;
    if (other != 0) return at + static_cast<size_t>(std::countr_zero(other));
  }
#endif
  while (at < text.size() && ((text[at] >= 'a' && text[at] <= 'z') || text[at] == '_')) ++at;
  return at;
}

// The reader decodes every string in place, over the source bytes it has
// already read: a decoded string is never longer than its quoted form,
// and the one separator byte an entry's parts are joined with (0x04 after
// a context, NUL before a plural and between forms) is paid for by the
// keyword in front of the part.  So an entry written in the usual order
// (msgctxt, msgid, msgid_plural, msgstr or msgstr[N]) ends up as the
// catalog stores it, key and translation each in one piece, with no copy
// and no allocation per string.
//
// Read into a document, the strings are decoded into a buffer of the
// document's own instead, so that the comments, kept as views of the
// source, stay as they were written; obsolete entries ("#~") and previous
// strings ("#|"), which a catalog never holds, are read too.
class Reader {
 public:
  Reader(char *data, size_t size, const SourceOptions &options, MessageList *out,
         std::vector<Diagnostic> *diagnostics)
      : source_(data), data_(data), size_(size), options_(options), out_(out),
        diagnostics_(diagnostics) {}
  Reader(const char *source, size_t size, Document *document,
         std::vector<Diagnostic> *diagnostics)
      : source_(source), data_(document->storage(size + 1)), size_(size),
        options_(document_options_), diagnostics_(diagnostics), doc_(document) {}
  Reader(const Reader &) = delete;
  Reader &operator=(const Reader &) = delete;
  ~Reader() { tolk::mem::release(records_); }

  bool run();
  const DiagnosticCounts &counts() const { return counts_; }

 private:
  void error(Pos at, std::string text) { add(at, Diagnostic::kError, std::move(text)); }
  void warning(Pos at, std::string text) { add(at, Diagnostic::kWarning, std::move(text)); }
  // Past the bound an error or warning is only counted, and so is a note
  // that belongs to one not stored.
  void add(Pos at, Diagnostic::Kind kind, std::string text) {
    if (kind == Diagnostic::kError) failed_ = true;
    if (kind != Diagnostic::kNote) {
      uint64_t &count = kind == Diagnostic::kError ? counts_.errors : counts_.warnings;
      stored_last_ = ++count <= kStoredDiagnostics;
      if (!stored_last_ && first_unstored_.line == 0) first_unstored_ = at;
    }
    if (stored_last_) diagnostics_->push_back({at.line, at.column, kind, std::move(text)});
  }

  std::string_view view(const Part &p) const { return {data_ + p.at, p.length}; }
  // Starts *PART at the write position, after SEPARATOR when the part
  // AFTER (which the separator joins it to) ends there.
  void begin(Part *part, const Part *after, char separator) {
    if (after != nullptr && after->end() == written_) data_[written_++] = separator;
    *part = Part{written_, 0};
  }
  void append(Part *target, const char *bytes, size_t n) {
    std::memmove(data_ + written_, bytes, n);
    written_ += n;
    target->length += n;
  }
  void append(Part *target, char c) {
    data_[written_++] = c;
    ++target->length;
  }

  // Where reading starts (past a UTF-8 byte-order mark) in *START; false
  // when the source is in a wide encoding (reported).
  bool start_of_text(size_t *start);
  // The last note, when some diagnostics were only counted.
  void note_unstored();
  // Reads every line from byte START on.
  void read_lines(size_t start);
  // One line: inlined into the loop, which spends most of a compile here.
  __attribute__((always_inline)) inline void line(std::string_view text, uint32_t number);
  void comment(std::string_view text, size_t at, uint32_t number);
  void previous(std::string_view text, size_t at, uint32_t number);
  void keyword(std::string_view text, size_t at, uint32_t number);
  // Reads the quoted string at TEXT[AT] onto *TARGET; false after an error.
  bool string(std::string_view text, size_t at, uint32_t number, Part *target);
  void flags(std::string_view text);
  void finish();
  void finish_entry(const Draft &e);
  void add_record(const Record &r);
  void add_to_document(const Draft &e);
  void comment_block();
  void document_checks();
  void check_header(const Draft &header);
  void check_formats(const Draft &e);
  // The number of forms of a plural entry (positions FORM_POS) against
  // the header's nplurals.
  void check_plural_count(uint32_t forms, const Pos *form_pos);
  void whole_file_checks();
  void find_duplicates(const uint32_t *order);
  void report_duplicate(uint32_t again, uint32_t original);

  const char *source_;  // the lines read
  char *data_;          // where their strings are decoded (the source itself, or the document's)
  size_t size_;
  size_t written_ = 0;  // decoded bytes at the start of data_
  const SourceOptions &options_;
  MessageList *out_ = nullptr;  // the kept messages, sorted, at the end
  std::vector<Diagnostic> *diagnostics_;
  bool failed_ = false;
  DiagnosticCounts counts_;
  bool stored_last_ = true;  // the last error or warning was stored
  Pos first_unstored_;

  Draft entry_;
  bool pending_fuzzy_ = false, pending_c_format_ = false, pending_keep_empty_ = false;
  Part *last_ = nullptr;      // the string a continuation line adds to
  bool last_header_str_ = false;
  bool last_is_id_ = false;   // the continued string is msgctxt or msgid (no NUL allowed)
  // Every finished entry of a compile (a block from tolk::mem).
  Record *records_ = nullptr;
  size_t record_count_ = 0, record_capacity_ = 0;
  bool have_header_ = false;
  HeaderFacts header_;
  Pos first_plural_;  // the first plural entry compiled
  Vec<DeferredCount> deferred_;
  Vec<Pos> deferred_pos_;
  CFormat formats_[3];  // the message's, the plural's, a translation's (memory kept)

  // Read into a document only.
  Document *doc_ = nullptr;
  bool line_obsolete_ = false;     // the line being read began with "#~"
  Pos pending_first_;              // the first comment line of the coming entry
  Part *last_previous_ = nullptr;  // the previous string a "#|" continuation adds to
  SourceOptions document_options_;
};

// The wide encoding of a source, told by its byte-order mark or by the
// NUL bytes of its first line, as the name to convert from; NULL for a
// source of bytes.  *MARKED is set when a mark told it.
const char *wide_encoding(const char *text, size_t size, bool *marked) {
  const auto at = [&](size_t i) { return i < size ? static_cast<unsigned char>(text[i]) : 0x100u; };
  *marked = true;
  if (at(0) == 0xff && at(1) == 0xfe && at(2) == 0 && at(3) == 0) return "UTF-32LE";
  if (at(0) == 0 && at(1) == 0 && at(2) == 0xfe && at(3) == 0xff) return "UTF-32BE";
  if (at(0) == 0xff && at(1) == 0xfe) return "UTF-16LE";
  if (at(0) == 0xfe && at(1) == 0xff) return "UTF-16BE";
  *marked = false;
  if (size == 0) return nullptr;
  const char *line_end = static_cast<const char *>(std::memchr(text, '\n', size));
  const size_t first_line = line_end != nullptr ? static_cast<size_t>(line_end - text) : size;
  if (std::memchr(text, '\0', first_line) == nullptr) return nullptr;
  // ASCII text in the wide forms: "m\0s\0", "\0m\0s", "m\0\0\0", "\0\0\0m".
  if (at(0) != 0 && at(1) == 0 && at(2) == 0 && at(3) == 0) return "UTF-32LE";
  if (at(0) == 0 && at(1) == 0 && at(2) == 0 && at(3) != 0) return "UTF-32BE";
  if (at(0) != 0 && at(1) == 0) return "UTF-16LE";
  if (at(0) == 0 && at(1) != 0) return "UTF-16BE";
  return "";
}

bool Reader::start_of_text(size_t *start) {
  *start = 0;
  if (size_ >= 3 && std::memcmp(source_, "\xef\xbb\xbf", 3) == 0) {
    warning({1, 1}, "the source begins with a UTF-8 byte-order mark, which is not part of "
                    "the format: skipped");
    *start = 3;
    return true;
  }
  bool marked = false;
  const char *wide = wide_encoding(source_, size_, &marked);
  if (wide == nullptr) return true;
  if (size_ >= 4 && (std::memcmp(source_, "\xde\x12\x04\x95", 4) == 0 ||
                     std::memcmp(source_, "\x95\x04\x12\xde", 4) == 0)) {
    error({1, 1}, "this is a binary catalog, not a source (its source form: 'tolk decompile')");
  } else if (*wide == '\0') {
    error({1, 1}, "the first line holds NUL bytes: a source is text in an ASCII-compatible "
                  "charset such as UTF-8");
  } else {
    // With its mark, the converter takes the byte order from it and drops it.
    const std::string from = marked ? std::string(wide, 6) : wide;
    error({1, 1}, std::string("the source is ") + wide +
                      (marked ? " (by its byte-order mark)" : " (by the NUL bytes of its first line)") +
                      ", but a source is read as bytes in an ASCII-compatible charset: convert "
                      "it to UTF-8 first, e.g. 'iconv -f " + from + " -t UTF-8 FILE > NEW.po', "
                      "and name UTF-8 in its header");
  }
  return false;
}

bool Reader::run() {
  size_t start = 0;
  if (start_of_text(&start)) {
    if (doc_ == nullptr) {
      // Every entry takes two lines at least: room for all of them at once
      // spares the copies of a growing list (pages never used cost nothing).
      record_capacity_ = count_lines(source_, size_) / 2 + 1;
      records_ = static_cast<Record *>(tolk::mem::alloc(record_capacity_ * sizeof(Record)));
      if (records_ == nullptr) throw std::bad_alloc();
      advise_huge_pages(records_, record_capacity_ * sizeof(Record));
    }
    read_lines(start);
    finish();
    if (doc_ != nullptr) {
      comment_block();
      document_checks();
    } else {
      whole_file_checks();
    }
  }
  std::stable_sort(diagnostics_->begin(), diagnostics_->end(),
                   [](const Diagnostic &a, const Diagnostic &b) {
                     return a.line != b.line ? a.line < b.line : a.column < b.column;
                   });
  note_unstored();
  return !failed_;
}

void Reader::note_unstored() {
  const auto more = [](uint64_t count, const char *what) {
    const uint64_t n = count > kStoredDiagnostics ? count - kStoredDiagnostics : 0;
    return n == 0 ? std::string() : std::to_string(n) + " more " + what + (n == 1 ? "" : "s");
  };
  const std::string errors = more(counts_.errors, "error");
  const std::string warnings = more(counts_.warnings, "warning");
  if (errors.empty() && warnings.empty()) return;
  const std::string both = errors.empty() || warnings.empty() ? errors + warnings
                                                              : errors + " and " + warnings;
  diagnostics_->push_back({first_unstored_.line, first_unstored_.column, Diagnostic::kNote,
                           both + " not shown, the first of them here"});
}

inline void Reader::line(std::string_view text, uint32_t number) {
  size_t at = 0;
  while (at < text.size() && is_space(text[at])) ++at;
  if (at == text.size()) {
    // A blank line ends the entry; flags seen before it belong to none.
    if (!entry_.empty()) finish();
    pending_fuzzy_ = pending_c_format_ = pending_keep_empty_ = false;
    last_ = nullptr;
    last_previous_ = nullptr;
    if (doc_ != nullptr) comment_block();
    return;
  }
  line_obsolete_ = false;
  if (doc_ != nullptr && text[at] == '#' && at + 1 < text.size() && text[at + 1] == '~') {
    // An obsolete line: the rest is read as any line is, into an entry of
    // its own kind.
    line_obsolete_ = true;
    at += 2;
    while (at < text.size() && is_space(text[at])) ++at;
    if (at == text.size()) return;
    if (text[at] == '|') {
      if (entry_.has_translation()) finish();
      last_ = nullptr;
      if (entry_.empty() && pending_first_.line == 0)
        pending_first_ = {number, static_cast<uint32_t>(at + 1)};
      previous(text, at + 1, number);
      return;
    }
  }
  const char c = text[at];
  if (c == '#') {
    // A comment after a translation begins the next entry.
    if (entry_.has_translation()) finish();
    last_ = nullptr;
    if (doc_ != nullptr && entry_.empty() && pending_first_.line == 0)
      pending_first_ = {number, static_cast<uint32_t>(at + 1)};
    if (at + 1 < text.size() && text[at + 1] == ',') flags(text.substr(at + 2));
    if (doc_ != nullptr) comment(text, at, number);
    return;
  }
  last_previous_ = nullptr;
  if (c == '"') {
    if (doc_ != nullptr && last_ != nullptr && line_obsolete_ != entry_.obsolete) last_ = nullptr;
    if (last_ == nullptr) {
      error({number, static_cast<uint32_t>(at + 1)}, "string without a keyword before it");
      return;
    }
    const size_t before = last_->length;
    if (string(text, at, number, last_) && last_header_str_)
      entry_.str_segments.push_back({before, {number, static_cast<uint32_t>(at + 1)}});
    return;
  }
  keyword(text, at, number);
}

void Reader::read_lines(size_t start) {
  uint32_t number = 0;
  while (start < size_) {
    const size_t end = line_end(source_, size_, start);
    line(std::string_view(source_ + start, end - start), ++number);
    start = end + 1;
  }
}

void Reader::flags(std::string_view text) {
  for_each_flag(text, [this](std::string_view flag) {
    if (flag == "fuzzy") pending_fuzzy_ = true;
    if (flag == "c-format") pending_c_format_ = true;
    if (flag == "no-c-format") pending_c_format_ = false;
    if (flag == kKeepEmptyFlag) pending_keep_empty_ = true;
  });
}

void Reader::keyword(std::string_view text, size_t at, uint32_t number) {
  const Pos pos{number, static_cast<uint32_t>(at + 1)};
  size_t end = word_end(text, at);
  const std::string_view word = text.substr(at, end - at);
  last_ = nullptr;
  last_header_str_ = false;
  last_is_id_ = false;
  if (word.empty()) {
    error(pos, "expected a keyword or a quoted string");
    return;
  }
  const Keyword kind = classify(word);
  int index = -1;  // msgstr[N]
  Pos index_pos;
  if (kind == Keyword::kStr && end < text.size() && text[end] == '[') {
    index_pos = {number, static_cast<uint32_t>(end + 2)};
    size_t p = end + 1;
    uint64_t n = 0;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9' && n < 1000000) n = n * 10 + (text[p++] - '0');
    if (p == end + 1 || p >= text.size() || text[p] != ']') {
      error(index_pos, "malformed index of msgstr[N]");
      return;
    }
    index = static_cast<int>(n);
    end = p + 1;
  }
  size_t q = end;
  while (q < text.size() && is_space(text[q])) ++q;
  if (kind == Keyword::kOther) {
    error(pos, "unknown keyword '" + std::string(word) + "'");
    return;
  }
  if (q >= text.size() || text[q] != '"') {
    error({number, static_cast<uint32_t>(q + 1)},
          "expected a quoted string after '" + std::string(word) + "'");
    return;
  }

  Draft &e = entry_;
  // An obsolete line and an active one never share an entry.
  if (doc_ != nullptr && !e.empty() && e.obsolete != line_obsolete_) finish();
  Part *target = nullptr;
  if (kind == Keyword::kContext) {
    if (!e.empty()) finish();
    e.has_context = true;
    e.context_pos = pos;
    target = &e.context;
    begin(target, nullptr, 0);
    last_is_id_ = true;
  } else if (kind == Keyword::kId) {
    if (e.has_id || e.has_translation()) finish();
    e.has_id = true;
    e.id_pos = pos;
    target = &e.id;
    begin(target, e.has_context ? &e.context : nullptr, '\x04');
    last_is_id_ = true;
  } else if (kind == Keyword::kPlural) {
    if (!e.has_id) {
      error(pos, "msgid_plural without a msgid before it");
    } else if (e.has_plural || e.has_translation()) {
      error(pos, "msgid_plural must follow the msgid directly");
      return;
    }
    e.has_plural = true;
    e.plural_pos = pos;
    target = &e.plural;
    begin(target, e.has_id ? &e.id : nullptr, '\0');
  } else if (index < 0) {
    if (e.has_str) {
      error(pos, "a second msgstr in the same entry");
      return;
    }
    if (!e.forms.empty()) {
      error(pos, "msgstr after msgstr[N] in the same entry");
      return;
    }
    if (!e.has_id) error(pos, "msgstr without a msgid before it");
    else if (e.has_plural) error(pos, "a plural entry (with msgid_plural) needs msgstr[N], not msgstr");
    e.has_str = true;
    e.str_pos = pos;
    target = &e.str;
    begin(target, nullptr, 0);
    last_header_str_ = e.is_header();
  } else {
    if (e.has_str) {
      error(pos, "msgstr[N] after msgstr in the same entry");
      return;
    }
    if (!e.has_id) error(pos, "msgstr[N] without a msgid before it");
    else if (!e.has_plural && e.forms.empty())
      error(pos, "msgstr[N] in an entry without msgid_plural");
    const size_t expected = e.forms.size();
    if (static_cast<size_t>(index) != expected)
      error(index_pos, "msgstr[" + std::to_string(index) + "] out of order: expected msgstr[" +
                           std::to_string(expected) + "]");
    const Part previous = e.forms.empty() ? Part{} : e.forms.back();
    e.forms.emplace_back();
    e.form_pos.push_back(pos);
    target = &e.forms.back();
    begin(target, expected != 0 ? &previous : nullptr, '\0');
  }
  e.obsolete = line_obsolete_;
  if (e.first.line == 0) e.first = pending_first_.line != 0 ? pending_first_ : pos;
  const size_t before = target->length;
  if (string(text, q, number, target) && last_header_str_)
    e.str_segments.push_back({before, {number, static_cast<uint32_t>(q + 1)}});
  last_ = target;
}

bool Reader::string(std::string_view text, size_t at, uint32_t number, Part *target) {
  const auto pos = [&](size_t i) { return Pos{number, static_cast<uint32_t>(i + 1)}; };
  size_t i = at + 1;
  bool ok = true;
  for (;;) {
    // Copy the plain run up to the next quote or backslash at once.
    const size_t run = plain_run(text, i);
    append(target, text.data() + i, run - i);
    i = run;
    if (i >= text.size()) {
      error(pos(at), "unterminated string");
      return false;
    }
    if (text[i] == '"') break;
    // An escape.
    const size_t esc = i++;
    if (i >= text.size()) {
      error(pos(at), "unterminated string");
      return false;
    }
    const char c = text[i++];
    switch (c) {
      case 'n': append(target, '\n'); continue;
      case 't': append(target, '\t'); continue;
      case 'r': append(target, '\r'); continue;
      case 'a': append(target, '\a'); continue;
      case 'b': append(target, '\b'); continue;
      case 'f': append(target, '\f'); continue;
      case 'v': append(target, '\v'); continue;
      case '\\': append(target, '\\'); continue;
      case '"': append(target, '"'); continue;
      case '?': append(target, '?'); continue;
      default: break;
    }
    if (c >= '0' && c <= '7') {
      unsigned value = static_cast<unsigned>(c - '0');
      for (int k = 0; k < 2 && i < text.size() && text[i] >= '0' && text[i] <= '7'; ++k)
        value = value * 8 + static_cast<unsigned>(text[i++] - '0');
      if (value > 0xff) {
        error(pos(esc), "octal escape out of range (above \\377)");
        ok = false;
      }
      append(target, static_cast<char>(value));
    } else if (c == 'x') {
      unsigned value = 0;
      size_t digits = 0;
      while (i < text.size() && hex_value(text[i]) >= 0) {
        if (value <= 0xff) value = value * 16 + static_cast<unsigned>(hex_value(text[i]));
        ++i;
        ++digits;
      }
      if (digits == 0) {
        error(pos(esc), "\\x without hex digits");
        ok = false;
      } else if (value > 0xff) {
        error(pos(esc), "hex escape out of range (above \\xff)");
        ok = false;
      }
      append(target, static_cast<char>(value));
    } else {
      const unsigned char b = static_cast<unsigned char>(c);
      std::string shown = b >= 0x20 && b < 0x7f ? std::string(1, c) : "\\" + std::to_string(b);
      error(pos(esc), "unknown escape sequence '\\" + shown + "'");
      ok = false;
    }
  }
  // I is at the closing quote; only blanks may follow.
  for (size_t k = i + 1; k < text.size(); ++k) {
    if (!is_space(text[k])) {
      error(pos(k), "unexpected text after the closing quote");
      return false;
    }
  }
  if (ok && last_is_id_ && std::memchr(data_ + target->at, '\0', target->length) != nullptr) {
    error(pos(at), "a NUL byte in msgctxt or msgid would cut the message short");
    entry_.nul_in_key = true;
    ok = false;
  }
  return ok;
}

void Reader::finish() {
  last_ = nullptr;
  last_previous_ = nullptr;
  last_header_str_ = false;
  finish_entry(entry_);
  if (!entry_.empty()) pending_first_ = Pos{};
  entry_.clear();
  pending_fuzzy_ = pending_c_format_ = pending_keep_empty_ = false;
}

void Reader::comment(std::string_view text, size_t at, uint32_t number) {
  const char marker = at + 1 < text.size() ? text[at + 1] : '\0';
  Comment::Kind kind = Comment::kTranslator;
  switch (marker) {
    case '|':
      previous(text, at + 2, number);
      return;
    case '.': kind = Comment::kExtracted; break;
    case ':': kind = Comment::kReference; break;
    case ',': kind = Comment::kFlags; break;
    default: break;
  }
  const size_t skip = kind == Comment::kTranslator ? 1 : 2;
  doc_->add_comment(kind, text.substr(at + skip));
}

void Reader::previous(std::string_view text, size_t at, uint32_t number) {
  while (at < text.size() && is_space(text[at])) ++at;
  if (at == text.size()) return;
  last_is_id_ = false;
  last_header_str_ = false;
  const Pos pos{number, static_cast<uint32_t>(at + 1)};
  Draft &e = entry_;
  if (text[at] == '"') {
    if (last_previous_ == nullptr) {
      error(pos, "string without a keyword before it");
      return;
    }
    string(text, at, number, last_previous_);
    return;
  }
  size_t end = word_end(text, at);
  const std::string_view word = text.substr(at, end - at);
  Part *target = nullptr;
  const Keyword kind = classify(word);
  if (kind == Keyword::kContext) {
    e.has_previous_context = true;
    target = &e.previous_context;
  } else if (kind == Keyword::kId) {
    e.has_previous_id = true;
    target = &e.previous_id;
  } else if (kind == Keyword::kPlural) {
    e.has_previous_plural = true;
    target = &e.previous_plural;
  } else {
    error(pos, "expected msgctxt, msgid or msgid_plural after '#|'");
    last_previous_ = nullptr;
    return;
  }
  size_t q = end;
  while (q < text.size() && is_space(text[q])) ++q;
  if (q >= text.size() || text[q] != '"') {
    error({number, static_cast<uint32_t>(q + 1)},
          "expected a quoted string after '" + std::string(word) + "'");
    last_previous_ = nullptr;
    return;
  }
  begin(target, nullptr, 0);
  last_previous_ = string(text, q, number, target) ? target : nullptr;
}

// Comments that no entry follows (before a blank line, at the end) are an
// entry of their own, so that they are written back where they stood.
void Reader::comment_block() {
  if (doc_->pending_comments() != 0) {
    Entry block;
    block.pos = pending_first_;
    doc_->add_entry(block);
  }
  pending_first_ = Pos{};
}

void Reader::add_to_document(const Draft &e) {
  Entry out;
  out.obsolete = e.obsolete;
  out.has_id = true;
  out.has_context = e.has_context;
  out.has_plural = e.has_plural;
  out.context = view(e.context);
  out.id = view(e.id);
  out.plural = view(e.plural);
  out.has_previous_context = e.has_previous_context;
  out.has_previous_id = e.has_previous_id;
  out.has_previous_plural = e.has_previous_plural;
  out.previous_context = view(e.previous_context);
  out.previous_id = view(e.previous_id);
  out.previous_plural = view(e.previous_plural);
  out.pos = e.first;
  out.context_pos = e.context_pos;
  out.id_pos = e.id_pos;
  out.plural_pos = e.plural_pos;
  if (e.has_str) {
    doc_->add_form(view(e.str), e.str_pos);
  } else {
    for (size_t i = 0; i < e.forms.size(); ++i) doc_->add_form(view(e.forms[i]), e.form_pos[i]);
  }
  doc_->add_entry(out);
}

// A document's own check: an active (context, id) defined twice.  The
// checks of what a catalog would hold are the compiler's.
void Reader::document_checks() {
  struct KeyHash {
    size_t operator()(const Entry *e) const {
      const size_t h = std::hash<std::string_view>()(e->id);
      return e->has_context ? h ^ (std::hash<std::string_view>()(e->context) * 31 + 1) : h;
    }
  };
  struct KeyEqual {
    bool operator()(const Entry *a, const Entry *b) const {
      return a->id == b->id && a->has_context == b->has_context && a->context == b->context;
    }
  };
  std::unordered_set<const Entry *, KeyHash, KeyEqual, MemAllocator<const Entry *>> seen;
  seen.reserve(doc_->entries.size());
  for (const Entry &e : doc_->entries) {
    if (!e.has_id || e.obsolete) continue;
    const auto [it, inserted] = seen.insert(&e);
    if (inserted) continue;
    const Entry &original = **it;
    error(e.id_pos, "duplicate message definition (first defined at line " +
                        std::to_string(original.id_pos.line) + ")");
    add(original.id_pos, Diagnostic::kNote, "the first definition is here");
  }
}

void Reader::finish_entry(const Draft &e) {
  const bool fuzzy = pending_fuzzy_;
  const bool c_format = pending_c_format_;
  const bool keep_empty = pending_keep_empty_;
  if (e.empty()) return;
  if (!e.has_id) {
    if (e.has_context && !e.has_translation()) error(e.context_pos, "msgctxt without a msgid after it");
    return;  // the msgstr without msgid was reported where it stood
  }
  if (!e.has_translation()) {
    error(e.id_pos, "msgid without a msgstr");
    return;
  }
  // Plural forms without msgid_plural, or the reverse: reported where
  // they stood.
  if (e.has_plural != !e.forms.empty()) return;
  if (e.has_plural && !e.has_context && e.id.length == 0) {
    // Its lookup key would be the header's.
    error(e.id_pos, "the empty msgid is the header entry, which cannot have plural forms");
    return;
  }
  if (doc_ != nullptr) {
    add_to_document(e);
    return;
  }

  // The message as stored: key (context 0x04 id), for a plural entry NUL
  // and the plural; the translation, the forms joined by NUL.  Parts that
  // came in another order (only after an error) are not joined: such an
  // entry is no message, and not compared with the others.
  const Part &first = e.has_context ? e.context : e.id;
  const Part &last = e.has_plural ? e.plural : e.id;
  const bool key_in_place = (!e.has_context || e.context.end() + 1 == e.id.at) &&
                            (!e.has_plural || e.id.end() + 1 == e.plural.at);
  if (!key_in_place) return;
  Part translation = e.str;
  if (e.has_plural) translation = {e.forms.front().at, e.forms.back().end() - e.forms.front().at};
  if (translation.end() - first.at > UINT32_MAX) {
    error(e.id_pos, "the entry is larger than a catalog can hold (4 GiB)");
    return;
  }

  // What the catalog keeps: a translation (an empty one only when so
  // flagged), not fuzzy unless asked for (the header always).
  const bool header = e.is_header();
  bool filled = e.str.length != 0;
  for (const Part &f : e.forms) filled = filled || f.length != 0;
  const EntryState state = entry_state(fuzzy && !header, filled || keep_empty);
  if (options_.entry_counts != nullptr && !header) options_.entry_counts->add(state);
  const bool keep = state == EntryState::kTranslated ||
                    (state == EntryState::kFuzzy && options_.use_fuzzy && (filled || keep_empty));
  Record r{data_ + first.at,
           static_cast<uint32_t>(last.end() - first.at),
           static_cast<uint32_t>(translation.at - first.at),
           static_cast<uint32_t>(translation.length),
           keep ? kKeep : 0,
           e.id_pos};
  if (e.nul_in_key) {
    r.flags |= kKeyHoldsNul;
    r.id_length = static_cast<uint32_t>(e.id.end() - first.at);
  }
  add_record(r);

  if (header && !have_header_) {
    have_header_ = true;
    check_header(e);
    // The plural entries read before it.
    for (const DeferredCount &d : deferred_)
      check_plural_count(d.forms, deferred_pos_.data() + d.first_pos);
    deferred_.clear();
    deferred_pos_.clear();
  }
  if (!keep) {
    // Its translation is the last thing decoded: give the room back.
    if (translation.end() == written_) written_ = translation.at;
    return;
  }
  // Only what is compiled is checked.
  if (c_format && !header) check_formats(e);
  if (e.has_plural) {
    if (first_plural_.line == 0) first_plural_ = e.id_pos;
    const uint32_t forms = static_cast<uint32_t>(e.forms.size());
    if (have_header_) {
      check_plural_count(forms, e.form_pos.data());
    } else {
      deferred_.push_back({forms, deferred_pos_.size()});
      deferred_pos_.insert(deferred_pos_.end(), e.form_pos.begin(), e.form_pos.end());
    }
  }
}

void Reader::add_record(const Record &r) {
  if (record_count_ == record_capacity_) {
    const size_t capacity = record_capacity_ * 2 + 16;
    void *grown = tolk::mem::resize(records_, capacity * sizeof(Record));
    if (grown == nullptr) throw std::bad_alloc();
    records_ = static_cast<Record *>(grown);
    record_capacity_ = capacity;
  }
  records_[record_count_++] = r;
}

void Reader::check_header(const Draft &header) {
  // Where byte OFFSET of the header's text came from.
  const auto where = [&](size_t offset) {
    Pos p = header.str_pos;
    for (const Segment &s : header.str_segments) {
      // Past the opening quote; exact unless an escape comes before.
      if (s.offset <= offset)
        p = {s.pos.line, static_cast<uint32_t>(s.pos.column + 1 + (offset - s.offset))};
    }
    return p;
  };
  const auto place = [&](size_t offset) {
    const Pos p = where(offset);
    return "line " + std::to_string(p.line) + ", column " + std::to_string(p.column);
  };
  header_ = check_header_text(
      view(header.str),
      [&](bool is_error, size_t offset, std::string text) {
        // A problem of the whole header stands at its msgstr.
        const Pos at = offset == std::string_view::npos ? header.str_pos : where(offset);
        add(at, is_error ? Diagnostic::kError : Diagnostic::kWarning, std::move(text));
      },
      place);
}

void Reader::check_plural_count(uint32_t forms, const Pos *form_pos) {
  const uint32_t n = header_.nplurals;
  if (!header_.rule || forms == n) return;
  const auto form = [](uint32_t i) { return "msgstr[" + std::to_string(i) + "]"; };
  std::string text = "the entry has " + std::to_string(forms) +
                     " plural forms, the header's nplurals is " + std::to_string(n);
  if (forms > n) {
    // At the first form no count chooses.
    warning(form_pos[n], text + ": " + form(n) + (forms - n > 1 ? " and those after it are" : " is") +
                             " never used");
  } else {
    // At the last form, after which the missing ones would stand.
    const std::string missing = forms + 1 == n ? form(forms) : form(forms) + " to " + form(n - 1);
    warning(form_pos[forms - 1],
            text + ": the counts that choose " + missing + " get msgstr[0]");
  }
}

void Reader::check_formats(const Draft &e) {
  const auto read = [&](const Part &text, Pos at, const char *whose, CFormat *format) {
    read_c_format(view(text), format);
    if (!format->over_limit.empty())
      warning(at, "'" + std::string(format->over_limit) + "' in the " + whose +
                      " names an argument above " + std::to_string(c_format_argument_limit()) +
                      ", the most printf takes (NL_ARGMAX)");
  };
  const auto compare = [&](const CFormat &want, const Part &translation, Pos at) {
    read(translation, at, "translation", &formats_[2]);
    const std::string difference = c_format_difference(want, formats_[2], e.has_plural);
    if (!difference.empty())
      warning(at, "the conversions of the translation differ from the message's (c-format): " +
                      difference);
  };
  read(e.id, e.id_pos, "message", &formats_[0]);
  if (e.has_str) {
    compare(formats_[0], e.str, e.str_pos);
    return;
  }
  // The singular's form against the singular (where there is a plural
  // form beside it), the others against the plural.
  read(e.plural, e.plural_pos, "plural message", &formats_[1]);
  for (size_t i = 0; i < e.forms.size(); ++i)
    compare(i == 0 && e.forms.size() > 1 ? formats_[0] : formats_[1], e.forms[i], e.form_pos[i]);
}

// Duplicates: in the catalog's order (keys up to their first NUL, equal
// ones in source order) equal keys are neighbours, and the first of them
// is the first definition.  Keys that hold a NUL (after an error) are
// sorted whole within the run that shares their head, so that the check
// stays near linear however many share it.
void Reader::find_duplicates(const uint32_t *order) {
  const auto index = [&](size_t i) { return order[i] & ~tolk::writer::kSortedMaybeEqual; };
  const auto key = [&](uint32_t i) { return std::string_view(records_[i].id, records_[i].id_length); };
  const auto head = [&](uint32_t i) { return key(i).substr(0, key(i).find('\0')); };
  Vec<uint32_t> holding_nul;  // of the run
  const auto end_run = [&]() {
    if (holding_nul.size() > 1) {
      std::sort(holding_nul.begin(), holding_nul.end(), [&](uint32_t a, uint32_t b) {
        return key(a) != key(b) ? key(a) < key(b) : a < b;
      });
      for (size_t k = 1, first = 0; k < holding_nul.size(); ++k) {
        if (key(holding_nul[k]) != key(holding_nul[first])) first = k;
        else report_duplicate(holding_nul[k], holding_nul[first]);
      }
    }
    holding_nul.clear();
  };
  size_t plain = SIZE_MAX;  // the first key of the run without a NUL
  for (size_t i = 0; i < record_count_; ++i) {
    const uint32_t at = index(i);
    if (i == 0 || (order[i] & tolk::writer::kSortedMaybeEqual) == 0 ||
        head(at) != head(index(i - 1))) {
      end_run();
      plain = SIZE_MAX;
    }
    if ((records_[at].flags & kKeyHoldsNul) != 0) {
      holding_nul.push_back(at);
    } else if (plain == SIZE_MAX) {
      plain = at;
    } else {
      report_duplicate(at, static_cast<uint32_t>(plain));
    }
  }
  end_run();
}

void Reader::report_duplicate(uint32_t again, uint32_t original) {
  const Pos first = records_[original].id_pos;
  error(records_[again].id_pos,
        "duplicate message definition (first defined at line " + std::to_string(first.line) + ")");
  add(first, Diagnostic::kNote, "the first definition is here");
}

void Reader::whole_file_checks() {
  if (record_count_ == 0) {
    if (!failed_) warning({1, 1}, "the source holds no entries: the catalog will be empty");
  } else if (!have_header_) {
    warning({1, 1}, "no header entry (msgid \"\"): the catalog declares no charset");
  }
  if (first_plural_.line != 0 && !header_.plural_forms)
    warning(first_plural_, "a plural entry, but the header has no Plural-Forms: the library "
                           "uses its default rule (n != 1, 2 forms)");

  struct Keys {
    static tolk::writer::Key at(const void *context, uint32_t i) {
      const Record &r = static_cast<const Record *>(context)[i];
      return {r.id, static_cast<uint32_t>(strnlen(r.id, r.id_length))};
    }
  };
  uint32_t *order = tolk::writer::sort_keys(record_count_, Keys::at, records_);
  if (order == nullptr) throw std::bad_alloc();
  struct Release {
    uint32_t *block;
    ~Release() { tolk::mem::release(block); }
  } release{order};
  find_duplicates(order);
  if (failed_) return;

  // What goes into the catalog, in its order: the records put in that
  // order in place (ORDER[i] says which goes to I), then those kept turned
  // into their messages over them.
  for (size_t i = 0; i < record_count_; ++i) order[i] &= ~tolk::writer::kSortedMaybeEqual;
  for (size_t i = 0; i < record_count_; ++i) {
    if (order[i] == i) continue;
    // Follow the cycle through I.
    const Record first = records_[i];
    size_t to = i;
    for (size_t from = order[to]; from != i; from = order[to]) {
      records_[to] = records_[from];
      order[to] = static_cast<uint32_t>(to);
      to = from;
    }
    records_[to] = first;
    order[to] = static_cast<uint32_t>(to);
  }
  char *block = reinterpret_cast<char *>(records_);
  size_t kept = 0;
  for (size_t i = 0; i < record_count_; ++i) {
    const Record r = records_[i];
    if ((r.flags & kKeep) == 0) continue;
    const tolk::writer::Message m{r.id, r.id_length, r.id + r.translation_offset,
                                  r.translation_length};
    // Message KEPT takes the room of a record already read.
    std::memcpy(block + kept * sizeof m, &m, sizeof m);
    ++kept;
  }
  out_->adopt(reinterpret_cast<tolk::writer::Message *>(block), kept);
  records_ = nullptr;
  record_count_ = record_capacity_ = 0;
}

}  // namespace

bool read_source(char *source, size_t size, const SourceOptions &options, MessageList *messages,
                 std::vector<Diagnostic> *diagnostics, DiagnosticCounts *counts) {
  Reader reader(source, size, options, messages, diagnostics);
  const bool ok = reader.run();
  if (counts != nullptr) *counts = reader.counts();
  return ok;
}

bool read_document(const char *source, size_t size, Document *document,
                   std::vector<Diagnostic> *diagnostics, DiagnosticCounts *counts) {
  Reader reader(source, size, document, diagnostics);
  const bool ok = reader.run();
  if (counts != nullptr) *counts = reader.counts();
  return ok;
}

}  // namespace tolk::authoring
