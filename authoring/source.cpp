// The source reader: one pass over the lines builds each entry; checks
// that need the whole file (duplicates, the header's rule against every
// plural entry) run after it.
#include "authoring/source.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "authoring/writer.h"
#include "common/alloc.h"
#include "tolk.h"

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
    has_context = has_id = has_plural = has_str = obsolete = false;
    has_previous_context = has_previous_id = has_previous_plural = false;
    context = id = plural = str = Part{};
    first = Pos{};
    forms.clear();
    form_pos.clear();
    str_segments.clear();
  }
};

// What the whole-file checks need of each finished entry beside its
// message (the same index in the reader's message list).
struct Kept {
  size_t key_length;  // context 0x04 id, without a plural's NUL and plural
  int32_t side_key;   // >= 0: the key is side_keys_[side_key], not in the buffer
  uint32_t forms;     // plural entries: number of msgstr[N] (at least 1); else 0
  Pos id_pos;
  Pos forms_pos;
  bool keep;  // goes into the catalog (not fuzzy, translated, not a second header)
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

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
// when there is none): eight bytes at a time, as most of a source is the
// plain text inside its strings.
size_t plain_run(std::string_view text, size_t at) {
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

// ---------------------------------------------------------------------------
// printf conversions, for entries flagged c-format.

// The argument types a format string takes, by argument number (1-based):
// each a short text such as "d" or "ls"; "" for a number not used.
std::vector<std::string> conversions(std::string_view f) {
  std::vector<std::string> args;
  size_t next = 1;
  auto take = [&](size_t number, std::string type) {
    if (number == 0) number = next++;
    if (args.size() < number) args.resize(number);
    args[number - 1] = std::move(type);
  };
  // "N$" at P: the number, with P moved past it; 0 when absent.
  auto position = [&](size_t &p) -> size_t {
    size_t q = p, n = 0;
    while (q < f.size() && f[q] >= '0' && f[q] <= '9' && n < 100000) n = n * 10 + (f[q++] - '0');
    if (q > p && q < f.size() && f[q] == '$' && n > 0) {
      p = q + 1;
      return n;
    }
    return 0;
  };
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') continue;
    size_t p = i + 1;
    if (p < f.size() && f[p] == '%') {
      i = p;
      continue;
    }
    const size_t number = position(p);
    while (p < f.size() && std::strchr("-+ #0'I", f[p]) != nullptr && f[p] != '\0') ++p;
    if (p < f.size() && f[p] == '*') {
      ++p;
      take(position(p), "int");
    } else {
      while (p < f.size() && f[p] >= '0' && f[p] <= '9') ++p;
    }
    if (p < f.size() && f[p] == '.') {
      ++p;
      if (p < f.size() && f[p] == '*') {
        ++p;
        take(position(p), "int");
      } else {
        while (p < f.size() && f[p] >= '0' && f[p] <= '9') ++p;
      }
    }
    std::string length;
    while (p < f.size() && std::strchr("hlLqjzt", f[p]) != nullptr && f[p] != '\0')
      length.push_back(f[p++]);
    if (p >= f.size()) break;
    const char c = f[p];
    std::string kind;
    if (c == 'd' || c == 'i') kind = "int";
    else if (std::strchr("ouxX", c)) kind = "unsigned";
    else if (std::strchr("eEfFgGaA", c)) kind = "double";
    else if (c == 'c' || c == 's' || c == 'p' || c == 'n') kind = std::string(1, c);
    else if (c == 'C') kind = "lc";
    else if (c == 'S') kind = "ls";
    else continue;  // not a conversion; the text is taken as it is
    take(number, length + kind);
    i = p;
  }
  return args;
}

// ---------------------------------------------------------------------------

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
  Reader(char *data, size_t size, const SourceOptions &options,
         Vec<tolk::writer::Message> *out, std::vector<Diagnostic> *diagnostics)
      : source_(data), data_(data), size_(size), options_(options), out_(out),
        diagnostics_(diagnostics) {}
  Reader(const char *source, size_t size, Document *document,
         std::vector<Diagnostic> *diagnostics)
      : source_(source), data_(document->storage(size + 1)), size_(size),
        options_(document_options_), out_(&unused_messages_), diagnostics_(diagnostics),
        doc_(document) {}

  bool run();

 private:
  void error(Pos at, std::string text) { add(at, Diagnostic::kError, std::move(text)); }
  void warning(Pos at, std::string text) { add(at, Diagnostic::kWarning, std::move(text)); }
  void add(Pos at, Diagnostic::Kind kind, std::string text) {
    if (kind == Diagnostic::kError) failed_ = true;
    diagnostics_->push_back({at.line, at.column, kind, std::move(text)});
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

  void line(std::string_view text, uint32_t number);
  void comment(std::string_view text, size_t at, uint32_t number);
  void previous(std::string_view text, size_t at, uint32_t number);
  void keyword(std::string_view text, size_t at, uint32_t number);
  // Reads the quoted string at TEXT[AT] onto *TARGET; false after an error.
  bool string(std::string_view text, size_t at, uint32_t number, Part *target);
  void flags(std::string_view text);
  void finish();
  void finish_entry(const Draft &e);
  void add_to_document(const Draft &e);
  void comment_block();
  void document_checks();
  void check_header(const Draft &header);
  void check_formats(const Draft &e);
  void whole_file_checks();

  const char *source_;  // the lines read
  char *data_;          // where their strings are decoded (the source itself, or the document's)
  size_t size_;
  size_t written_ = 0;  // decoded bytes at the start of data_
  const SourceOptions &options_;
  Vec<tolk::writer::Message> *out_;  // every finished entry, then the kept ones sorted
  std::vector<Diagnostic> *diagnostics_;
  bool failed_ = false;

  Draft entry_;
  bool pending_fuzzy_ = false, pending_c_format_ = false;
  Part *last_ = nullptr;      // the string a continuation line adds to
  bool last_header_str_ = false;
  bool last_is_id_ = false;   // the continued string is msgctxt or msgid (no NUL allowed)
  Vec<Kept> kept_;
  // Keys of entries whose parts came in another order (only after an
  // error), joined here for the duplicate check.
  Vec<Text> side_keys_;
  bool have_header_ = false;
  bool have_rule_ = false;
  uint32_t nplurals_ = 2;
  Pos header_pos_;

  // Read into a document only.
  Document *doc_ = nullptr;
  bool line_obsolete_ = false;     // the line being read began with "#~"
  Pos pending_first_;              // the first comment line of the coming entry
  Part *last_previous_ = nullptr;  // the previous string a "#|" continuation adds to
  SourceOptions document_options_;
  Vec<tolk::writer::Message> unused_messages_;
};

bool Reader::run() {
  // Every message takes two lines at least: room for all of them at once
  // spares the copies of a growing list (pages never used cost nothing).
  const size_t lines = count_lines(source_, size_);
  if (doc_ == nullptr) {
    kept_.reserve(lines / 2 + 1);
    out_->reserve(lines / 2 + 1);
  }
  uint32_t number = 0;
  for (size_t start = 0; start < size_;) {
    const char *nl = static_cast<const char *>(std::memchr(source_ + start, '\n', size_ - start));
    const size_t end = nl != nullptr ? static_cast<size_t>(nl - source_) : size_;
    line(std::string_view(source_ + start, end - start), ++number);
    start = end + 1;
  }
  finish();
  if (doc_ != nullptr) {
    comment_block();
    document_checks();
  } else {
    whole_file_checks();
  }
  std::stable_sort(diagnostics_->begin(), diagnostics_->end(),
                   [](const Diagnostic &a, const Diagnostic &b) {
                     return a.line != b.line ? a.line < b.line : a.column < b.column;
                   });
  return !failed_;
}

void Reader::line(std::string_view text, uint32_t number) {
  size_t at = 0;
  while (at < text.size() && is_space(text[at])) ++at;
  if (at == text.size()) {
    // A blank line ends the entry; flags seen before it belong to none.
    if (!entry_.empty()) finish();
    pending_fuzzy_ = pending_c_format_ = false;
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

void Reader::flags(std::string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && (text[at] == ',' || is_space(text[at]))) ++at;
    size_t end = at;
    while (end < text.size() && text[end] != ',' && !is_space(text[end])) ++end;
    const std::string_view flag = text.substr(at, end - at);
    if (flag == "fuzzy") pending_fuzzy_ = true;
    if (flag == "c-format") pending_c_format_ = true;
    if (flag == "no-c-format") pending_c_format_ = false;
    at = end;
  }
}

void Reader::keyword(std::string_view text, size_t at, uint32_t number) {
  const Pos pos{number, static_cast<uint32_t>(at + 1)};
  size_t end = at;
  while (end < text.size() && ((text[end] >= 'a' && text[end] <= 'z') || text[end] == '_')) ++end;
  const std::string_view word = text.substr(at, end - at);
  last_ = nullptr;
  last_header_str_ = false;
  last_is_id_ = false;
  if (word.empty()) {
    error(pos, "expected a keyword or a quoted string");
    return;
  }
  int index = -1;  // msgstr[N]
  Pos index_pos;
  if (word == "msgstr" && end < text.size() && text[end] == '[') {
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
  if (word != "msgctxt" && word != "msgid" && word != "msgid_plural" && word != "msgstr") {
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
  if (word == "msgctxt") {
    if (!e.empty()) finish();
    e.has_context = true;
    e.context_pos = pos;
    target = &e.context;
    begin(target, nullptr, 0);
    last_is_id_ = true;
  } else if (word == "msgid") {
    if (e.has_id || e.has_translation()) finish();
    e.has_id = true;
    e.id_pos = pos;
    target = &e.id;
    begin(target, e.has_context ? &e.context : nullptr, '\x04');
    last_is_id_ = true;
  } else if (word == "msgid_plural") {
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
  pending_fuzzy_ = pending_c_format_ = false;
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
  size_t end = at;
  while (end < text.size() && ((text[end] >= 'a' && text[end] <= 'z') || text[end] == '_')) ++end;
  const std::string_view word = text.substr(at, end - at);
  Part *target = nullptr;
  if (word == "msgctxt") {
    e.has_previous_context = true;
    target = &e.previous_context;
  } else if (word == "msgid") {
    e.has_previous_id = true;
    target = &e.previous_id;
  } else if (word == "msgid_plural") {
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
  // and the plural; the translation, the forms joined by NUL.
  const Part &first = e.has_context ? e.context : e.id;
  const Part &last = e.has_plural ? e.plural : e.id;
  const size_t key_length = e.has_context ? e.context.length + 1 + e.id.length : e.id.length;
  const bool key_in_place = (!e.has_context || e.context.end() + 1 == e.id.at) &&
                            (!e.has_plural || e.id.end() + 1 == e.plural.at);
  Part translation = e.str;
  if (e.has_plural) translation = {e.forms.front().at, e.forms.back().end() - e.forms.front().at};
  Kept k;
  k.key_length = key_length;
  k.side_key = -1;
  k.id_pos = e.id_pos;
  k.forms = static_cast<uint32_t>(e.forms.size());
  k.forms_pos = e.forms.empty() ? e.id_pos : e.form_pos[0];
  k.keep = false;
  tolk::writer::Message m{data_ + first.at, last.end() - first.at, data_ + translation.at,
                          translation.length};
  if (!key_in_place) {
    // Only after an error, so the message is never written: the key alone
    // serves the duplicate check.
    Text key;
    if (e.has_context) {
      key.append(view(e.context));
      key.push_back('\x04');
    }
    key.append(view(e.id));
    k.side_key = static_cast<int32_t>(side_keys_.size());
    side_keys_.push_back(std::move(key));
    m = {nullptr, key_length, nullptr, 0};
  }
  kept_.push_back(k);
  out_->push_back(m);

  const bool header = e.is_header();
  if (header) {
    if (have_header_) return;  // reported as a duplicate
    have_header_ = true;
    header_pos_ = e.str_pos;
    check_header(e);
  } else if (c_format) {
    check_formats(e);
  }
  // Left out: fuzzy entries (unless asked for; never the header) and
  // entries without a translation, so that the message falls back.
  bool translated = e.str.length != 0;
  for (const Part &f : e.forms) translated = translated || f.length != 0;
  if ((fuzzy && !options_.use_fuzzy && !header) || !translated) {
    // Its translation is the last thing decoded: give the room back.
    if (key_in_place && translation.end() == written_) written_ = translation.at;
    return;
  }
  kept_.back().keep = true;
}

void Reader::check_header(const Draft &header) {
  const std::string_view text = view(header.str);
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
  const size_t type = text.find("Content-Type:");
  const size_t type_end = type == std::string_view::npos ? type : text.find('\n', type);
  const std::string_view type_line =
      type == std::string_view::npos ? std::string_view() : text.substr(type, type_end - type);
  const size_t charset = type_line.find("charset=");
  if (type == std::string_view::npos) {
    error(header.str_pos, "the header has no Content-Type line with a charset");
  } else if (charset == std::string_view::npos ||
             charset + 8 >= type_line.size() || is_space(type_line[charset + 8])) {
    error(where(type), "the header's Content-Type line names no charset");
  }

  const size_t rule = text.find("plural=");
  const size_t count = text.find("nplurals=");
  if (rule == std::string_view::npos && count == std::string_view::npos) return;
  if (rule == std::string_view::npos || count == std::string_view::npos) {
    warning(where(rule != std::string_view::npos ? rule : count),
            "the header's Plural-Forms needs both nplurals= and plural=: the library "
            "uses its default rule (n != 1, 2 forms)");
    return;
  }
  size_t p = count + 9;
  while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
  uint64_t n = 0;
  const size_t digits = p;
  while (p < text.size() && text[p] >= '0' && text[p] <= '9' && n < 1000000) n = n * 10 + (text[p++] - '0');
  if (p == digits || n == 0) {
    error(where(count), "nplurals= is not followed by a number of forms (1 or more)");
    return;
  }
  // The library's own parser decides whether the rule is usable.
  Text rule_text(text.substr(rule + 7));
  plural_parse_context context{rule_text.c_str(), nullptr};
  const int32_t parsed = gettextparse__(&context);
  if (parsed == 0) {
    gettext_free_exp__(context.tree);
    have_rule_ = true;
    nplurals_ = static_cast<uint32_t>(n);
    return;
  }
  // The parser cannot tell exhausted memory from a bad rule; a failing
  // allocation here says which it was.
  void *probe = tolk::mem::alloc(64);
  if (probe == nullptr) throw std::bad_alloc();
  tolk::mem::release(probe);
  error(where(rule), parsed == 2 ? "the plural rule is nested too deeply"
                                 : "the plural rule does not parse");
}

void Reader::check_formats(const Draft &e) {
  const auto compare = [&](const Part &original, const Part &translation, Pos at) {
    const auto want = conversions(view(original));
    const auto got = conversions(view(translation));
    if (want != got)
      warning(at, "the conversions of the translation differ from the message's "
                  "(c-format): " + std::to_string(got.size()) + " against " +
                  std::to_string(want.size()) + " arguments or other types");
  };
  if (e.has_str) compare(e.id, e.str, e.str_pos);
  for (size_t i = 0; i < e.forms.size(); ++i)
    compare(i == 0 && e.forms.size() > 1 ? e.id : e.plural, e.forms[i], e.form_pos[i]);
}

void Reader::whole_file_checks() {
  // The decoding is done: the keys kept aside can be pointed at now.
  Vec<tolk::writer::Message> &all = *out_;
  for (size_t i = 0; i < kept_.size(); ++i) {
    if (kept_[i].side_key < 0) continue;
    const Text &key = side_keys_[kept_[i].side_key];
    all[i].id = key.data();
    all[i].id_length = key.size();
  }
  // Duplicates: in the catalog's order (keys up to their first NUL, equal
  // ones in source order) equal keys are neighbours, and the first of them
  // is the first definition.  Keys that hold a NUL (after an error) are
  // compared whole, within the run that shares their head.
  Vec<uint32_t> order(all.size());
  Vec<uint8_t> maybe_equal(all.size());
  if (!tolk::writer::sort_by_key(all.data(), all.size(), order.data(), maybe_equal.data()))
    throw std::bad_alloc();
  const auto key = [&](uint32_t i) { return std::string_view(all[i].id, kept_[i].key_length); };
  // Up to a NUL in it (only after an error).
  const auto head = [&](uint32_t i) { return key(i).substr(0, key(i).find('\0')); };
  size_t run = 0;  // where the run of equal heads around I starts
  for (size_t i = 1; i < order.size(); ++i) {
    if (!maybe_equal[i] || head(order[i]) != head(order[run])) {
      run = i;
      continue;
    }
    size_t f = run;
    while (f < i && key(order[f]) != key(order[i])) ++f;
    if (f == i) continue;
    // Every repeat refers to the first definition.
    const Kept &again = kept_[order[i]];
    const Kept &original = kept_[order[f]];
    error(again.id_pos, "duplicate message definition (first defined at line " +
                            std::to_string(original.id_pos.line) + ")");
    add(original.id_pos, Diagnostic::kNote, "the first definition is here");
  }
  if (!have_header_) {
    if (!kept_.empty())
      warning({1, 1}, "no header entry (msgid \"\"): the catalog declares no charset");
  }
  // Without a usable rule in the header nothing declares the count.
  for (const Kept &k : kept_) {
    if (!have_rule_ || k.forms == 0 || k.forms == nplurals_) continue;
    error(k.forms_pos, "the entry has " + std::to_string(k.forms) +
                           " plural forms, the header's nplurals is " + std::to_string(nplurals_));
  }
  // What goes into the catalog, in its order: the list put in that order
  // in place (ORDER[i] says which message goes to I), those left out
  // marked and then dropped.
  if (failed_) {
    all.clear();
    return;
  }
  for (size_t i = 0; i < all.size(); ++i)
    if (!kept_[i].keep) all[i].id = nullptr;
  for (size_t i = 0; i < order.size(); ++i) {
    if (order[i] == i) continue;
    // Follow the cycle through I.
    const tolk::writer::Message first = all[i];
    size_t to = i;
    for (size_t from = order[to]; from != i; from = order[to]) {
      all[to] = all[from];
      order[to] = static_cast<uint32_t>(to);
      to = from;
    }
    all[to] = first;
    order[to] = static_cast<uint32_t>(to);
  }
  all.erase(std::remove_if(all.begin(), all.end(),
                           [](const tolk::writer::Message &m) { return m.id == nullptr; }),
            all.end());
}

}  // namespace

bool read_source(char *source, size_t size, const SourceOptions &options,
                 Vec<tolk::writer::Message> *messages, std::vector<Diagnostic> *diagnostics) {
  Reader reader(source, size, options, messages, diagnostics);
  return reader.run();
}

bool read_document(const char *source, size_t size, Document *document,
                   std::vector<Diagnostic> *diagnostics) {
  Reader reader(source, size, document, diagnostics);
  return reader.run();
}

}  // namespace tolk::authoring
