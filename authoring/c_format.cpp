#include "authoring/c_format.h"

#include <limits.h>

#include <algorithm>
#include <cstring>

namespace tolk::authoring {

uint32_t c_format_argument_limit() {
#ifdef NL_ARGMAX
  return NL_ARGMAX;
#else
  return 9;  // the least any C library must take
#endif
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The number of the digits at F[P], with P moved past them; saturates far
// above any limit instead of overflowing.
uint64_t digits(std::string_view f, size_t &p) {
  uint64_t n = 0;
  for (; p < f.size() && is_digit(f[p]); ++p) n = std::min<uint64_t>(n * 10 + (f[p] - '0'), UINT32_MAX + 1ull);
  return n;
}

// "N$" at P: N, with P moved past it; 0 (P unchanged) when there is none.
uint64_t position(std::string_view f, size_t &p) {
  size_t q = p;
  const uint64_t n = digits(f, q);
  if (q == p || q >= f.size() || f[q] != '$' || n == 0) return 0;
  p = q + 1;
  return n;
}

// The kind of argument conversion letter C takes, or NULL when C is none.
const char *kind_of(char c) {
  switch (c) {
    case 'd': case 'i': return "int";
    case 'o': case 'u': case 'x': case 'X': return "unsigned";
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A': return "double";
    case 'c': return "c";
    case 's': return "s";
    case 'p': return "p";
    case 'n': return "n";
    case 'C': return "lc";
    case 'S': return "ls";
    default: return nullptr;
  }
}

}  // namespace

// The type is the length modifier and the kind read as one text, so that
// "%ls" and "%S" take the same.
bool Conversion::same_type(const Conversion &other) const {
  const std::string_view a_kind(kind), b_kind(other.kind);
  if (length.size() + a_kind.size() != other.length.size() + b_kind.size()) return false;
  const auto at = [](const Conversion &c, std::string_view kind, size_t i) {
    return i < c.length.size() ? c.length[i] : kind[i - c.length.size()];
  };
  for (size_t i = 0; i < length.size() + a_kind.size(); ++i)
    if (at(*this, a_kind, i) != at(other, b_kind, i)) return false;
  return true;
}

void read_c_format(std::string_view f, CFormat *result) {
  CFormat &out = *result;
  out.conversions.clear();
  out.over_limit = {};
  const uint64_t limit = c_format_argument_limit();
  uint64_t next = 1;  // the argument a conversion without "N$" takes
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') continue;
    size_t p = i + 1;
    if (p < f.size() && f[p] == '%') {
      i = p;
      continue;
    }
    // The arguments of this conversion: its '*'s and then its own.
    uint64_t numbers[2];
    size_t count = 0;
    uint64_t highest = 0;
    const uint64_t own = position(f, p);
    while (p < f.size() && std::strchr("-+ #0'I", f[p]) != nullptr && f[p] != '\0') ++p;
    for (int part = 0; part < 2; ++part) {
      if (part == 1) {
        if (p >= f.size() || f[p] != '.') break;
        ++p;
      }
      if (p < f.size() && f[p] == '*') {
        ++p;
        const uint64_t n = position(f, p);
        numbers[count++] = n;
        highest = std::max(highest, n);
      } else {
        while (p < f.size() && is_digit(f[p])) ++p;
      }
    }
    const size_t length_at = p;
    while (p < f.size() && std::strchr("hlLqjzt", f[p]) != nullptr && f[p] != '\0') ++p;
    if (p >= f.size()) break;
    const char *kind = kind_of(f[p]);
    if (kind == nullptr) continue;  // not a conversion: the text is taken as it is
    const std::string_view text = f.substr(i, p + 1 - i);
    i = p;
    if (std::max(highest, own) > limit) {
      if (out.over_limit.empty()) out.over_limit = text;
      continue;
    }
    const std::string_view length = f.substr(length_at, p - length_at);
    for (size_t k = 0; k < count; ++k)
      out.conversions.push_back(
          {static_cast<uint32_t>(numbers[k] != 0 ? numbers[k] : next++), text, {}, "int"});
    out.conversions.push_back({static_cast<uint32_t>(own != 0 ? own : next++), text, length, kind});
  }
  // By number (most formats are in order already); of a number used
  // twice, the last use.
  auto &list = out.conversions;
  const auto by_number = [](const Conversion &a, const Conversion &b) {
    return a.argument < b.argument;
  };
  if (!std::is_sorted(list.begin(), list.end(), by_number))
    std::stable_sort(list.begin(), list.end(), by_number);
  size_t kept = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    const size_t to = kept != 0 && list[kept - 1].argument == list[i].argument ? kept - 1 : kept++;
    list[to] = list[i];
  }
  list.resize(kept);
}

std::string c_format_difference(const CFormat &message, const CFormat &translation,
                                bool may_drop_trailing) {
  const auto quoted = [](std::string_view text) {
    std::string out = "'";
    out.append(text).push_back('\'');
    return out;
  };
  const auto &want = message.conversions, &got = translation.conversions;
  size_t w = 0, g = 0;
  while (w < want.size() || g < got.size()) {
    if (g == got.size() && may_drop_trailing) return "";
    if (g == got.size() || (w < want.size() && want[w].argument < got[g].argument))
      return "argument " + std::to_string(want[w].argument) + " (" + quoted(want[w].text) +
             " in the message) is not used";
    if (w == want.size() || got[g].argument < want[w].argument)
      return quoted(got[g].text) + " takes argument " + std::to_string(got[g].argument) +
             ", which the message does not pass";
    if (!want[w].same_type(got[g]))
      return quoted(got[g].text) + " for argument " + std::to_string(got[g].argument) +
             ", where the message has " + quoted(want[w].text);
    ++w;
    ++g;
  }
  return "";
}

}  // namespace tolk::authoring
