/*
 * Holds fixed tables of message calls and printf-style calls, parses keyword and flag
 * specifications, and tests whether a string reads as a printf format. Both parsers cut their text
 * at colons, check the name with valid_name and read numbers through take_number, so one name
 * syntax and one range serve both. They write their results only after every part has passed, and
 * otherwise set only *error. The name they return points into the caller's text, which must
 * outlive it. The tables are constant and nothing else is shared, so calls may come in any order.
 */
#include "authoring/keywords.h"

#include <cstring>

namespace tolk::authoring {
namespace {

constexpr KeywordShape kId{0, 1, 0};
constexpr KeywordShape shape(uint8_t context, uint8_t id, uint8_t plural) {
  return KeywordShape{context, id, plural};
}

// Each shape gives context, message and plural positions in that order, with 0 for a part the call
// lacks: shape(2, 3, 4) reads the context from the second argument, the message from the third and
// the plural from the fourth.
constexpr KeywordSpelling kDefaults[] = {
    {"gettext", kId},
    {"dgettext", shape(0, 2, 0)},
    {"dcgettext", shape(0, 2, 0)},
    {"ngettext", shape(0, 1, 2)},
    {"dngettext", shape(0, 2, 3)},
    {"dcngettext", shape(0, 2, 3)},
    {"gettext__", kId},
    {"dgettext__", shape(0, 2, 0)},
    {"dcgettext__", shape(0, 2, 0)},
    {"ngettext__", shape(0, 1, 2)},
    {"dngettext__", shape(0, 2, 3)},
    {"dcngettext__", shape(0, 2, 3)},
    {"pgettext", shape(1, 2, 0)},
    {"dpgettext", shape(2, 3, 0)},
    {"dcpgettext", shape(2, 3, 0)},
    {"npgettext", shape(1, 2, 3)},
    {"dnpgettext", shape(2, 3, 4)},
    {"dcnpgettext", shape(2, 3, 4)},
    {"tolk_pgettext", shape(1, 2, 0)},
    {"tolk_dpgettext", shape(2, 3, 0)},
    {"tolk_dcpgettext", shape(2, 3, 0)},
    {"tolk_npgettext", shape(1, 2, 3)},
    {"tolk_dnpgettext", shape(2, 3, 4)},
    {"tolk_dcnpgettext", shape(2, 3, 4)},
    {"_", kId},
    {"N_", kId},
};

constexpr FormatArgument kPrintfFamily[] = {
    {"printf", 1},   {"fprintf", 2},  {"sprintf", 2},   {"snprintf", 3},
    {"dprintf", 2},  {"asprintf", 2}, {"vprintf", 1},   {"vfprintf", 2},
    {"vsprintf", 2}, {"vsnprintf", 3}, {"vdprintf", 2}, {"vasprintf", 2},
    {"syslog", 2},   {"vsyslog", 2},  {"err", 2},       {"errx", 2},
    {"verr", 2},     {"verrx", 2},    {"warn", 1},      {"warnx", 1},
    {"vwarn", 1},    {"vwarnx", 1},   {"error", 3},     {"error_at_line", 5},
};

// "'TEXT' REST", built by appends (which some compilers' checks of
// string concatenation misjudge at high optimisation).
std::string quoted(std::string_view text, std::string_view rest) {
  std::string s;
  // The 3 covers the two quotes and the space.
  s.reserve(text.size() + rest.size() + 3);
  s.push_back('\'');
  s.append(text.data(), text.size());
  s.append("' ");
  s.append(rest.data(), rest.size());
  return s;
}

bool ident_char(char c) {
  // Bytes from 0x80 up count as letters, so UTF-8 names pass; the cast is needed because plain
  // char may be signed.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '_' || c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

// A name: identifiers joined by "::", none beginning with a digit.
bool valid_name(std::string_view name) {
  if (name.empty()) return false;
  size_t at = 0;
  for (;;) {
    const size_t start = at;
    while (at < name.size() && ident_char(name[at])) ++at;
    // An empty piece fails here, which rejects a leading "::", a trailing one ("ui::") and a
    // doubled one.
    if (at == start || (name[start] >= '0' && name[start] <= '9')) return false;
    if (at == name.size()) return true;
    if (name.substr(at, 2) != "::") return false;
    at += 2;
  }
}

// An argument number from 1 to kMaxArgument at *TEXT, advanced past it.
bool take_number(std::string_view *text, uint8_t *out) {
  // The loop stops as soon as the value passes kMaxArgument, so it never exceeds 649 and a long
  // run of digits cannot overflow. Leading zeros are accepted: "007" gives 7.
  unsigned value = 0;
  size_t i = 0;
  while (i < text->size() && (*text)[i] >= '0' && (*text)[i] <= '9' && value <= kMaxArgument)
    value = value * 10 + static_cast<unsigned>((*text)[i++] - '0');
  if (i == 0 || value == 0 || value > kMaxArgument) return false;
  *out = static_cast<uint8_t>(value);
  // Reached only on success: after a failure *text is still where it was.
  text->remove_prefix(i);
  return true;
}

// The whole of TEXT must be used up. "1c,2,3" gives context 1, message 2, plural 3; "1,2" gives
// message 1, plural 2; "1c" alone fails, since a context needs a message after it.
bool parse_spec(std::string_view text, KeywordShape *out) {
  uint8_t first = 0;
  if (!take_number(&text, &first)) return false;
  KeywordShape s;
  if (!text.empty() && text[0] == 'c') {
    // Nc,M[,K]
    text.remove_prefix(1);
    s.context = first;
    if (text.empty() || text[0] != ',') return false;
    text.remove_prefix(1);
    if (!take_number(&text, &s.id)) return false;
  } else {
    s.id = first;
  }
  if (!text.empty()) {
    if (text[0] != ',') return false;
    text.remove_prefix(1);
    if (!take_number(&text, &s.plural) || !text.empty()) return false;
  }
  // A message number is at least 1 and so never equals an absent part's 0, but context and plural
  // may both be 0, hence the extra test.
  if (s.id == s.context || s.id == s.plural || (s.context != 0 && s.context == s.plural))
    return false;
  *out = s;
  return true;
}

}  // namespace

std::span<const KeywordSpelling> default_keywords() { return kDefaults; }

std::span<const FormatArgument> printf_family() { return kPrintfFamily; }

bool parse_keyword(std::string_view text, std::string_view *name, KeywordShape *out,
                   std::string *error) {
  // The specification follows the last ':' that is not part of a "::".
  size_t colon = std::string_view::npos;
  // Stepping over "::" as a pair keeps qualifiers out of the search: in "ui::tr:1c,2" the colon
  // found is the one at offset 6. With none found, the whole text is the name.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != ':') continue;
    if (i + 1 < text.size() && text[i + 1] == ':') {
      ++i;
      continue;
    }
    colon = i;
  }
  const std::string_view n = text.substr(0, colon);
  if (!valid_name(n)) {
    *error = quoted(n, "is not a function or macro name");
    return false;
  }
  // Without a specification the defaults stand: the message is argument 1, with no context or
  // plural.
  KeywordShape s;
  if (colon != std::string_view::npos && !parse_spec(text.substr(colon + 1), &s)) {
    *error = quoted(text.substr(colon + 1),
                    "is not an argument specification: N, N,M, Nc,M or Nc,M,K, with distinct "
                    "argument numbers from 1 to 64");
    return false;
  }
  *name = n;
  *out = s;
  return true;
}

bool parse_flag(std::string_view text, std::string_view *name, uint8_t *argument,
                bool *c_format, std::string *error) {
  const size_t last = text.rfind(':');
  // When the only colon is at offset 0, last - 1 would wrap round to npos and the search would
  // find that same colon again.
  const size_t middle = last == std::string_view::npos || last == 0 ? std::string_view::npos
                                                                    : text.rfind(':', last - 1);
  if (middle == std::string_view::npos) {
    *error = quoted(text, "is not NAME:ARG:c-format");
    return false;
  }
  const std::string_view n = text.substr(0, middle);
  std::string_view number = text.substr(middle + 1, last - middle - 1);
  const std::string_view what = text.substr(last + 1);
  // Unlike a keyword, a flag's name may not be qualified.
  if (!valid_name(n) || n.find("::") != std::string_view::npos) {
    *error = quoted(n, "is not a function or macro name");
    return false;
  }
  uint8_t arg = 0;
  // take_number advances its view, so anything left over ("3x") is an error, and the message cuts
  // the piece from TEXT afresh.
  if (!take_number(&number, &arg) || !number.empty()) {
    *error = quoted(text.substr(middle + 1, last - middle - 1),
                    "is not an argument number from 1 to 64");
    return false;
  }
  if (what != "c-format" && what != "no-c-format") {
    *error = quoted(what, "is not a format kind: c-format or no-c-format");
    return false;
  }
  *name = n;
  *argument = arg;
  *c_format = what == "c-format";
  return true;
}

bool has_c_format(std::string_view text) {
  bool conversion = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    ++i;
    // "%%" is skipped without setting conversion, so a text holding nothing else with '%' yields
    // false.
    if (i < text.size() && text[i] == '%') continue;
    // Advances i over digits and tells whether there were any; callers restore i when the digits
    // turn out to mean something else.
    const auto digits = [&] {
      const size_t start = i;
      while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
      return i > start;
    };
    // An argument number: "%2$s".
    const size_t mark = i;
    // Digits not followed by '$' are given back, to be read again as flags and width: in "%05d",
    // "05" is undone, then 0 is taken as a flag and 5 as the width. In "%2$s" the '$' is stepped
    // over as well.
    if (digits() && (i >= text.size() || text[i] != '$')) i = mark;
    else if (i > mark) ++i;
    while (i < text.size() && std::strchr("-+ #0'I", text[i]) != nullptr && text[i] != '\0') ++i;
    const auto star_or_digits = [&] {
      if (i < text.size() && text[i] == '*') {
        ++i;
        const size_t m = i;
        // The same look-ahead for a positional width such as "*1$"; digits after a '*' without a
        // '$' are given back and then fail as a conversion letter.
        if (digits() && (i >= text.size() || text[i] != '$')) i = m;
        else if (i > m) ++i;
      } else {
        digits();
      }
    };
    star_or_digits();
    if (i < text.size() && text[i] == '.') {
      ++i;
      star_or_digits();
    }
    // Length modifiers.
    if (i + 1 < text.size() && ((text[i] == 'h' && text[i + 1] == 'h') ||
                                (text[i] == 'l' && text[i + 1] == 'l'))) {
      // Doubled modifiers are tried before single ones, or the second letter of "hh" or "ll" would
      // be taken for the conversion and rejected.
      i += 2;
    } else if (i < text.size() && std::strchr("hlLqjzt", text[i]) != nullptr && text[i] != '\0') {
      ++i;
    }
    // strchr also matches the terminating NUL, so a NUL inside TEXT has to be refused explicitly.
    // A '%' at the very end fails here too, while "100% done" passes: the space is a flag and 'd'
    // the conversion.
    if (i >= text.size() || text[i] == '\0' || std::strchr("diouxXeEfFgGaAcspnCSm", text[i]) == nullptr)
      return false;
    conversion = true;
  }
  return conversion;
}

}  // namespace tolk::authoring
