#include "authoring/extract.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "authoring/cxx_lexer.h"
#include "authoring/source_writer.h"
#include "authoring/utf8.h"

namespace tolk::authoring {
namespace {

template <class K, class V>
using Map = std::unordered_map<K, V, std::hash<K>, std::equal_to<K>,
                               MemAllocator<std::pair<const K, V>>>;

// What a name means at a call: the keyword it is (unqualified, and any
// qualified ones), and which of its arguments are printf formats.
struct NameInfo {
  int32_t keyword = -1;
  Vec<uint32_t> qualified;  // keywords of this last name with a qualifier
  uint64_t format_on = 0, format_off = 0;  // bit N-1: argument N
};

struct Keyword {
  std::string_view qualifier;  // "ui" for ui::tr; "" for none
  KeywordShape shape;
};

struct Ref {
  uint32_t file, line;
};

constexpr uint32_t kNone = 0xFFFFFFFF;

// The places and comments of the messages are lists linked through one
// pool each, so that a message costs no allocation of its own.
struct RefNode {
  Ref ref;
  uint32_t next;  // kNone at the end
};
struct CommentBlock {
  uint32_t first, count;  // lines in State::comment_lines
  uint32_t next;
};

// A message's plural and where it was first given (for the error when
// another place gives another), apart: most messages have none.
struct Plural {
  std::string_view text;
  uint32_t file, line, column;
};

struct Message {
  // "\x01" CONTEXT "\x04" ID, or "\x02" ID: the key of the index, kept.
  std::string_view key;
  uint32_t context_size = 0;
  uint32_t plural = kNone;  // in State::plurals
  bool has_context = false;
  bool c_format = false, no_c_format = false;
  uint32_t first_ref = kNone, last_ref = kNone;      // in State::refs
  uint32_t first_block = kNone, last_block = kNone;  // in State::blocks

  std::string_view id() const { return key.substr(has_context ? context_size + 2 : 1); }
  std::string_view context() const { return key.substr(1, context_size); }
};

// A hash of BYTES, eight at a time.
uint32_t hash_of(std::string_view bytes) {
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  uint64_t h = bytes.size() * kMultiplier;
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    h = (h ^ word) * kMultiplier;
    h ^= h >> 29;
  }
  if (i < bytes.size()) {
    uint64_t word = 0;
    std::memcpy(&word, bytes.data() + i, bytes.size() - i);
    h = (h ^ word) * kMultiplier;
  }
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ull;
  return static_cast<uint32_t>(h >> 32);
}

// The messages by key: open addressing over slots that hold 32 bits of a
// key's hash (which also place it) and the message's number plus one (0:
// empty), so that a probe, and growing, rarely leave the slot array.
class MessageIndex {
 public:
  // The message whose key is KEY, or kNone, with the slot where it would
  // go in *SLOT (for add()).
  uint32_t find(const Vec<Message> &messages, std::string_view key, uint32_t hash,
                size_t *slot) const {
    if (slots_.empty()) {
      *slot = 0;
      return kNone;
    }
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const uint64_t e = slots_[i];
      if (e == 0) {
        *slot = i;
        return kNone;
      }
      const uint32_t m = static_cast<uint32_t>(e) - 1;
      if (static_cast<uint32_t>(e >> 32) == hash && messages[m].key == key) return m;
    }
  }
  // Asks for the slot a probe for HASH begins at, ahead of find(): a
  // large index leaves the caches, and a new message finds its slot empty
  // there, so the load is most of the probe.
  void prefetch(uint32_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
  }
  // Adds message M with HASH at SLOT (from find(), with no add between).
  void add(uint32_t m, uint32_t hash, size_t slot) {
    const uint64_t e = static_cast<uint64_t>(hash) << 32 | (static_cast<uint64_t>(m) + 1);
    if ((count_ + 1) * 2 > slots_.size()) {
      grow();
      put(e);
    } else {
      slots_[slot] = e;
    }
    ++count_;
  }

 private:
  void put(uint64_t e) {
    const size_t mask = slots_.size() - 1;
    size_t i = (e >> 32) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = e;
  }
  void grow() {
    Vec<uint64_t> old(slots_.empty() ? 1024 : slots_.size() * 2, 0);
    old.swap(slots_);
    for (uint64_t e : old)
      if (e != 0) put(e);
  }
  Vec<uint64_t> slots_;
  size_t count_ = 0;
};

enum class Format : int8_t { kUnknown = 0, kOn = 1, kOff = -1 };

// Whether every byte of BYTES is ASCII other than NUL and '\\', eight at
// a time.
bool plain_ascii(std::string_view bytes) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  const auto has_zero = [](uint64_t w) { return (w - kOnes) & ~w; };
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, bytes.data() + i, 8);
    if (((w | has_zero(w) | has_zero(w ^ (kOnes * '\\'))) & kHigh) != 0) return false;
  }
  for (; i < bytes.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x80 || c == 0 || c == '\\') return false;
  }
  return true;
}

}  // namespace

struct Extractor::State {
  Document store;  // the extractor's own strings
  Map<std::string_view, NameInfo> names;
  NameFilter filter;  // of the names
  Vec<Keyword> keywords;
  bool comments = false;
  bool fast = true;  // the faster walk outside calls of interest
  std::string_view tag;
  Vec<Message> messages;
  Vec<Plural> plurals;
  MessageIndex index;
  Vec<RefNode> refs;
  Vec<CommentBlock> blocks;
  Vec<std::string_view> comment_lines;  // " text" or "" of "#." lines
  Text key;                             // scratch

  NameInfo &name(std::string_view n) {
    auto found = names.find(n);
    if (found != names.end()) return found->second;
    const std::string_view kept = store.keep(n);
    filter.add(kept);
    return names.emplace(kept, NameInfo{}).first->second;
  }
  const NameInfo *find(std::string_view n) const {
    if (!filter.may_be(n)) return nullptr;
    const auto found = names.find(n);
    return found == names.end() ? nullptr : &found->second;
  }
};

Extractor::Extractor() : state_(std::make_unique<State>()) {
  for (const FormatArgument &f : printf_family())
    state_->name(f.name).format_on |= 1ull << (f.argument - 1);
}

Extractor::~Extractor() = default;

void Extractor::add_default_keywords() {
  for (const KeywordSpelling &k : default_keywords()) add_keyword(k.name, k.shape);
}

void Extractor::add_keyword(std::string_view name, KeywordShape shape) {
  const size_t scope = name.rfind("::");
  const std::string_view last = scope == std::string_view::npos ? name : name.substr(scope + 2);
  const std::string_view qualifier =
      scope == std::string_view::npos ? std::string_view() : state_->store.keep(name.substr(0, scope));
  NameInfo &info = state_->name(last);
  // A keyword of the same spelling replaces the earlier one.
  if (qualifier.empty()) {
    if (info.keyword >= 0) {
      state_->keywords[static_cast<size_t>(info.keyword)].shape = shape;
      return;
    }
    info.keyword = static_cast<int32_t>(state_->keywords.size());
  } else {
    for (uint32_t k : info.qualified)
      if (state_->keywords[k].qualifier == qualifier) {
        state_->keywords[k].shape = shape;
        return;
      }
    info.qualified.push_back(static_cast<uint32_t>(state_->keywords.size()));
  }
  state_->keywords.push_back({qualifier, shape});
}

void Extractor::add_format_argument(std::string_view name, uint8_t argument, bool c_format) {
  NameInfo &info = state_->name(name);
  const uint64_t bit = 1ull << (argument - 1);
  if (c_format) {
    info.format_on |= bit;
    info.format_off &= ~bit;
  } else {
    info.format_off |= bit;
    info.format_on &= ~bit;
  }
}

void Extractor::set_comments(bool on, std::string_view tag) {
  state_->comments = on;
  state_->tag = state_->store.keep(tag);
}

size_t Extractor::message_count() const { return state_->messages.size(); }

void Extractor::set_full_walk(bool on) { state_->fast = !on; }

void Extractor::fail_file(std::string_view name, std::string text) {
  files_.emplace_back(name);
  diagnostics_.push_back({static_cast<uint32_t>(files_.size() - 1), 0, 0, Diagnostic::kError,
                          std::move(text)});
  ++errors_;
}

// One file's pass: the lexer, the open brackets and the comment before
// the next call.
struct ExtractRun {
  // A comment block: consecutive comments with only blanks between.
  struct Block {
    bool present = false;
    bool trailing = false;  // begins after code on its line
    uint32_t begin = 0, end = 0, line = 0, column = 0, end_line = 0;
  };
  // One argument of a keyword call, so far.
  struct Arg {
    bool other = false;  // anything but string literals and identifiers
    bool wide = false;
    uint32_t strings = 0;
    uint32_t first_piece = 0;
    CxxToken identifier;  // the first one, for the warning
    CxxToken wide_literal;
    bool has_identifier = false;
  };
  struct Frame {
    CxxToken::Punct open = CxxToken::kOpenParen;
    bool in_directive = false;
    const NameInfo *name = nullptr;
    int32_t keyword = -1;
    uint32_t arg = 1;
    Format enclosing = Format::kUnknown;  // the call is a format argument of its caller
    uint32_t first_arg = 0, first_piece = 0;
    Block comment;
  };

  Extractor &x;
  Extractor::State &s;
  uint32_t file;
  CxxLexer lexer;
  Vec<Frame> frames;
  Vec<Arg> args;
  Vec<CxxToken> pieces;
  CxxToken previous;  // the last token other than a comment
  uint32_t comments_after_previous = 0;
  Block pending;
  uint32_t interest = 0;  // open frames that are calls of keywords or format functions
  uint32_t overflow = 0;  // brackets opened beyond kMaxDepth
  Text scratch, decoded[3];
  Text comment_text;                    // the comment block before a call, spelled
  Vec<std::string_view> comment_lines;  // its lines for the translators
  struct Span {
    uint32_t begin, end;
  };
  Vec<Span> comment_spans;  // its lines, in comment_text
  static constexpr size_t kMaxDepth = 4096;

  ExtractRun(Extractor &extractor, uint32_t f, const char *data, size_t size)
      : x(extractor), s(*extractor.state_), file(f), lexer(data, size) {}

  void report(uint32_t line, uint32_t column, Diagnostic::Kind kind, std::string text) {
    x.diagnostics_.push_back({file, line, column, kind, std::move(text)});
    if (kind == Diagnostic::kError) ++x.errors_;
  }
  void report_at(const CxxToken &t, uint32_t offset, Diagnostic::Kind kind, std::string text) {
    uint32_t line, column;
    position_in(lexer, t, offset, &line, &column);
    report(line, column, kind, std::move(text));
  }

  void run() {
    for (;;) {
      // With no call of interest open, only the calls that may be one
      // matter: the faster walk finds them (and nothing else can change
      // what is extracted).
      if (interest == 0 && !frames.empty()) frames.clear();
      const CxxToken t = interest == 0 && s.fast
                             ? lexer.next_call(s.filter, pending.present)
                             : lexer.next();
      switch (t.kind) {
        case CxxToken::kEnd: return;
        case CxxToken::kComment:
          // A name and its '(' may have one comment between them, as the
          // faster walk sees them: two, and it is no call.
          if (++comments_after_previous > 1) previous = CxxToken();
          comment(t);
          continue;
        case CxxToken::kDirectiveEnd:
          // What a directive opened ends with it.
          while (!frames.empty() && frames.back().in_directive) pop();
          pending.present = false;
          previous = CxxToken();
          continue;
        default: break;
      }
      if (t.unterminated && t.kind == CxxToken::kString)
        report(t.line, t.column, Diagnostic::kWarning,
               t.bad_delimiter ? "raw string delimiter not allowed (at most 16 characters, no "
                                 "blanks, parentheses or backslashes); the literal is skipped"
                               : "string literal without its closing quote");
      if (pending.present &&
          ((pending.trailing && t.line > pending.end_line) ||
           (t.kind == CxxToken::kPunct &&
            (t.punct == CxxToken::kSemicolon || t.punct == CxxToken::kOpenBrace ||
             t.punct == CxxToken::kCloseBrace))))
        pending.present = false;
      token(t);
      previous = t;
      comments_after_previous = 0;
    }
  }

  void comment(const CxxToken &t) {
    if (t.unterminated)
      report(t.line, t.column, Diagnostic::kWarning, "comment without its closing */");
    if (pending.present && t.line <= pending.end_line + 1 &&
        lexer.blank_between(pending.end, t.begin)) {
      pending.end = t.end;
      pending.end_line = t.end_line;
      return;
    }
    pending = {true, !t.first_on_line, t.begin, t.end, t.line, t.column, t.end_line};
  }

  Frame *keyword_frame_for(const CxxToken &t) {
    if (frames.empty()) return nullptr;
    Frame &f = frames.back();
    return f.keyword >= 0 && f.in_directive == t.in_directive ? &f : nullptr;
  }
  Arg *current_arg(Frame &f) {
    const KeywordShape shape = s.keywords[static_cast<size_t>(f.keyword)].shape;
    return f.arg <= shape.last() ? &args[f.first_arg + f.arg - 1] : nullptr;
  }

  void token(const CxxToken &t) {
    Frame *kw = keyword_frame_for(t);
    Arg *arg = kw ? current_arg(*kw) : nullptr;
    if (t.kind == CxxToken::kString) {
      if (arg == nullptr) return;
      if (t.has_suffix || t.unterminated) {
        arg->other = true;
      } else if (t.encoding != CxxToken::kPlain && t.encoding != CxxToken::kUtf8) {
        if (!arg->wide) arg->wide_literal = t;
        arg->wide = true;
      } else {
        if (arg->strings++ == 0) arg->first_piece = static_cast<uint32_t>(pieces.size());
        pieces.push_back(t);
      }
      return;
    }
    if (t.kind == CxxToken::kIdentifier) {
      if (arg != nullptr && !arg->has_identifier) {
        arg->has_identifier = true;
        arg->identifier = t;
      }
      return;
    }
    if (t.kind != CxxToken::kPunct) {
      if (arg != nullptr) arg->other = true;
      return;
    }
    switch (t.punct) {
      case CxxToken::kOpenParen: open_paren(t, arg); return;
      case CxxToken::kOpenBrace:
      case CxxToken::kOpenBracket:
        if (arg != nullptr) arg->other = true;
        push(frame(t.punct, t.in_directive));
        return;
      case CxxToken::kComma:
        if (!frames.empty() && frames.back().open == CxxToken::kOpenParen &&
            frames.back().in_directive == t.in_directive && frames.back().arg < 0xFFFFFF)
          ++frames.back().arg;
        return;
      case CxxToken::kCloseParen: close(CxxToken::kOpenParen, t); return;
      case CxxToken::kCloseBracket: close(CxxToken::kOpenBracket, t); return;
      case CxxToken::kCloseBrace: close(CxxToken::kOpenBrace, t); return;
      default:
        if (arg != nullptr) arg->other = true;
        return;
    }
  }

  static Frame frame(CxxToken::Punct open, bool in_directive) {
    Frame f;
    f.open = open;
    f.in_directive = in_directive;
    return f;
  }

  void push(Frame f) {
    if (frames.size() >= kMaxDepth) {
      ++overflow;
      return;
    }
    if (f.name != nullptr) ++interest;
    frames.push_back(f);
  }

  void pop() {
    const Frame &f = frames.back();
    if (f.name != nullptr) --interest;
    if (f.keyword >= 0) {
      args.resize(f.first_arg);
      pieces.resize(f.first_piece);
    }
    frames.pop_back();
  }

  // Closes the innermost bracket opened by OPEN; a parenthesis or square
  // bracket does not close across a brace.  A closer that matches nothing
  // open is passed over.
  void close(CxxToken::Punct open, const CxxToken &t) {
    if (overflow > 0) {
      --overflow;
      return;
    }
    size_t i = frames.size();
    while (i > 0) {
      const Frame &f = frames[i - 1];
      if (f.open == open) break;
      if (f.open == CxxToken::kOpenBrace) return;
      --i;
    }
    if (i == 0) return;
    while (frames.size() > i) pop();
    Frame &f = frames.back();
    if (f.keyword >= 0 && f.in_directive == t.in_directive) finish(f);
    pop();
  }

  // Whether the name that begins at byte AT is spelled with QUALIFIER
  // ("a::b") before it.
  bool qualified_as(uint32_t at, std::string_view qualifier) {
    for (;;) {
      uint32_t begin, end;
      if (!lexer.qualifier_before(at, &begin, &end)) return false;
      const size_t scope = qualifier.rfind("::");
      const std::string_view last =
          scope == std::string_view::npos ? qualifier : qualifier.substr(scope + 2);
      if (std::string_view(lexer.data() + begin, end - begin) != last) return false;
      if (scope == std::string_view::npos) return true;
      qualifier = qualifier.substr(0, scope);
      at = begin;
    }
  }

  void open_paren(const CxxToken &t, Arg *arg) {
    if (arg != nullptr) arg->other = true;
    Frame f = frame(CxxToken::kOpenParen, t.in_directive);
    // The name called: from the faster walk, or the token before.
    CxxToken callee;
    if (t.callee_end > t.callee_begin) {
      callee.kind = CxxToken::kIdentifier;
      callee.begin = t.callee_begin;
      callee.end = t.callee_end;
      callee.spliced = t.callee_spliced;
    } else if (previous.kind == CxxToken::kIdentifier && previous.in_directive == t.in_directive) {
      callee = previous;
    }
    if (callee.kind == CxxToken::kIdentifier) {
      std::string_view name = lexer.text(callee);
      if (callee.spliced) {
        scratch.clear();
        spelling_of(lexer, callee, &scratch);
        name = scratch;
      }
      f.name = s.find(name);
    }
    if (f.name != nullptr) {
      for (uint32_t k : f.name->qualified)
        if (qualified_as(callee.begin, s.keywords[k].qualifier)) {
          f.keyword = static_cast<int32_t>(k);
          break;
        }
      if (f.keyword < 0) f.keyword = f.name->keyword;
    }
    if (f.keyword >= 0) {
      // A call in the format argument of its caller is a format.
      if (!frames.empty() && frames.back().open == CxxToken::kOpenParen &&
          frames.back().name != nullptr && frames.back().arg <= kMaxArgument) {
        const uint64_t bit = 1ull << (frames.back().arg - 1);
        if (frames.back().name->format_on & bit) f.enclosing = Format::kOn;
        if (frames.back().name->format_off & bit) f.enclosing = Format::kOff;
      }
      if (pending.present) f.comment = pending;
      pending.present = false;
      f.first_arg = static_cast<uint32_t>(args.size());
      f.first_piece = static_cast<uint32_t>(pieces.size());
      if (frames.size() < kMaxDepth)
        args.resize(args.size() + s.keywords[static_cast<size_t>(f.keyword)].shape.last());
    }
    push(f);
  }

  // Whether RAW, the bytes of T (or of a span that begins where T does),
  // is UTF-8; if not, an error at the first bad byte, in WHAT.
  bool valid_utf8(const CxxToken &t, std::string_view raw, const char *what) {
    const size_t bad = invalid_utf8_at(raw);
    if (bad == std::string_view::npos) return true;
    char text[160];
    std::snprintf(text, sizeof text,
                  "invalid UTF-8 (byte 0x%02X) in %s; name the file's charset with --from-code",
                  static_cast<unsigned char>(raw[bad]), what);
    report_at(t, t.begin + static_cast<uint32_t>(bad), Diagnostic::kError, text);
    return false;
  }

  // The bytes of argument N (1-based) of keyword frame F into *OUT, or
  // false when it is not a message (with a warning where one is due).
  enum class Literal { kNotMessage, kBad, kGood };
  Literal literal(const Frame &f, uint8_t n, Text *out, const CxxToken **first) {
    const Arg &a = args[f.first_arg + n - 1];
    if (a.other) return Literal::kNotMessage;
    if (a.wide) {
      if (a.strings == 0 && !a.has_identifier)
        report(a.wide_literal.line, a.wide_literal.column, Diagnostic::kWarning,
               "a wide, UTF-16 or UTF-32 string literal is not a message (the catalog's "
               "messages are UTF-8 strings); it is not extracted");
      return Literal::kNotMessage;
    }
    if (a.strings == 0) return Literal::kNotMessage;
    if (a.has_identifier) {
      report(a.identifier.line, a.identifier.column, Diagnostic::kWarning,
             "'" + std::string(lexer.text(a.identifier)) +
                 "' between string literals: the message depends on how the platform defines "
                 "it, which a catalog cannot express; it is not extracted");
      return Literal::kNotMessage;
    }
    *first = &pieces[a.first_piece];
    out->clear();
    bool ok = true, escapes = false, plain = true;
    for (uint32_t i = 0; i < a.strings; ++i) {
      const CxxToken &p = pieces[a.first_piece + i];
      const std::string_view raw = lexer.text(p);
      // Most literals are ASCII with no backslash and no NUL: their bytes
      // between the quotes are the message (a piece here is closed and has
      // no suffix), valid as they are.
      if (!p.raw && plain_ascii(raw)) {
        const size_t quote = raw.find('"');
        out->append(raw.data() + quote + 1, raw.size() - quote - 2);
        continue;
      }
      plain = false;
      if (!valid_utf8(p, raw, "a message")) {
        ok = false;
        continue;
      }
      // So are those without a backslash that are UTF-8.
      if (!p.raw && raw.find('\\') == std::string_view::npos) {
        const size_t quote = raw.find('"');
        out->append(raw.data() + quote + 1, raw.size() - quote - 2);
        continue;
      }
      escapes = true;
      struct Context {
        ExtractRun *run;
        const CxxToken *token;
      } context{this, &p};
      ok &= decode_literal(
          lexer, p, out,
          [](void *c, uint32_t offset, bool is_error, std::string_view text) {
            Context *ctx = static_cast<Context *>(c);
            ctx->run->report_at(*ctx->token, offset,
                                is_error ? Diagnostic::kError : Diagnostic::kWarning,
                                std::string(text));
          },
          &context);
    }
    if (!ok) return Literal::kBad;
    // Without escapes the message is valid UTF-8 as its pieces are.
    if (escapes && invalid_utf8_at(*out) != std::string_view::npos) {
      report((*first)->line, (*first)->column, Diagnostic::kError,
             "the escapes of this message make bytes that are not UTF-8, which a UTF-8 "
             "template cannot hold");
      return Literal::kBad;
    }
    if (const size_t nul = plain ? Text::npos : out->find('\0'); nul != Text::npos) {
      report((*first)->line, (*first)->column, Diagnostic::kWarning,
             "the message holds a NUL byte, where the program's string ends; only the text "
             "before it is extracted");
      out->resize(nul);
    }
    return Literal::kGood;
  }

  void finish(const Frame &f) {
    const KeywordShape shape = s.keywords[static_cast<size_t>(f.keyword)].shape;
    if (f.arg < shape.last() || frames.size() > kMaxDepth) return;  // too few arguments
    const CxxToken *first[3] = {};
    const uint8_t numbers[3] = {shape.id, shape.context, shape.plural};
    bool bad = false;
    for (int i = 0; i < 3; ++i) {
      if (numbers[i] == 0) continue;
      const Literal l = literal(f, numbers[i], &decoded[i], &first[i]);
      if (l == Literal::kNotMessage) return;
      bad |= l == Literal::kBad;
    }
    // The key's slot is asked for before the comment's work, which hides
    // the load.
    const uint32_t hash = bad ? 0 : make_key(shape);
    if (!bad) s.index.prefetch(hash);
    Format format = f.enclosing, marker = Format::kUnknown;
    comment_lines.clear();
    if (f.comment.present && !take_comment(f.comment, &marker)) bad = true;
    if (bad) return;
    if (decoded[0].empty()) {
      report(first[0]->line, first[0]->column, Diagnostic::kWarning,
             "an empty message is not extracted (the empty id is the catalog's header)");
      return;
    }
    // The keyword's own flag, then the marker, decide before the caller.
    const uint64_t id_bit = 1ull << (shape.id - 1);
    if (f.name->format_on & id_bit) format = Format::kOn;
    if (f.name->format_off & id_bit) format = Format::kOff;
    if (marker != Format::kUnknown) format = marker;
    if (format == Format::kUnknown &&
        (has_c_format(decoded[0]) || (shape.plural != 0 && has_c_format(decoded[2]))))
      format = Format::kOn;
    add(shape, first, format, hash);
  }

  // The lines of comment block B for the translators into comment_lines
  // (views of comment_text; when comments are asked for), and its marker
  // into *FORMAT.  False on an error (invalid UTF-8 in the lines taken).
  bool take_comment(const Block &b, Format *format) {
    // Each comment's spelling into comment_text, its lines, trimmed, as
    // spans of it.
    comment_text.clear();
    comment_spans.clear();
    // The lines of one comment, spelled at BASE + [BODY, END), as spans
    // from BASE.
    const auto split = [&](const char *base, size_t body, size_t end, bool unterminated) {
      const bool line_comment = end - body >= 2 && base[body + 1] == '/';
      size_t rest_end = end;
      if (!line_comment && !unterminated && rest_end - body >= 4) rest_end -= 2;
      const std::string_view rest(base + body + 2, rest_end - body - 2);
      for (size_t start = 0; start <= rest.size();) {
        size_t stop = rest.find('\n', start);
        if (stop == std::string_view::npos) stop = rest.size();
        std::string_view l = rest.substr(start, stop - start);
        const auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\f' || ch == '\v'; };
        while (!l.empty() && blank(l.front())) l.remove_prefix(1);
        if (!line_comment && !l.empty() && l.front() == '*') {
          l.remove_prefix(1);
          while (!l.empty() && blank(l.front())) l.remove_prefix(1);
        }
        while (!l.empty() && blank(l.back())) l.remove_suffix(1);
        const uint32_t at = static_cast<uint32_t>(l.data() - base);
        comment_spans.push_back({at, at + static_cast<uint32_t>(l.size())});
        start = stop + 1;
      }
    };
    // A block of one comment with no backslash is spelled as its bytes:
    // its lines are taken from the source.  Any other is lexed again, each
    // comment spelled into comment_text.
    const char *const data = lexer.data();
    const std::string_view bytes(data + b.begin, b.end - b.begin);
    const char *base = comment_text.data();
    if (bytes.find('\\') == std::string_view::npos &&
        (bytes[1] == '/' ? bytes.find('\n') == std::string_view::npos
                         : bytes.size() >= 4 && bytes.find("*/", 2) == bytes.size() - 2)) {
      base = data;
      split(base, b.begin, b.end, false);
    } else {
      CxxLexer block(bytes.data(), bytes.size());
      for (CxxToken c = block.next(); c.kind == CxxToken::kComment; c = block.next()) {
        const size_t body = comment_text.size();
        spelling_of(block, c, &comment_text);
        split(comment_text.data(), body, comment_text.size(), c.unterminated);
      }
      base = comment_text.data();
    }
    const auto line = [&](size_t i) {
      return std::string_view(base + comment_spans[i].begin,
                              comment_spans[i].end - comment_spans[i].begin);
    };
    const size_t count = comment_spans.size();
    size_t from = 0;
    bool marker = false;
    for (size_t i = 0; i < count; ++i) {
      if (line(i).find(kNoCFormatMarker) != std::string_view::npos) {
        *format = Format::kOff;
        marker = true;
      } else if (line(i).find(kCFormatMarker) != std::string_view::npos) {
        *format = Format::kOn;
        marker = true;
      }
    }
    if (!s.comments) return true;
    if (!s.tag.empty()) {
      while (from < count && line(from).compare(0, s.tag.size(), s.tag) != 0) ++from;
      if (from == count) return true;
    }
    size_t to = count;
    while (to > from && line(to - 1).empty()) --to;
    while (from < to && line(from).empty()) ++from;
    if (from == to) return true;
    CxxToken at;
    at.begin = b.begin;
    at.line = b.line;
    at.column = b.column;
    if (!valid_utf8(at, std::string_view(lexer.data() + b.begin, b.end - b.begin),
                    "a comment for the translators"))
      return false;
    for (size_t i = from; i < to; ++i) {
      if (marker && (line(i).find(kNoCFormatMarker) != std::string_view::npos ||
                     line(i).find(kCFormatMarker) != std::string_view::npos))
        continue;
      comment_lines.push_back(line(i));
    }
    return true;
  }

  // Whether the comment block K of the message holds comment_lines.
  bool same_block(const CommentBlock &k) const {
    if (k.count != comment_lines.size()) return false;
    for (uint32_t i = 0; i < k.count; ++i) {
      const std::string_view kept = s.comment_lines[k.first + i], line = comment_lines[i];
      // Kept as " TEXT", or "" for an empty line.
      if (kept.size() != line.size() + (line.empty() ? 0 : 1) || !kept.ends_with(line))
        return false;
    }
    return true;
  }

  // The key of the message decoded for SHAPE into s.key; its hash.
  uint32_t make_key(const KeywordShape &shape) {
    Text &key = s.key;
    key.clear();
    if (shape.context != 0) {
      key.push_back('\x01');
      key.append(decoded[1]);
      key.push_back('\x04');
    } else {
      key.push_back('\x02');
    }
    key.append(decoded[0]);
    return hash_of(key);
  }

  // Adds the message whose key make_key() made, with HASH.
  void add(const KeywordShape &shape, const CxxToken *const *first, Format format, uint32_t hash) {
    const Text &key = s.key;
    size_t slot = 0;
    uint32_t m = s.index.find(s.messages, key, hash, &slot);
    if (m == kNone) {
      m = static_cast<uint32_t>(s.messages.size());
      Message message;
      message.key = s.store.keep(key);
      message.has_context = shape.context != 0;
      message.context_size = static_cast<uint32_t>(decoded[1].size());
      s.messages.push_back(message);
      s.index.add(m, hash, slot);
    }
    Message &msg = s.messages[m];
    if (shape.plural != 0) {
      if (msg.plural == kNone) {
        msg.plural = static_cast<uint32_t>(s.plurals.size());
        s.plurals.push_back({s.store.keep(decoded[2]), file, first[2]->line, first[2]->column});
      } else if (const Plural &p = s.plurals[msg.plural]; p.text != std::string_view(decoded[2])) {
        report(first[2]->line, first[2]->column, Diagnostic::kError,
               "the message \"" + std::string(msg.id().substr(0, 60)) + "\" is given the plural \"" +
                   std::string(decoded[2].substr(0, 60)) + "\" here and the plural \"" +
                   std::string(p.text.substr(0, 60)) + "\" elsewhere: one message has one plural");
        x.diagnostics_.push_back({p.file, p.line, p.column, Diagnostic::kNote,
                                  "the other plural is given here"});
      }
    }
    const Ref ref{file, first[0]->line};
    if (msg.last_ref == kNone || s.refs[msg.last_ref].ref.file != ref.file ||
        s.refs[msg.last_ref].ref.line != ref.line) {
      const uint32_t r = static_cast<uint32_t>(s.refs.size());
      s.refs.push_back({ref, kNone});
      (msg.last_ref == kNone ? msg.first_ref : s.refs[msg.last_ref].next) = r;
      msg.last_ref = r;
    }
    // Each place's comment once: a block already there is not repeated.
    if (!comment_lines.empty()) {
      bool known = false;
      for (uint32_t k = msg.first_block; k != kNone && !known; k = s.blocks[k].next)
        known = same_block(s.blocks[k]);
      if (!known) {
        const uint32_t k = static_cast<uint32_t>(s.blocks.size());
        s.blocks.push_back({static_cast<uint32_t>(s.comment_lines.size()),
                            static_cast<uint32_t>(comment_lines.size()), kNone});
        for (std::string_view l : comment_lines) {
          scratch.clear();
          if (!l.empty()) scratch.push_back(' ');
          scratch.append(l.data(), l.size());
          s.comment_lines.push_back(s.store.keep(scratch));
        }
        (msg.last_block == kNone ? msg.first_block : s.blocks[msg.last_block].next) = k;
        msg.last_block = k;
      }
    }
    if (format == Format::kOn) msg.c_format = true;
    if (format == Format::kOff) msg.no_c_format = true;
  }
};

void Extractor::extract(std::string_view name, const char *data, size_t size) {
  files_.emplace_back(name);
  const uint32_t file = static_cast<uint32_t>(files_.size() - 1);
  if (size >= 0xFFFFFFF0u) {
    diagnostics_.push_back({file, 0, 0, Diagnostic::kError, "file too large (4 GiB or more)"});
    ++errors_;
    return;
  }
  ExtractRun run(*this, file, data, size);
  run.run();
}

namespace {

// A file name as a reference shows it: bytes that would break the line
// or are not UTF-8 become '?'.
void put_file_name(Text *out, std::string_view name) {
  while (!name.empty()) {
    const size_t bad = invalid_utf8_at(name);
    const std::string_view good = name.substr(0, bad);
    for (char c : good) out->push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c);
    if (bad == std::string_view::npos) break;
    out->push_back('?');
    name.remove_prefix(bad + 1);
  }
}

// Appends N in decimal.
void put_number(Text *out, uint32_t n) {
  char digits[10];
  size_t first = sizeof digits;
  do {
    digits[--first] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  out->append(digits + first, sizeof digits - first);
}

}  // namespace

// Makes the template's entries, one at a time, into a document.
struct TemplateWriter {
  const Extractor::State &s;
  const Vec<Text> &files;
  bool sort_by_file, locations;
  Vec<uint32_t> order;  // the messages in the order of the template
  Vec<Text> names;      // " NAME:" of each file, as references show it
  Vec<Ref> places;      // scratch: one message's places, sorted
  Text line;            // scratch: a reference line

  TemplateWriter(const Extractor::State &state, const Vec<Text> &f, bool sorted, bool located)
      : s(state), files(f), sort_by_file(sorted), locations(located) {
    order.resize(s.messages.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    if (sort_by_file) {
      // By the first place of each, in file name and line order.
      Vec<Ref> first(s.messages.size());
      for (uint32_t i = 0; i < first.size(); ++i) {
        uint32_t r = s.messages[i].first_ref;
        first[i] = s.refs[r].ref;
        for (r = s.refs[r].next; r != kNone; r = s.refs[r].next)
          if (before(s.refs[r].ref, first[i])) first[i] = s.refs[r].ref;
      }
      std::stable_sort(order.begin(), order.end(),
                       [&](uint32_t a, uint32_t b) { return before(first[a], first[b]); });
    }
    if (locations) {
      names.resize(files.size());
      for (size_t i = 0; i < files.size(); ++i) {
        names[i].push_back(' ');
        put_file_name(&names[i], files[i]);
        names[i].push_back(':');
      }
    }
  }

  bool before(const Ref &a, const Ref &b) const {
    if (a.file != b.file) {
      const int c = files[a.file].compare(files[b.file]);
      if (c != 0) return c < 0;
      return a.file < b.file;
    }
    return a.line < b.line;
  }

  // The header entry into DOC.
  void header(const TemplateHeader &header, Document *doc) {
    const bool plural = !s.plurals.empty();
    static constexpr const char *kHeaderComments[] = {
        " Translations template for PACKAGE.",
        " Copyright (C) YEAR THE PACKAGE'S COPYRIGHT HOLDER",
        " This file is distributed under the same license as the PACKAGE package.",
        " FIRST AUTHOR <EMAIL@ADDRESS>, YEAR.",
        "",
    };
    for (const char *c : kHeaderComments) doc->add_comment(Comment::kTranslator, c);
    doc->add_comment(Comment::kFlags, " fuzzy");
    Text h;
    h += "Project-Id-Version: ";
    h += header.package_name.empty() ? std::string_view("PACKAGE") : header.package_name;
    if (!header.package_version.empty()) {
      h += ' ';
      h += header.package_version;
    } else if (header.package_name.empty()) {
      h += " VERSION";
    }
    h += "\nReport-Msgid-Bugs-To: ";
    h += header.bugs_address;
    h += "\nPOT-Creation-Date: ";
    h += header.creation_date;
    h += "\nPO-Revision-Date: YEAR-MO-DA HO:MI+ZONE\n"
         "Last-Translator: FULL NAME <EMAIL@ADDRESS>\n"
         "Language-Team: LANGUAGE <EMAIL@ADDRESS>\n"
         "Language: \n"
         "MIME-Version: 1.0\n"
         "Content-Type: text/plain; charset=UTF-8\n"
         "Content-Transfer-Encoding: 8bit\n";
    // Two forms, as the template's plural entries have, until the
    // language's own rule replaces it.
    if (plural) h += "Plural-Forms: nplurals=2; plural=(n != 1);\n";
    doc->add_form(doc->keep(h));
    Entry head;
    head.has_id = true;
    doc->add_entry(head);
  }

  // The comments of message M before its flags, in order: its comments
  // for the translators, then its reference lines, each handed to
  // EMIT(kind, text).  A reference line is a view of this writer's
  // scratch, valid until EMIT returns; EMIT returning false stops.
  template <class Emit>
  bool comments(uint32_t m, Emit emit) {
    const Message &msg = s.messages[m];
    for (uint32_t k = msg.first_block; k != kNone; k = s.blocks[k].next)
      for (uint32_t i = 0; i < s.blocks[k].count; ++i)
        if (!emit(Comment::kExtracted, s.comment_lines[s.blocks[k].first + i])) return false;
    if (!locations) return true;
    // References fill lines of the source width, one at least; a line is
    // handed on as it fills, so that a message of very many places never
    // holds them all as text.
    line.clear();
    const auto place = [&](const Ref &r) {
      const size_t mark = line.size();
      line.append(names[r.file]);
      put_number(&line, r.line);
      if (mark > 0 && line.size() + 2 > kSourceWidth) {
        // The place begins the next line.
        if (!emit(Comment::kReference, std::string_view(line.data(), mark))) return false;
        line.erase(0, mark);
      }
      return true;
    };
    if (sort_by_file) {
      places.clear();
      for (uint32_t r = msg.first_ref; r != kNone; r = s.refs[r].next) places.push_back(s.refs[r].ref);
      std::stable_sort(places.begin(), places.end(),
                       [&](const Ref &a, const Ref &b) { return before(a, b); });
      places.erase(std::unique(places.begin(), places.end(),
                               [](const Ref &a, const Ref &b) {
                                 return a.file == b.file && a.line == b.line;
                               }),
                   places.end());
      for (const Ref &r : places)
        if (!place(r)) return false;
    } else {
      for (uint32_t r = msg.first_ref; r != kNone; r = s.refs[r].next)
        if (!place(s.refs[r].ref)) return false;
    }
    return line.empty() || emit(Comment::kReference, std::string_view(line));
  }

  // The rest of message M's entry into DOC: its flags and strings.
  void entry(uint32_t m, Document *doc) const {
    const Message &msg = s.messages[m];
    if (msg.no_c_format) {
      doc->add_comment(Comment::kFlags, " no-c-format");
    } else if (msg.c_format) {
      doc->add_comment(Comment::kFlags, " c-format");
    }
    Entry e;
    e.has_id = true;
    e.id = msg.id();
    e.has_context = msg.has_context;
    if (msg.has_context) e.context = msg.context();
    e.has_plural = msg.plural != kNone;
    if (e.has_plural) e.plural = s.plurals[msg.plural].text;
    doc->add_form({});
    if (e.has_plural) doc->add_form({});
    doc->add_entry(e);
  }
};

void Extractor::write_template(const TemplateHeader &header, bool sort_by_file, bool locations,
                               Document *doc) {
  TemplateWriter w(*state_, files_, sort_by_file, locations);
  w.header(header, doc);
  for (uint32_t m : w.order) {
    w.comments(m, [&](Comment::Kind kind, std::string_view text) {
      doc->add_comment(kind, kind == Comment::kReference ? doc->keep(text) : text);
      return true;
    });
    w.entry(m, doc);
  }
}

bool Extractor::write_template(const TemplateHeader &header, bool sort_by_file, bool locations,
                               const std::function<bool(std::string_view)> &sink) {
  TemplateWriter w(*state_, files_, sort_by_file, locations);
  constexpr size_t kPiece = 64 * 1024;
  Text out, scratch;
  out.reserve(kPiece + kPiece / 4);
  Document doc;
  w.header(header, &doc);
  write_entry(&out, &scratch, doc, doc.entries.back());
  // OUT goes to SINK whenever it holds a piece, inside an entry too.
  const auto flush = [&] {
    if (out.size() < kPiece) return true;
    const bool ok = sink(out);
    out.clear();
    return ok;
  };
  for (uint32_t m : w.order) {
    // The comments written at once, the rest of the entry through a
    // document that keeps no text.
    out.push_back('\n');
    if (!w.comments(m, [&](Comment::Kind kind, std::string_view text) {
          write_comment(&out, kind, text);
          return flush();
        }))
      return false;
    doc.clear_entries();
    w.entry(m, &doc);
    write_entry(&out, &scratch, doc, doc.entries.back());
    if (!flush()) return false;
  }
  return sink(out);
}

std::string template_date(int64_t seconds, bool utc) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm parts {};
  long offset = 0;
  if (utc) {
    gmtime_r(&t, &parts);
  } else {
    localtime_r(&t, &parts);
    offset = parts.tm_gmtoff;
  }
  const char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d%c%02ld%02ld", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, sign, offset / 3600,
                offset / 60 % 60);
  return text;
}

}  // namespace tolk::authoring
