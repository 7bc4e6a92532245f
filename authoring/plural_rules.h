// The plural rule of each language, for `tolk init`: the Plural-Forms a new
// language's source starts with.  The rules are CLDR's, turned into the
// expression syntax of a catalog header for integer counts and kept as a
// table in the tree (authoring/plural_table.cpp, written by
// scripts/generate-plural-table.sh), so that nothing here needs ICU at run
// time.
//
// Order of the forms: the CLDR categories an integer count can fall into,
// in CLDR's order zero, one, two, few, many, other, so form 0 is "one" for
// English (one, other) and Russian (one, few, many), and "zero" for Arabic
// (zero, one, two, few, many, other).  A category only fractions reach
// (Russian "other") has no form; nplurals is the number of forms.
#ifndef TOLK_AUTHORING_PLURAL_RULES_H
#define TOLK_AUTHORING_PLURAL_RULES_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "authoring/mem_containers.h"

namespace tolk::authoring {

struct PluralRule {
  const char *locale;      // CLDR's identifier: a language ("de") or language_TERRITORY ("pt_PT")
  const char *name;        // the language in English ("German")
  const char *iso3;        // its three-letter code ("deu"), or ""
  uint32_t nplurals;       // the number of forms
  const char *forms;       // the category of each form, in form order, blank-separated
  const char *expression;  // the plural= expression, in the library's syntax
};

// The generated table, sorted by locale.
extern const PluralRule kPluralTable[];
extern const size_t kPluralTableSize;
extern const char kPluralTableIcuVersion[];  // the ICU release it was made from

inline std::span<const PluralRule> plural_rules() { return {kPluralTable, kPluralTableSize}; }

// Whether LOCALE has the shape of a locale name: a language of 2 to 8
// ASCII letters, then optionally _TERRITORY or further subtags (letters and
// digits, '_' or '-' between them), .CODESET and @MODIFIER.
bool is_locale_name(std::string_view locale);

// LOCALE without its .CODESET and with '_' between its subtags, as catalog
// directories are named ("de_DE.UTF-8" is "de_DE", "pt-BR" "pt_BR",
// "sr_RS.UTF-8@latin" "sr_RS@latin"): what a source's Language line names.
// Throws std::bad_alloc when memory runs out.
Text language_of(std::string_view locale);

// The rule for LOCALE (see is_locale_name): the entry for its language and
// subtags, else the longest of them the table has, ending with the
// language alone ("pt_BR" is pt, "pt_PT" pt_PT, "de_AT.UTF-8" de).
// Language and subtags are compared ignoring ASCII case.  NULL when the
// table does not know the language.
const PluralRule *find_plural_rule(std::string_view locale);

// At most MAX entries whose language is near LOCALE's, nearest first: its
// three-letter code or the beginning of its English name ("deu", "germ"),
// else the codes at the smallest edit distance, when that is 1 or 2.
// Throws std::bad_alloc when memory runs out.
Vec<const PluralRule *> nearest_plural_rules(std::string_view locale, size_t max);

// "nplurals=N; plural=EXPRESSION;", the value of a Plural-Forms line.
// Throws std::bad_alloc when memory runs out.
Text plural_forms_value(const PluralRule &rule);

}  // namespace tolk::authoring

#endif  // TOLK_AUTHORING_PLURAL_RULES_H
