// A new language's source made from a template (`tolk init`): the
// template's entries, each with empty forms, under a header filled in for
// the language.
#ifndef TOLK_AUTHORING_NEW_LANGUAGE_H
#define TOLK_AUTHORING_NEW_LANGUAGE_H

#include <string_view>

#include "authoring/document.h"
#include "authoring/plural_rules.h"

namespace tolk::authoring {

struct NewLanguage {
  std::string_view language;       // the Language line ("de_DE", "sr@latin")
  const PluralRule *rule;          // its plural rule
  std::string_view revision_date;  // the PO-Revision-Date line ("2024-05-01 12:00+0200")
};

// Fills *OUT (new and empty) from TEMPLATE:
// - the header (the template's, or a new one first when it has none) gets
//   Language, Content-Type text/plain; charset=UTF-8, PO-Revision-Date and
//   Plural-Forms (set_header_fields: the template's other lines stay);
// - every other active entry keeps its comments, context and ids, and gets
//   empty forms: one msgstr, or as many msgstr[N] as the rule has forms;
// - the fuzzy and keep-empty flags go from every entry (nothing is
//   translated yet), and previous strings ("#|") and obsolete entries are
//   left out;
// - blocks of comments stay where they were.
// The strings of *OUT point into TEMPLATE (and its source), which must
// outlive it.  The bytes are taken as UTF-8: a template in another charset
// is converted before.  Throws std::bad_alloc when memory runs out.
void make_language_source(const Document &tmpl, const NewLanguage &language, Document *out);

}  // namespace tolk::authoring

#endif  // TOLK_AUTHORING_NEW_LANGUAGE_H
