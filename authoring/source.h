// The reader of catalog sources (the classic text form: msgctxt, msgid,
// msgid_plural, msgstr, msgstr[N], '#' comments) and its checks.  It
// turns a source into the messages a catalog holds, and every problem into
// a diagnostic with its line and column.  Shared by `tolk compile` and
// the source fuzzer.
#ifndef TOLK_AUTHORING_SOURCE_H
#define TOLK_AUTHORING_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "authoring/document.h"
#include "authoring/writer.h"
#include "authoring/mem_containers.h"

namespace tolk::authoring {

struct Diagnostic {
  uint32_t line;    // 1-based
  uint32_t column;  // 1-based, in bytes
  enum Kind { kError, kWarning, kNote } kind;
  std::string text;
};

struct SourceOptions {
  bool use_fuzzy = false;  // keep entries flagged fuzzy
};

// Reads the SIZE bytes of SOURCE, decoding its strings in place (the
// bytes are overwritten), and sets *MESSAGES to the messages to keep, in
// the catalog's order (strcmp order of the keys): each an identifier as
// stored (context, 0x04, id; a plural entry's id, NUL, plural) and its
// translation (the forms joined by NUL), both pointing into SOURCE, which
// must outlive them.  Appends every problem to DIAGNOSTICS (in source
// order).  Returns false when there was an error (warnings do not count);
// *MESSAGES is then empty.  Throws std::bad_alloc when memory runs out.
bool read_source(char *source, size_t size, const SourceOptions &options,
                 Vec<tolk::writer::Message> *messages, std::vector<Diagnostic> *diagnostics);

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
                   std::vector<Diagnostic> *diagnostics);

}  // namespace tolk::authoring

#endif  // TOLK_AUTHORING_SOURCE_H
