// A catalog source held whole: every entry with its comments, flags,
// previous strings and positions, obsolete entries and comment blocks
// included, so that a source read and written back loses nothing.  The
// commands that make, rewrite or count sources (extract, init, update,
// stats) work on a Document; the reader of authoring/source.h fills one.
//
// Strings are views.  A Document read from a source points into that
// source (comments, as written) and into a buffer of its own (the decoded
// strings); the source must outlive it.  Text made by a program goes
// through keep(), which copies it into the document's own storage.
//
// Memory comes from the library's allocator (mem_containers.h): an
// exhausted allocation throws std::bad_alloc.
#ifndef TOLK_AUTHORING_DOCUMENT_H
#define TOLK_AUTHORING_DOCUMENT_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "authoring/mem_containers.h"

namespace tolk::authoring {

// A place in a source: 1-based line, 1-based column in bytes; 0 for none.
struct Pos {
  uint32_t line = 0;
  uint32_t column = 0;
};

// One comment line of an entry, TEXT being what follows its marker, as
// written (for a translator comment "# note", the marker is "#" and TEXT
// " note"), without the line end.
struct Comment {
  enum Kind : uint8_t {
    kTranslator,  // "#" followed by a blank or nothing: the translator's own
    kExtracted,   // "#.": for the translator, from the program's code
    kReference,   // "#:": FILE:LINE places, blank-separated
    kFlags,       // "#,": comma-separated flags (fuzzy, c-format, ...)
  };
  Kind kind;
  std::string_view text;
};

// The marker written before a comment of KIND ("#", "#.", "#:", "#,").
constexpr std::string_view comment_marker(Comment::Kind kind) {
  switch (kind) {
    case Comment::kExtracted: return "#.";
    case Comment::kReference: return "#:";
    case Comment::kFlags: return "#,";
    case Comment::kTranslator: break;
  }
  return "#";
}

// One entry.  Its comments and forms are runs of the document's lists.
// An entry without an id (has_id false) is a block of comments that no
// entry follows: comments before a blank line, or at the end of the file.
struct Entry {
  bool obsolete = false;  // written behind "#~": kept by translators, not compiled
  bool has_id = false;
  bool has_context = false;
  bool has_plural = false;
  bool has_previous_context = false, has_previous_id = false, has_previous_plural = false;
  std::string_view context, id, plural;
  // The strings the entry had when it was last matched ("#|" lines).
  std::string_view previous_context, previous_id, previous_plural;
  uint32_t first_comment = 0, comment_count = 0;  // in Document::comments
  uint32_t first_form = 0, form_count = 0;        // in Document::forms (and form_pos)
  Pos pos;  // its first line, comments included
  Pos context_pos, id_pos, plural_pos;

  bool is_header() const { return has_id && !has_context && id.empty() && !obsolete; }
};

class Document {
 public:
  Document() = default;
  Document(const Document &) = delete;
  Document &operator=(const Document &) = delete;

  Vec<Entry> entries;             // in source order
  Vec<Comment> comments;          // every entry's, in order
  Vec<std::string_view> forms;    // msgstr (one form) or msgstr[0..N-1]
  Vec<Pos> form_pos;              // the keyword of each form (0 for made ones)

  std::span<const Comment> comments_of(const Entry &e) const {
    return {comments.data() + e.first_comment, e.comment_count};
  }
  std::span<const std::string_view> forms_of(const Entry &e) const {
    return {forms.data() + e.first_form, e.form_count};
  }
  std::span<const Pos> form_positions(const Entry &e) const {
    return {form_pos.data() + e.first_form, e.form_count};
  }

  // Whether E's flag comments hold FLAG ("fuzzy", "c-format", ...).
  bool has_flag(const Entry &e, std::string_view flag) const;
  bool fuzzy(const Entry &e) const { return has_flag(e, "fuzzy"); }
  // Whether any form of E is not empty.
  bool translated(const Entry &e) const;
  // The header entry (the first active entry with the empty id, no
  // context), or nullptr.
  const Entry *header() const;

  // A copy of TEXT in storage that lives as long as the document.
  std::string_view keep(std::string_view text);

  // Building entries: append the entry's comments and forms first, then
  // the entry itself; add_entry sets its runs to what was appended since
  // the last entry.
  void add_comment(Comment::Kind kind, std::string_view text) { comments.push_back({kind, text}); }
  void add_form(std::string_view text, Pos pos = {}) {
    forms.push_back(text);
    form_pos.push_back(pos);
  }
  Entry &add_entry(Entry e);
  // Comments appended since the last entry, which the next one will take.
  size_t pending_comments() const { return comments.size() - comments_taken_; }
  // Forgets every entry, comment and form, keeping the lists' memory and
  // the storage of keep() and storage() (whose strings stay valid): for a
  // program that makes and writes its entries one at a time.
  void clear_entries();

  // SIZE bytes of storage that live as long as the document (the reader
  // decodes a source's strings into it).
  char *storage(size_t size);
  ~Document();

 private:
  Vec<char *> blocks_;  // from tolk::mem, released with the document
  size_t comments_taken_ = 0, forms_taken_ = 0;
  char *arena_ = nullptr;
  size_t arena_left_ = 0;
};

// Splits the flags text of a "#," comment into its flags (comma- and
// blank-separated), calling F with each.
template <class F>
void for_each_flag(std::string_view text, F &&f) {
  size_t at = 0;
  const auto separator = [](char c) {
    return c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
  };
  while (at < text.size()) {
    while (at < text.size() && separator(text[at])) ++at;
    size_t end = at;
    while (end < text.size() && !separator(text[end])) ++end;
    if (end > at) f(text.substr(at, end - at));
    at = end;
  }
}

}  // namespace tolk::authoring

#endif  // TOLK_AUTHORING_DOCUMENT_H
