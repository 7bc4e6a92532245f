// Why a plural rule does not parse, for the compiler's message: the
// library's parser (plural/plural.h) only says that a rule fails; this
// walks the rule again with the same tokens and grammar and names the
// first token at fault and what was expected in its place.
#ifndef TOLK_AUTHORING_RULE_DIAGNOSIS_H
#define TOLK_AUTHORING_RULE_DIAGNOSIS_H

#include <cstddef>
#include <functional>
#include <string>

namespace tolk::authoring {

struct RuleDiagnosis {
  bool pinned = false;  // the walk found the token at fault
  size_t offset = 0;    // in the rule, of the token at fault
  std::string text;     // "expected ')' to close the '(' at column 30, found ';'"
};

// Diagnoses RULE (NUL-terminated; it ends at a NUL, ';' or line feed, as
// the library reads it), which the library's parser refused with a
// syntax error.  PLACE names where an earlier byte of the rule stands
// ("column 30"), for a message that refers back to it.  When the walk
// finds nothing wrong (it stops at a nesting too deep to follow), the text
// says only that the rule does not parse and PINNED is false.
RuleDiagnosis diagnose_plural_rule(const char *rule,
                                   const std::function<std::string(size_t offset)> &place);

}  // namespace tolk::authoring

#endif  // TOLK_AUTHORING_RULE_DIAGNOSIS_H
