// Argument parsing shared by the tolk subcommands.
#ifndef TOLK_TOOLS_CLI_ARGS_H
#define TOLK_TOOLS_CLI_ARGS_H

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "lookup/lookup.h"
#include "tolk.h"
#include "tools/options.h"
#include "tools/text_escape.h"

namespace tolk_cli {

inline bool same_ignoring_ascii_case(const char *a, const char *b) {
  for (;; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 0x20);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 0x20);
    if (x != y) return false;
    if (x == '\0') return true;
  }
}

// Decimal digits only (no sign, no blanks), at most MAX.
inline bool parse_unsigned(const char *text, unsigned long long max, unsigned long long *out) {
  if (text[0] < '0' || text[0] > '9') return false;
  for (const char *p = text; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  errno = 0;
  char *end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || value > max) return false;
  *out = value;
  return true;
}

// A plural count: decimal digits, 0 to 4294967295.
inline bool parse_count(const char *text, uint32_t *out) {
  unsigned long long value;
  if (!parse_unsigned(text, UINT32_MAX, &value)) return false;
  *out = static_cast<uint32_t>(value);
  return true;
}

// A category name (the library's own table, "LC_" optional, any case) or
// a signed 32-bit number.
inline bool parse_category(const char *text, int32_t *out) {
  static constexpr int32_t kNamed[] = {TOLK_LC_ALL,     TOLK_LC_COLLATE, TOLK_LC_CTYPE,
                                       TOLK_LC_MONETARY, TOLK_LC_NUMERIC, TOLK_LC_TIME,
                                       TOLK_LC_MESSAGES};
  for (int32_t category : kNamed) {
    const char *name = tolk::category_name_of(category);
    if (same_ignoring_ascii_case(text, name) || same_ignoring_ascii_case(text, name + 3)) {
      *out = category;
      return true;
    }
  }
  const bool negative = text[0] == '-';
  unsigned long long magnitude;
  if (!parse_unsigned(text + (negative ? 1 : 0), negative ? 2147483648ull : 2147483647ull,
                      &magnitude))
    return false;
  *out = negative ? static_cast<int32_t>(-static_cast<long long>(magnitude))
                  : static_cast<int32_t>(magnitude);
  return true;
}

// Where and how a lookup command (tolk, tolk explain) makes its lookups:
// -d, -c, -n, -p, -b and -s, with the same meaning in both.
struct LookupOptions {
  const char *domain = nullptr;
  int32_t category = TOLK_LC_MESSAGES;
  bool plural = false;
  const char *context = nullptr;  // -p: the messages' context ("" is one)
  const char *bind_directory = nullptr;
  const char *codeset = nullptr;
};

// Takes the lookup options from ARGS into *OUT.  Returns -1 to go on, or
// the usage status after reporting an unknown category for PROGRAM.
inline int take_lookup_options(const ParsedArgs &args, const char *program,
                               LookupOptions *out) {
  out->domain = args.value(Opt::kDomain);
  out->bind_directory = args.value(Opt::kBind);
  out->codeset = args.value(Opt::kCodeset);
  out->plural = args.has(Opt::kPlural);
  out->context = args.value(Opt::kContext);
  if (const char *category = args.value(Opt::kCategory);
      category != nullptr && !parse_category(category, &out->category))
    return usage_error(program, "unknown category '" + escape(category) + "'");
  return -1;
}

// Reads the COUNT operand WORD.  Returns -1 to go on, or the usage status
// after reporting it for PROGRAM.
inline int take_count(const char *word, const char *program, uint32_t *count) {
  if (parse_count(word, count)) return -1;
  return usage_error(program,
                     "invalid COUNT '" + escape(word) + "' (a number from 0 to 4294967295)");
}

}  // namespace tolk_cli

#endif  // TOLK_TOOLS_CLI_ARGS_H
