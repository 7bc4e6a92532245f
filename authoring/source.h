// The reader of catalog sources (the classic text form: msgctxt, msgid,
// msgid_plural, msgstr, msgstr[N], '#' comments) and its checks.  It
// turns a source into the messages a catalog holds, and every problem into
// a diagnostic with its line and column.  Shared by `tolk compile` and
// the source fuzzer.
//
// Sources are bytes in an ASCII-compatible charset (the header names it).
// Both readers skip a UTF-8 byte-order mark, with a warning, and refuse a
// UTF-16 or UTF-32 source (told by its mark or by NUL bytes in its first
// line) with one error that names the encoding and how to convert it.
#ifndef TOLK_AUTHORING_SOURCE_H
#define TOLK_AUTHORING_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/document.h"
#include "authoring/writer.h"
#include "authoring/mem_containers.h"
#include "common/alloc.h"

namespace tolk::authoring {

struct Diagnostic {
  uint32_t line;    // 1-based
  uint32_t column;  // 1-based, in bytes
  enum Kind { kError, kWarning, kNote } kind;
  std::string text;
};

// A reader stores the first kStoredDiagnostics errors and as many
// warnings (with their notes); it counts the others, and a last note says
// how many were not stored.  So that a source of millions of bad lines
// does not take millions of messages' memory.
constexpr uint64_t kStoredDiagnostics = 100;

// Every problem a read found, stored or not.
struct DiagnosticCounts {
  uint64_t errors = 0, warnings = 0;
};

struct SourceOptions {
  bool use_fuzzy = false;  // keep entries flagged fuzzy
};

// The flag ("#, keep-empty") of an entry whose empty translation is meant:
// the catalog keeps it, so that the lookup gives the empty text instead of
// falling back to the message.  Without it an entry whose forms are all
// empty is untranslated and left out.
constexpr std::string_view kKeepEmptyFlag = "keep-empty";

// The messages read_source keeps, in one block from the library's
// allocator.
class MessageList {
 public:
  MessageList() = default;
  MessageList(const MessageList &) = delete;
  MessageList &operator=(const MessageList &) = delete;
  ~MessageList() { tolk::mem::release(block_); }

  const tolk::writer::Message *data() const { return block_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const tolk::writer::Message *begin() const { return block_; }
  const tolk::writer::Message *end() const { return block_ + size_; }
  const tolk::writer::Message &operator[](size_t i) const { return block_[i]; }

  // Takes BLOCK (from tolk::mem, COUNT messages, or NULL), releasing the
  // block held before.
  void adopt(tolk::writer::Message *block, size_t count) {
    tolk::mem::release(block_);
    block_ = block;
    size_ = count;
  }

 private:
  tolk::writer::Message *block_ = nullptr;
  size_t size_ = 0;
};

// Reads the SIZE bytes of SOURCE, decoding its strings in place (the
// bytes are overwritten), and sets *MESSAGES to the messages to keep, in
// the catalog's order (strcmp order of the keys): each an identifier as
// stored (context, 0x04, id; a plural entry's id, NUL, plural) and its
// translation (the forms joined by NUL), both pointing into SOURCE, which
// must outlive them.  Only what is compiled is checked: an entry left out
// (untranslated, or fuzzy without use_fuzzy) draws no diagnostic about its
// translation.  Appends the problems to DIAGNOSTICS (in source order, at
// most kStoredDiagnostics of each kind) and, with COUNTS, counts them all.
// Returns false when there was an error (warnings do not count);
// *MESSAGES is then empty.  Its memory stays within a few times SIZE
// whatever the source holds.  Throws std::bad_alloc when memory runs out.
bool read_source(char *source, size_t size, const SourceOptions &options, MessageList *messages,
                 std::vector<Diagnostic> *diagnostics, DiagnosticCounts *counts = nullptr);

// Reads the SIZE bytes of SOURCE whole into *DOCUMENT (new and empty):
// every entry in source order, obsolete entries ("#~") and blocks of
// comments that no entry follows included, each with its comments (views
// of SOURCE, which must outlive the document), its previous strings ("#|")
// and its strings decoded into the document's own storage.  Appends to
// DIAGNOSTICS the errors of form (as read_source reports them) and active
// messages defined twice; what a catalog would hold (the header, formats,
// plural counts) is checked by read_source only.  Returns false when there
// was an error.  Throws std::bad_alloc when memory runs out.
bool read_document(const char *source, size_t size, Document *document,
                   std::vector<Diagnostic> *diagnostics, DiagnosticCounts *counts = nullptr);

}  // namespace tolk::authoring

#endif  // TOLK_AUTHORING_SOURCE_H
