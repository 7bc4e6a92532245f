/*
 * Entries own no text or lists of their own: each is a run of indices into the document's shared
 * comment and form lists, and its strings are views. Runs are closed by two counters of what
 * earlier entries took, so comments and forms must be appended before their entry. Copied text is
 * packed into blocks that are released only by the destructor.
 */
#include "authoring/document.h"

#include <cstring>
#include <new>

#include "common/alloc.h"

namespace tolk::authoring {

Document::~Document() {
  for (char *block : blocks_) tolk::mem::release(block);
}

bool Document::has_flag(const Entry &e, std::string_view flag) const {
  bool found = false;
  for (const Comment &c : comments_of(e)) {
    if (c.kind != Comment::kFlags) continue;
    for_each_flag(c.text, [&](std::string_view f) { found = found || f == flag; });
  }
  return found;
}

bool Document::translated(const Entry &e) const {
  for (std::string_view form : forms_of(e))
    if (!form.empty()) return true;
  return false;
}

const Entry *Document::header() const {
  for (const Entry &e : entries)
    if (e.is_header()) return &e;
  return nullptr;
}

char *Document::storage(size_t size) {
  blocks_.reserve(blocks_.size() + 1);  // first, so that the push below cannot throw
  char *block = static_cast<char *>(tolk::mem::alloc(size != 0 ? size : 1));
  if (block == nullptr) throw std::bad_alloc();
  blocks_.push_back(block);
  return block;
}

std::string_view Document::keep(std::string_view text) {
  if (text.empty()) return {};
  // Small strings share blocks; a large one gets its own.
  constexpr size_t kBlock = 64 * 1024;
  if (text.size() > arena_left_) {
    // With 100 bytes left, a 200-byte text starts a new 64 KiB arena and gives up those 100; a
    // 20000-byte text (over 16384) gets its own block and leaves the arena usable.
    const size_t size = text.size() > kBlock / 4 ? text.size() : kBlock;
    char *block = storage(size);
    if (size == kBlock) {
      arena_ = block;
      arena_left_ = size;
    } else {
      std::memcpy(block, text.data(), text.size());
      return {block, text.size()};
    }
  }
  char *at = arena_;
  std::memcpy(at, text.data(), text.size());
  arena_ += text.size();
  arena_left_ -= text.size();
  return {at, text.size()};
}

void Document::clear_entries() {
  entries.clear();
  comments.clear();
  forms.clear();
  form_pos.clear();
  // Reset with the lists, or the subtractions in add_entry() would wrap below zero.
  comments_taken_ = forms_taken_ = 0;
}

Entry &Document::add_entry(Entry e) {
  // With 3 comments taken and 5 in the list, the run is first 3, count 2.
  e.first_comment = static_cast<uint32_t>(comments_taken_);
  e.comment_count = static_cast<uint32_t>(comments.size() - comments_taken_);
  e.first_form = static_cast<uint32_t>(forms_taken_);
  e.form_count = static_cast<uint32_t>(forms.size() - forms_taken_);
  entries.push_back(e);
  comments_taken_ = comments.size();
  forms_taken_ = forms.size();
  return entries.back();
}

}  // namespace tolk::authoring
