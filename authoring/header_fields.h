// The fields of a header entry: the "Key: value" lines of the translation
// of the empty msgid (Language, Content-Type, Plural-Forms, ...).
#ifndef TOLK_AUTHORING_HEADER_FIELDS_H
#define TOLK_AUTHORING_HEADER_FIELDS_H

#include <span>
#include <string_view>

#include "authoring/mem_containers.h"

namespace tolk::authoring {

struct HeaderField {
  std::string_view key;    // "Language"
  std::string_view value;  // "de"
};

// The value of the first line of HEADER whose key is KEY (ASCII case
// ignored), blanks around it removed; found false when there is none.
std::string_view header_field(std::string_view header, std::string_view key, bool *found);

// The charset a header's Content-Type names ("UTF-8"), or "" when none.
std::string_view header_charset(std::string_view header);

// HEADER with each of FIELDS set: the first line with its key (ASCII case
// ignored) gets the new value in place, and a missing key a line of its
// own, after the last line whose key comes before it in the conventional
// order (Project-Id-Version, Report-Msgid-Bugs-To, POT-Creation-Date,
// PO-Revision-Date, Last-Translator, Language-Team, Language, MIME-Version,
// Content-Type, Content-Transfer-Encoding, Plural-Forms), else first.
// Every other line stays as it was.  Each line of the result ends with a
// line feed.  Throws std::bad_alloc when memory runs out.
Text set_header_fields(std::string_view header, std::span<const HeaderField> fields);

}  // namespace tolk::authoring

#endif  // TOLK_AUTHORING_HEADER_FIELDS_H
