// printf conversions, for entries flagged c-format: which arguments a
// format string takes and of what type, and the first way in which a
// translation's conversions differ from its message's.
#ifndef TOLK_AUTHORING_C_FORMAT_H
#define TOLK_AUTHORING_C_FORMAT_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolk::authoring {

// The highest argument number printf takes in "%N$": the C library's
// NL_ARGMAX.  A higher one is reported and not taken.
uint32_t c_format_argument_limit();

struct Conversion {
  uint32_t argument;        // 1-based
  std::string_view text;    // as written, from '%' to the conversion letter
  std::string_view length;  // the length modifier ("l", "hh", ...), part of the type
  const char *kind;         // "int", "unsigned", "double", "s", "ls", ...
  bool same_type(const Conversion &other) const;
};

struct CFormat {
  // One per argument used, by rising number (the last use of a number
  // given twice); a '*' width or precision takes an "int" argument.
  std::vector<Conversion> conversions;
  // The first conversion whose argument number is above the limit (not
  // in the list), or empty.
  std::string_view over_limit;
};

// Reads the conversions of FORMAT into *OUT (emptied first; its memory is
// used again).  Text that is not a conversion ("%%", a '%' before an
// unknown letter or at the end) is taken as it is.  The cost is linear in
// the length of FORMAT, whatever numbers it names.
void read_c_format(std::string_view format, CFormat *out);

// The first difference between the arguments that MESSAGE and TRANSLATION
// take, in words ("'%s' for argument 2, where the message has '%d'"), or
// "" when they take the same.  With MAY_DROP_TRAILING the translation may
// leave out the arguments after the last it takes (printf never reads
// them): a plural form for one count often says the number in words.
std::string c_format_difference(const CFormat &message, const CFormat &translation,
                                bool may_drop_trailing = false);

}  // namespace tolk::authoring

#endif  // TOLK_AUTHORING_C_FORMAT_H
