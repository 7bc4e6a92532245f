// The source reader: one pass over the lines builds each entry; checks
// that need the whole file (duplicates, the header's rule against every
// plural entry) run after it.
#include "tools/source.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "common/alloc.h"
#include "tolk.h"

namespace tolk_cli {
namespace {

struct Pos {
  uint32_t line = 0;
  uint32_t column = 0;
};

// Where a piece of a string's value starts in the source, so that a
// problem found inside the header's text can be placed on its line.
struct Segment {
  size_t offset;
  Pos pos;
};

struct Entry {
  Pos start;
  bool fuzzy = false;
  bool c_format = false;
  bool has_context = false, has_id = false, has_plural = false, has_str = false;
  Text context, id, plural, str;
  Pos context_pos, id_pos, plural_pos, str_pos;
  Vec<Text> forms;
  Vec<Pos> form_pos;
  Vec<Segment> str_segments;  // of msgstr, kept for the header only
  bool empty() const { return !has_context && !has_id && !has_plural && !has_str && forms.empty(); }
  bool has_translation() const { return has_str || !forms.empty(); }
  bool is_header() const { return has_id && !has_context && id.empty(); }
};

// What the whole-file checks need of each finished entry.  The key
// (context 0x04 id) is that of the compiled message when there is one, so
// it is not held twice.
struct Kept {
  uint64_t hash;     // of the key
  int32_t message;   // index in the output; for an entry left out, -1 - its
                     // index in the dropped keys
  uint32_t forms;    // plural entries: number of msgstr[N]; else 0
  Pos id_pos;
  Pos forms_pos;
  bool plural;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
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

class Reader {
 public:
  Reader(const char *data, size_t size, const SourceOptions &options,
         Vec<CompiledMessage> *out, std::vector<Diagnostic> *diagnostics)
      : data_(data), size_(size), options_(options), out_(out), diagnostics_(diagnostics) {}

  bool run();

 private:
  void error(Pos at, std::string text) { add(at, Diagnostic::kError, std::move(text)); }
  void warning(Pos at, std::string text) { add(at, Diagnostic::kWarning, std::move(text)); }
  void add(Pos at, Diagnostic::Kind kind, std::string text) {
    if (kind == Diagnostic::kError) failed_ = true;
    diagnostics_->push_back({at.line, at.column, kind, std::move(text)});
  }

  void line(std::string_view text, uint32_t number);
  void keyword(std::string_view text, size_t at, uint32_t number);
  // Reads the quoted string at TEXT[AT] onto *TARGET; false after an error.
  bool string(std::string_view text, size_t at, uint32_t number, Text *target);
  void flags(std::string_view text);
  void finish();
  void drop(Text key) {
    kept_.back().message = -1 - static_cast<int32_t>(dropped_keys_.size());
    dropped_keys_.push_back(std::move(key));
  }
  void check_header(const Entry &header);
  void check_formats(const Entry &e);
  void whole_file_checks();

  const char *data_;
  size_t size_;
  const SourceOptions &options_;
  Vec<CompiledMessage> *out_;
  std::vector<Diagnostic> *diagnostics_;
  bool failed_ = false;

  Entry entry_;
  bool pending_fuzzy_ = false, pending_c_format_ = false;
  Text *last_ = nullptr;      // the string a continuation line adds to
  bool last_header_str_ = false;
  bool last_is_id_ = false;   // the continued string is msgctxt or msgid (no NUL allowed)
  Vec<Kept> kept_;
  Vec<Text> dropped_keys_;  // the keys of entries left out
  bool have_header_ = false;
  bool have_rule_ = false;
  uint32_t nplurals_ = 2;
  Pos header_pos_;
};

bool Reader::run() {
  uint32_t number = 0;
  for (size_t start = 0; start < size_;) {
    const char *nl = static_cast<const char *>(std::memchr(data_ + start, '\n', size_ - start));
    const size_t end = nl != nullptr ? static_cast<size_t>(nl - data_) : size_;
    line(std::string_view(data_ + start, end - start), ++number);
    start = end + 1;
  }
  finish();
  whole_file_checks();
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
    return;
  }
  const char c = text[at];
  if (c == '#') {
    // A comment after a translation begins the next entry.
    if (entry_.has_translation()) finish();
    last_ = nullptr;
    if (at + 1 < text.size() && text[at + 1] == ',') flags(text.substr(at + 2));
    return;
  }
  if (c == '"') {
    if (last_ == nullptr) {
      error({number, static_cast<uint32_t>(at + 1)}, "string without a keyword before it");
      return;
    }
    const size_t before = last_->size();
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

  Entry &e = entry_;
  Text *target = nullptr;
  if (word == "msgctxt") {
    if (!e.empty()) finish();
    entry_.has_context = true;
    entry_.context_pos = pos;
    target = &entry_.context;
    last_is_id_ = true;
  } else if (word == "msgid") {
    if (e.has_id || e.has_translation()) finish();
    entry_.has_id = true;
    entry_.id_pos = pos;
    target = &entry_.id;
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
    e.forms.emplace_back();
    e.form_pos.push_back(pos);
    target = &e.forms.back();
  }
  const size_t before = target->size();
  if (string(text, q, number, target) && last_header_str_)
    e.str_segments.push_back({before, {number, static_cast<uint32_t>(q + 1)}});
  last_ = target;
}

bool Reader::string(std::string_view text, size_t at, uint32_t number, Text *target) {
  const auto pos = [&](size_t i) { return Pos{number, static_cast<uint32_t>(i + 1)}; };
  size_t i = at + 1;
  bool ok = true;
  for (;;) {
    // Copy the plain run up to the next quote or backslash at once.
    size_t run = i;
    while (run < text.size() && text[run] != '"' && text[run] != '\\') ++run;
    target->append(text.data() + i, run - i);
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
      case 'n': target->push_back('\n'); continue;
      case 't': target->push_back('\t'); continue;
      case 'r': target->push_back('\r'); continue;
      case 'a': target->push_back('\a'); continue;
      case 'b': target->push_back('\b'); continue;
      case 'f': target->push_back('\f'); continue;
      case 'v': target->push_back('\v'); continue;
      case '\\': target->push_back('\\'); continue;
      case '"': target->push_back('"'); continue;
      case '?': target->push_back('?'); continue;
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
      target->push_back(static_cast<char>(value));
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
      target->push_back(static_cast<char>(value));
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
  if (ok && last_is_id_ && std::memchr(target->data(), '\0', target->size()) != nullptr) {
    error(pos(at), "a NUL byte in msgctxt or msgid would cut the message short");
    ok = false;
  }
  return ok;
}

void Reader::finish() {
  Entry e = std::move(entry_);
  entry_ = Entry{};
  last_ = nullptr;
  last_header_str_ = false;
  e.fuzzy = pending_fuzzy_;
  e.c_format = pending_c_format_;
  pending_fuzzy_ = pending_c_format_ = false;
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
  if (e.has_plural && !e.has_context && e.id.empty()) {
    // Its lookup key would be the header's.
    error(e.id_pos, "the empty msgid is the header entry, which cannot have plural forms");
    return;
  }

  Text key;
  if (e.has_context) {
    key = e.context;
    key.push_back('\x04');
  }
  key += e.id;
  Kept k;
  k.hash = 1469598103934665603ull;
  for (char c : key) k.hash = (k.hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  k.message = -1;
  k.id_pos = e.id_pos;
  k.plural = e.has_plural;
  k.forms = static_cast<uint32_t>(e.forms.size());
  k.forms_pos = e.forms.empty() ? e.id_pos : e.form_pos[0];
  kept_.push_back(std::move(k));

  const bool header = e.is_header();
  if (header) {
    if (have_header_) {  // reported as a duplicate
      drop(std::move(key));
      return;
    }
    have_header_ = true;
    header_pos_ = e.str_pos;
    check_header(e);
  } else if (e.c_format) {
    check_formats(e);
  }
  // Left out: fuzzy entries (unless asked for; never the header) and
  // entries without a translation, so that the message falls back.
  bool translated = !e.str.empty();
  for (const Text &f : e.forms) translated = translated || !f.empty();
  if ((e.fuzzy && !options_.use_fuzzy && !header) || !translated) {
    drop(std::move(key));
    return;
  }

  kept_.back().message = static_cast<int32_t>(out_->size());
  CompiledMessage m;
  m.id = std::move(key);
  if (e.has_plural) {
    m.id.push_back('\0');
    m.id += e.plural;
    for (size_t i = 0; i < e.forms.size(); ++i) {
      if (i) m.translation.push_back('\0');
      m.translation += e.forms[i];
    }
  } else {
    m.translation = std::move(e.str);
  }
  // Appending piece by piece may have left room to spare.
  m.translation.shrink_to_fit();
  out_->push_back(std::move(m));
}

void Reader::check_header(const Entry &header) {
  const std::string_view text(header.str.data(), header.str.size());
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

void Reader::check_formats(const Entry &e) {
  const auto compare = [&](const Text &original, const Text &translation, Pos at) {
    const auto want = conversions({original.data(), original.size()});
    const auto got = conversions({translation.data(), translation.size()});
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
  // Duplicates: sorted by (key hash, source order), equal keys fall in
  // the same run of equal hashes, where the first with a key is its first
  // definition.  Runs hold one entry but for repeats (and the rarest
  // collisions).
  const auto key = [&](uint32_t i) {
    const Kept &k = kept_[i];
    // A compiled id is the key, then for a plural entry NUL and the plural.
    if (k.message >= 0) return std::string_view((*out_)[k.message].id.c_str());
    const Text &dropped = dropped_keys_[-1 - k.message];
    return std::string_view(dropped.data(), dropped.size());
  };
  Vec<std::pair<uint64_t, uint32_t>> order(kept_.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = {kept_[i].hash, i};
  std::sort(order.begin(), order.end());
  for (size_t i = 1; i < order.size(); ++i) {
    if (order[i].first != order[i - 1].first) continue;
    size_t f = i;
    while (f > 0 && order[f - 1].first == order[i].first) --f;
    while (f < i && key(order[f].second) != key(order[i].second)) ++f;
    if (f == i) continue;
    // Every repeat refers to the first definition.
    const Kept &again = kept_[order[i].second];
    const Kept &original = kept_[order[f].second];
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
    if (!have_rule_ || !k.plural || k.forms == nplurals_) continue;
    error(k.forms_pos, "the entry has " + std::to_string(k.forms) +
                           " plural forms, the header's nplurals is " + std::to_string(nplurals_));
  }
}

}  // namespace

bool read_source(const char *source, size_t size, const SourceOptions &options,
                 Vec<CompiledMessage> *messages, std::vector<Diagnostic> *diagnostics) {
  Reader reader(source, size, options, messages, diagnostics);
  return reader.run();
}

}  // namespace tolk_cli
