// The merger: first every message of the template is given the entry of
// the source it takes its translation from (the same key, else a similar
// message), then the result is written out in one pass, its lists sized
// beforehand.
#include "authoring/merge.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

#include "authoring/similar.h"
#include "catalog/catalog.h"

namespace tolk::authoring {
namespace {

constexpr std::string_view kDateField = "POT-Creation-Date:";

uint64_t key_hash(const Entry &e) {
  uint64_t h = std::hash<std::string_view>()(e.id);
  if (e.has_context)
    h ^= std::hash<std::string_view>()(e.context) + 0x9E3779B97F4A7C15u + (h << 6) + (h >> 2);
  return h;
}

bool same_key(const Entry &a, const Entry &b) {
  return a.has_context == b.has_context && a.id == b.id && a.context == b.context;
}

// The entries of a document by key, open addressing: the first entry put
// under a key keeps it.
class KeyTable {
 public:
  KeyTable(const Document &doc, size_t expected) : doc_(doc) {
    size_t capacity = 16;
    while (capacity < 2 * expected) capacity *= 2;
    slots_.assign(capacity, 0);
  }
  void insert(uint32_t index) {
    const Entry &e = doc_.entries[index];
    const uint64_t h = key_hash(e);
    for (size_t at = h & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
      if (slots_[at] == 0) {
        slots_[at] = (h >> 32) << 32 | (index + 1);
        return;
      }
      if (matches(slots_[at], h, e)) return;
    }
  }
  // The index of the entry with PROBE's key, or -1.
  int64_t find(const Entry &probe) const {
    const uint64_t h = key_hash(probe);
    for (size_t at = h & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
      if (slots_[at] == 0) return -1;
      if (matches(slots_[at], h, probe)) return static_cast<int64_t>(slots_[at] & 0xFFFFFFFFu) - 1;
    }
  }

 private:
  bool matches(uint64_t slot, uint64_t h, const Entry &e) const {
    return (slot >> 32) == (h >> 32) && same_key(doc_.entries[(slot & 0xFFFFFFFFu) - 1], e);
  }
  const Document &doc_;
  Vec<uint64_t> slots_;  // hash's high half, index + 1; 0 for a free slot
};

// The flags of E's "#," comments: comma-separated, blanks trimmed.  A
// piece that holds blanks is split at them too ("fuzzy c-format"), unless
// it holds a ':' ("range: 0..10"), which makes it one flag with a value;
// but a piece with the word fuzzy is always split, so that fuzzy is seen
// here whenever Document::fuzzy() sees it.
template <class F>
void each_flag(const Document &doc, const Entry &e, F &&f) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; };
  const auto trimmed = [&](std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
  };
  for (const Comment &c : doc.comments_of(e)) {
    if (c.kind != Comment::kFlags) continue;
    std::string_view rest = c.text;
    while (!rest.empty()) {
      const size_t comma = rest.find(',');
      const std::string_view piece = trimmed(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      if (piece.empty()) continue;
      bool fuzzy = false;
      for_each_flag(piece, [&](std::string_view word) { fuzzy = fuzzy || word == "fuzzy"; });
      if (piece.find(':') != std::string_view::npos && !fuzzy) {
        f(piece);
        continue;
      }
      for_each_flag(piece, f);
    }
  }
}

// Whether A is the no- form of B or B that of A.
bool opposite(std::string_view a, std::string_view b) {
  const auto negates = [](std::string_view x, std::string_view y) {
    return x.size() == y.size() + 3 && x.substr(0, 3) == "no-" && x.substr(3) == y;
  };
  return negates(a, b) || negates(b, a);
}

// The line of HEADER that begins with FIELD: its offset, or npos.
size_t field_line(std::string_view header, std::string_view field) {
  for (size_t at = 0; at < header.size();) {
    if (header.substr(at, field.size()) == field) return at;
    const size_t nl = header.find('\n', at);
    if (nl == std::string_view::npos) break;
    at = nl + 1;
  }
  return std::string_view::npos;
}

// The rest of the line at AT (without its line feed).
std::string_view line_rest(std::string_view text, size_t at) {
  const size_t nl = text.find('\n', at);
  return text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
}

// Whether TEXT may stand in or leave a header's date line without
// changing what the library and the compiler read from the header (they
// look for these keys anywhere in it, and stop at a NUL).
bool plain_header_value(std::string_view text) {
  for (std::string_view key : {"plural=", "nplurals=", "charset=", "Content-Type:"})
    if (text.find(key) != std::string_view::npos) return false;
  return text.find('\0') == std::string_view::npos;
}

class Merger {
 public:
  Merger(const Document &source, const Document &templ, const MergeOptions &options,
         Document *result, MergeSink sink, void *context, MergeCounts *counts)
      : src_(source), tpl_(templ), options_(options), out_(*result), sink_(sink),
        context_(context), counts_(*counts) {}

  void run();

 private:
  // What a message of the template takes its translation from.
  enum class From : uint8_t { kNothing, kSameKey, kSimilar };
  // What became of an entry of the source.
  enum class Fate : uint8_t { kUnused, kTaken, kCarried };

  void match_keys();
  void match_similar();
  size_t leading_blocks() const;
  void reserve();

  void add_header(const Entry &header);
  void add_same_key(const Entry &t, uint32_t old_index);
  void add_similar(const Entry &t, uint32_t old_index);
  void add_new(const Entry &t);
  void add_obsolete(const Entry &old);

  void copy_comments(const Document &doc, const Entry &e, Comment::Kind kind);
  void add_template_comments(const Entry &t);
  void add_flags(const Entry *old, const Entry &t, bool fuzzy);
  bool add_shaped_forms(const Entry &old, bool plural);
  void add_empty_forms(const Entry &t);
  Entry entry_like(const Entry &t) const;
  // Adds E, with the comments and forms appended since the last one; hands
  // it to the sink, when there is one.
  void finish(const Entry &e);

  const Document &src_;
  const Document &tpl_;
  const MergeOptions &options_;
  Document &out_;
  MergeSink sink_;
  void *context_;
  MergeCounts &counts_;
  uint32_t forms_ = 2;

  Vec<From> from_;        // per template entry
  Vec<uint32_t> source_;  // per template entry: the source entry it takes from
  Vec<Fate> fate_;        // per source entry
  Vec<uint8_t> copy_too_; // per source entry: kept as obsolete even though taken
  Vec<std::string_view> flags_;
  Text scratch_;
};

void Merger::run() {
  const Entry *header = src_.header();
  if (header != nullptr && header->form_count > 0)
    forms_ = declared_forms(src_.forms_of(*header)[0]);
  from_.assign(tpl_.entries.size(), From::kNothing);
  source_.assign(tpl_.entries.size(), 0);
  fate_.assign(src_.entries.size(), Fate::kUnused);
  copy_too_.assign(src_.entries.size(), 0);
  match_keys();
  if (options_.fuzzy_matching) match_similar();
  if (sink_ == nullptr) reserve();

  const size_t leading = leading_blocks();
  for (size_t i = 0; i < leading; ++i) add_obsolete(src_.entries[i]);
  if (header != nullptr) add_header(*header);
  for (size_t i = 0; i < tpl_.entries.size(); ++i) {
    const Entry &t = tpl_.entries[i];
    if (!t.has_id || t.obsolete || t.is_header()) continue;
    switch (from_[i]) {
      case From::kSameKey: add_same_key(t, source_[i]); break;
      case From::kSimilar: add_similar(t, source_[i]); break;
      case From::kNothing: add_new(t); break;
    }
  }
  for (size_t i = leading; i < src_.entries.size(); ++i) {
    const Entry &old = src_.entries[i];
    if (&old == header) continue;
    const bool write = !old.has_id || (fate_[i] == Fate::kUnused) || copy_too_[i];
    if (!write) continue;
    if (old.has_id && !old.obsolete && fate_[i] == Fate::kUnused) ++counts_.obsoleted;
    add_obsolete(old);
  }
}

void Merger::match_keys() {
  KeyTable table(src_, src_.entries.size());
  // Active entries first, so that one wins over an obsolete one.
  for (int pass = 0; pass < 2; ++pass)
    for (size_t i = 0; i < src_.entries.size(); ++i) {
      const Entry &e = src_.entries[i];
      if (e.has_id && e.obsolete == (pass == 1) && !e.is_header())
        table.insert(static_cast<uint32_t>(i));
    }
  for (size_t i = 0; i < tpl_.entries.size(); ++i) {
    const Entry &t = tpl_.entries[i];
    if (!t.has_id || t.obsolete || t.is_header()) continue;
    const int64_t found = table.find(t);
    if (found < 0) continue;
    from_[i] = From::kSameKey;
    source_[i] = static_cast<uint32_t>(found);
    fate_[found] = Fate::kTaken;
  }
}

void Merger::match_similar() {
  bool wanted = false;
  for (size_t i = 0; i < tpl_.entries.size() && !wanted; ++i) {
    const Entry &t = tpl_.entries[i];
    wanted = t.has_id && !t.obsolete && !t.is_header() && from_[i] == From::kNothing;
  }
  if (!wanted) return;

  // Contexts by number: 0 for none, else 1 + the context's place.
  using Groups = std::unordered_map<std::string_view, uint32_t, std::hash<std::string_view>,
                                    std::equal_to<std::string_view>,
                                    MemAllocator<std::pair<const std::string_view, uint32_t>>>;
  Groups groups;
  const auto group_of = [&](const Entry &e, bool make) -> int64_t {
    if (!e.has_context) return 0;
    const auto it = groups.find(e.context);
    if (it != groups.end()) return it->second;
    if (!make) return -1;
    const uint32_t number = static_cast<uint32_t>(groups.size() + 1);
    groups.emplace(e.context, number);
    return number;
  };
  // The translated entries, those no message took first: of two equally
  // similar, the one that would otherwise be obsolete gives its translation.
  SimilarityIndex index;
  Vec<uint32_t> items;
  for (const Fate wanted_fate : {Fate::kUnused, Fate::kTaken})
    for (size_t i = 0; i < src_.entries.size(); ++i) {
      const Entry &e = src_.entries[i];
      if (fate_[i] != wanted_fate || !e.has_id || e.is_header() || e.id.empty() ||
          !src_.translated(e))
        continue;
      index.add(static_cast<uint32_t>(group_of(e, true)), e.id);
      items.push_back(static_cast<uint32_t>(i));
    }
  if (items.empty()) return;
  index.build();
  for (size_t i = 0; i < tpl_.entries.size(); ++i) {
    const Entry &t = tpl_.entries[i];
    if (!t.has_id || t.obsolete || t.is_header() || from_[i] != From::kNothing) continue;
    const int64_t group = group_of(t, false);
    if (group < 0) continue;
    const SimilarityIndex::Match m =
        index.best(static_cast<uint32_t>(group), t.id, kFuzzyThreshold);
    if (m.item < 0) continue;
    from_[i] = From::kSimilar;
    source_[i] = items[static_cast<size_t>(m.item)];
  }
}

size_t Merger::leading_blocks() const {
  size_t n = 0;
  while (n < src_.entries.size() && !src_.entries[n].has_id) ++n;
  return n;
}

// Room for everything at once: the lists never grow by copying.
void Merger::reserve() {
  size_t entries = 0, comments = 0, forms = 0;
  const auto count = [&](const Entry &e, size_t extra_forms) {
    ++entries;
    comments += e.comment_count + 1;
    forms += e.form_count + extra_forms;
  };
  for (size_t i = 0; i < tpl_.entries.size(); ++i) {
    const Entry &t = tpl_.entries[i];
    if (!t.has_id || t.obsolete || t.is_header()) continue;
    count(t, forms_);
    if (from_[i] != From::kNothing) comments += src_.entries[source_[i]].comment_count;
  }
  for (size_t i = 0; i < src_.entries.size(); ++i)
    if (fate_[i] != Fate::kTaken) count(src_.entries[i], 0);
  // Source entries taken may still need an obsolete copy: rare, left to grow.
  out_.entries.reserve(entries);
  out_.comments.reserve(comments);
  out_.forms.reserve(forms);
  out_.form_pos.reserve(forms);
}

void Merger::finish(const Entry &e) {
  out_.add_entry(e);
  if (sink_ == nullptr) return;
  sink_(context_, out_, out_.entries.back());
  out_.clear_entries();
}

Entry Merger::entry_like(const Entry &t) const {
  Entry e;
  e.has_id = true;
  e.has_context = t.has_context;
  e.has_plural = t.has_plural;
  e.context = t.context;
  e.id = t.id;
  e.plural = t.plural;
  return e;
}

void Merger::copy_comments(const Document &doc, const Entry &e, Comment::Kind kind) {
  for (const Comment &c : doc.comments_of(e))
    if (c.kind == kind) out_.add_comment(c.kind, c.text);
}

void Merger::add_template_comments(const Entry &t) {
  copy_comments(tpl_, t, Comment::kExtracted);
  copy_comments(tpl_, t, Comment::kReference);
}

// The flags of a message: fuzzy first when FUZZY, then OLD's own (but
// fuzzy, and those the template's flags contradict), then the template's
// that are not there yet.  One "#," line, written again only when it
// differs from OLD's or T's.
void Merger::add_flags(const Entry *old, const Entry &t, bool fuzzy) {
  flags_.clear();
  if (fuzzy) flags_.push_back("fuzzy");
  const auto present = [&](std::string_view f) {
    return std::find(flags_.begin(), flags_.end(), f) != flags_.end();
  };
  if (old != nullptr)
    each_flag(src_, *old, [&](std::string_view f) {
      if (f == "fuzzy" || present(f)) return;
      // Contradicted only by a template that does not say both.
      bool contradicted = false, confirmed = false;
      each_flag(tpl_, t, [&](std::string_view g) {
        contradicted = contradicted || opposite(f, g);
        confirmed = confirmed || f == g;
      });
      if (!contradicted || confirmed) flags_.push_back(f);
    });
  each_flag(tpl_, t, [&](std::string_view f) {
    if (f != "fuzzy" && !present(f)) flags_.push_back(f);
  });
  if (flags_.empty()) return;
  scratch_.clear();
  for (size_t i = 0; i < flags_.size(); ++i) {
    scratch_.append(i == 0 ? " " : ", ");
    scratch_.append(flags_[i]);
  }
  const std::string_view text(scratch_.data(), scratch_.size());
  // Most messages keep the line they had: no copy then.
  for (const auto &[doc, e] : {std::pair{&src_, old}, std::pair{&tpl_, &t}}) {
    if (e == nullptr) continue;
    for (const Comment &c : doc->comments_of(*e))
      if (c.kind == Comment::kFlags && c.text == text) {
        out_.add_comment(Comment::kFlags, c.text);
        return;
      }
  }
  out_.add_comment(Comment::kFlags, out_.keep(text));
}

// Appends OLD's forms as an entry of PLURAL needs them: the first alone for
// a singular one, the declared number for a plural one.  Returns whether
// every non-empty form of OLD found a place.
bool Merger::add_shaped_forms(const Entry &old, bool plural) {
  const auto forms = src_.forms_of(old);
  const size_t wanted = plural ? forms_ : 1;
  for (size_t i = 0; i < wanted; ++i) out_.add_form(i < forms.size() ? forms[i] : std::string_view());
  for (size_t i = wanted; i < forms.size(); ++i)
    if (!forms[i].empty()) return false;
  return true;
}

void Merger::add_empty_forms(const Entry &t) {
  const size_t n = t.has_plural ? forms_ : 1;
  for (size_t i = 0; i < n; ++i) out_.add_form({});
}

void Merger::add_header(const Entry &header) {
  for (const Comment &c : src_.comments_of(header)) out_.add_comment(c.kind, c.text);
  const std::string_view text = header.form_count > 0 ? src_.forms_of(header)[0] : std::string_view();
  std::string_view updated = text;
  const Entry *theirs = tpl_.header();
  const size_t their_line =
      theirs != nullptr && theirs->form_count > 0 ? field_line(tpl_.forms_of(*theirs)[0], kDateField)
                                                  : std::string_view::npos;
  if (their_line != std::string_view::npos) {
    const std::string_view date =
        line_rest(tpl_.forms_of(*theirs)[0], their_line).substr(kDateField.size());
    const size_t line = field_line(text, kDateField);
    scratch_.clear();
    if (line != std::string_view::npos) {
      const std::string_view old_date = line_rest(text, line).substr(kDateField.size());
      if (plain_header_value(date) && plain_header_value(old_date) && date != old_date) {
        const size_t at = line + kDateField.size();
        scratch_.append(text.substr(0, at));
        scratch_.append(date);
        scratch_.append(text.substr(at + old_date.size()));
      }
    } else if (plain_header_value(date)) {
      size_t at = field_line(text, "PO-Revision-Date:");
      if (at == std::string_view::npos) at = 0;
      scratch_.append(text.substr(0, at));
      scratch_.append(kDateField);
      scratch_.append(date);
      scratch_.push_back('\n');
      scratch_.append(text.substr(at));
    }
    if (!scratch_.empty()) updated = out_.keep(std::string_view(scratch_.data(), scratch_.size()));
  }
  out_.add_form(updated);
  for (size_t i = 1; i < header.form_count; ++i) out_.add_form(src_.forms_of(header)[i]);
  finish(header);
}

void Merger::add_same_key(const Entry &t, uint32_t old_index) {
  const Entry &old = src_.entries[old_index];
  const bool was_fuzzy = src_.fuzzy(old);
  const bool translated = src_.translated(old);
  // The forms as they are, unless the plural came or went, or a revived
  // plural entry has another number of forms than the header declares.
  const bool reshape = old.has_plural != t.has_plural ||
                       (old.obsolete && t.has_plural && old.form_count != forms_);
  const bool plural_changed = old.has_plural && t.has_plural && old.plural != t.plural;
  const bool now_fuzzy = translated && !was_fuzzy && (reshape || plural_changed);

  copy_comments(src_, old, Comment::kTranslator);
  add_template_comments(t);
  add_flags(&old, t, was_fuzzy || now_fuzzy);
  if (reshape) {
    if (!add_shaped_forms(old, t.has_plural)) copy_too_[old_index] = 1;
  } else {
    for (std::string_view f : src_.forms_of(old)) out_.add_form(f);
  }
  Entry e = entry_like(t);
  if (now_fuzzy && options_.previous) {
    e.has_previous_id = true;
    e.previous_id = old.id;
    e.has_previous_plural = old.has_plural;
    e.previous_plural = old.plural;
  } else if (was_fuzzy) {
    e.has_previous_context = old.has_previous_context;
    e.has_previous_id = old.has_previous_id;
    e.has_previous_plural = old.has_previous_plural;
    e.previous_context = old.previous_context;
    e.previous_id = old.previous_id;
    e.previous_plural = old.previous_plural;
  }
  finish(e);
  if (now_fuzzy) {
    ++counts_.fuzzy;
  } else {
    ++counts_.kept;
  }
  if (old.obsolete) ++counts_.revived;
}

void Merger::add_similar(const Entry &t, uint32_t old_index) {
  const Entry &old = src_.entries[old_index];
  copy_comments(src_, old, Comment::kTranslator);
  add_template_comments(t);
  add_flags(nullptr, t, true);
  const bool whole = add_shaped_forms(old, t.has_plural);
  if (whole && fate_[old_index] == Fate::kUnused) fate_[old_index] = Fate::kCarried;
  Entry e = entry_like(t);
  if (options_.previous) {
    e.has_previous_id = true;
    e.previous_id = old.id;
    e.has_previous_plural = old.has_plural;
    e.previous_plural = old.plural;
  }
  finish(e);
  ++counts_.fuzzy;
}

void Merger::add_new(const Entry &t) {
  copy_comments(tpl_, t, Comment::kTranslator);
  add_template_comments(t);
  add_flags(nullptr, t, false);
  add_empty_forms(t);
  finish(entry_like(t));
  ++counts_.added;
}

void Merger::add_obsolete(const Entry &old) {
  for (const Comment &c : src_.comments_of(old)) out_.add_comment(c.kind, c.text);
  for (std::string_view f : src_.forms_of(old)) out_.add_form(f);
  Entry e = old;
  e.obsolete = old.has_id;
  finish(e);
}

}  // namespace

uint32_t declared_forms(std::string_view header) {
  // The library's own reading of a header, as the compiler checks it.
  const Text copy(header);
  const HeaderEntry read = tolk::read_header_text(copy.c_str());
  return read.plural_rule != nullptr && read.plural_count > 0 ? read.plural_count : 2;
}

void merge_documents(const Document &source, const Document &templ, const MergeOptions &options,
                     Document *result, MergeCounts *counts) {
  MergeCounts unused;
  Merger merger(source, templ, options, result, nullptr, nullptr,
                counts != nullptr ? counts : &unused);
  merger.run();
}

void merge_documents(const Document &source, const Document &templ, const MergeOptions &options,
                     MergeSink sink, void *context, MergeCounts *counts) {
  MergeCounts unused;
  Document result;
  Merger merger(source, templ, options, &result, sink, context,
                counts != nullptr ? counts : &unused);
  merger.run();
}

}  // namespace tolk::authoring
