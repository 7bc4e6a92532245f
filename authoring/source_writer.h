// Writes catalog sources in the conventional text form: the inverse of the
// reader (authoring/source.h).  A string is escaped so that the reader gives
// back the very bytes (control bytes and DEL as octal escapes of three
// digits, the common ones by letter); it stays on its keyword's line when
// it fits the width and holds no line feed before its end, and is written
// otherwise as "" and one line per piece, broken after each \n and, for a
// long piece, after its last space that fits (or at the width, never inside
// an escape).  The cost is linear in the string's length.
#ifndef TOLK_AUTHORING_SOURCE_WRITER_H
#define TOLK_AUTHORING_SOURCE_WRITER_H

#include <cstddef>
#include <string_view>

#include "authoring/document.h"
#include "authoring/mem_containers.h"

namespace tolk::authoring {

// The width of a written line, in bytes, that long strings are broken to fit.
constexpr size_t kSourceWidth = 79;

// Appends to *OUT the lines of KEYWORD (msgid, msgstr[1], ...) and VALUE,
// each line beginning with PREFIX ("" for an active entry, "#~ " for an
// obsolete one, "#| " for a previous string).  SCRATCH is working space,
// kept from call to call.
void write_string(Text *out, Text *scratch, std::string_view prefix, std::string_view keyword,
                  std::string_view value);

// Appends to *OUT the comment line of KIND with TEXT (its NUL bytes left
// out), as write_entry() writes each comment.
void write_comment(Text *out, Comment::Kind kind, std::string_view text);

// Appends to *OUT entry E of DOC: its comments in their order, its previous
// strings, then its keywords (the lines of an obsolete entry behind "#~ ").
// An entry without an id is its comments alone.
void write_entry(Text *out, Text *scratch, const Document &doc, const Entry &e);

// Appends to *OUT every entry of DOC, a blank line between two.
void write_document(Text *out, const Document &doc);

}  // namespace tolk::authoring

#endif  // TOLK_AUTHORING_SOURCE_WRITER_H
