// The calls whose arguments hold messages (keywords), and the calls whose
// arguments are printf formats, for the message extractor.
//
// A keyword is a function or macro name, optionally qualified ("tr" or
// "ui::tr"), with a specification of its arguments: "N" (argument N is the
// message), "N,M" (N the message, M its plural), "Nc,M" or "Nc,M,K"
// (N the context, M the message, K its plural); arguments count from 1.
// An unqualified keyword matches a call of that name however it is
// reached (f(, ns::f(, obj.f(, ptr->f(); a qualified one only a call
// spelled with that qualification at its end.
#ifndef TOLK_AUTHORING_KEYWORDS_H
#define TOLK_AUTHORING_KEYWORDS_H

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tolk::authoring {

// The highest argument number a specification may name (the messages
// say 64: change them with it).
constexpr unsigned kMaxArgument = 64;

// Argument numbers, 1-based; 0 for none.
struct KeywordShape {
  uint8_t context = 0;
  uint8_t id = 1;
  uint8_t plural = 0;
  uint8_t last() const {
    uint8_t m = id;
    if (context > m) m = context;
    if (plural > m) m = plural;
    return m;
  }
};

struct KeywordSpelling {
  const char *name;
  KeywordShape shape;
};

// The keywords used when --no-default-keywords is not given: the
// library's translation calls and their "__" twins, the context calls
// (pgettext, ... and their tolk_ forms), which the C++ API's functions and
// the members of tolk::domain share, and the marks _ and N_.
std::span<const KeywordSpelling> default_keywords();

// Parses "NAME" or "NAME:ARGS" into *NAME (a view of TEXT) and *ARGS.
// False, with *ERROR saying why, for an empty or malformed name or a
// specification of another form, with an argument 0 or above
// kMaxArgument, or naming one argument twice.
bool parse_keyword(std::string_view text, std::string_view *name, KeywordShape *shape,
                   std::string *error);

// A call whose argument ARGUMENT (1-based) is a printf format.
struct FormatArgument {
  const char *name;
  uint8_t argument;
};

// The printf family of the C library and of BSD and glibc: printf (1),
// fprintf (2), snprintf (3), syslog (2), error (3), ...
std::span<const FormatArgument> printf_family();

// Parses --flag's "NAME:ARG:c-format" (or ":no-c-format", which says the
// argument is never a format) into *NAME, *ARGUMENT and *C_FORMAT.  False,
// with *ERROR set, for any other form.
bool parse_flag(std::string_view text, std::string_view *name, uint8_t *argument,
                bool *c_format, std::string *error);

// Whether TEXT reads as a printf format: at least one conversion other
// than %%, and every '%' begins a valid conversion (flags, width,
// precision, length, positional "N$" forms included).
bool has_c_format(std::string_view text);

}  // namespace tolk::authoring

#endif  // TOLK_AUTHORING_KEYWORDS_H
