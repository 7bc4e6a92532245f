/*
 * Checks the shape of locale names and finds the plural rules that belong to them in a fixed
 * table. A name is cut down to its language and subtags, then matched against the table with ever
 * fewer subtags until an entry fits. When none fits, a second search offers the entries nearest by
 * name, code or edit distance, as suggestions. The rules handed out are pointers into the table
 * itself, and a chosen one can be written out as a header value.
 */
#include "authoring/plural_rules.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace tolk::authoring {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_alnum(char c) { return is_letter(c) || (c >= '0' && c <= '9'); }

// The language and subtags of LOCALE, without codeset and modifier.
std::string_view tags_of(std::string_view locale) {
  // An absent mark gives npos, the largest size_t, so the minimum is the mark that comes first,
  // and with neither present substr keeps the whole name.
  return locale.substr(0, std::min(locale.find('.'), locale.find('@')));
}

std::string_view language_subtag(std::string_view tags) {
  return tags.substr(0, tags.find_first_of("_-"));
}

// Whether TAGS names the table's ID ('-' and '_' alike, ASCII case
// ignored).
bool same_tags(std::string_view tags, std::string_view id) {
  if (tags.size() != id.size()) return false;
  for (size_t i = 0; i < tags.size(); ++i) {
    // Only TAGS has its '-' turned into '_', so a table ID must itself be spelled with '_'.
    const char a = tags[i] == '-' ? '_' : lower(tags[i]);
    if (a != lower(id[i])) return false;
  }
  return true;
}

const PluralRule *find_exact(std::string_view tags) {
  for (const PluralRule &rule : plural_rules())
    if (same_tags(tags, rule.locale)) return &rule;
  return nullptr;
}

// The optimal-string-alignment distance between A and B, ignoring case:
// insertions, deletions, substitutions and swaps of neighbours.  Both are
// short (a language code), so a small fixed table will do; longer ones
// count as far.
size_t distance(std::string_view a, std::string_view b) {
  constexpr size_t kLongest = 16;
  // SIZE_MAX lies beyond every limit a caller compares with, and the check keeps the indices below
  // inside the table.
  if (a.size() > kLongest || b.size() > kLongest) return SIZE_MAX;
  size_t d[kLongest + 1][kLongest + 1];
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // A swap of neighbours costs 1 instead of two substitutions: "ed" against "de" takes d[0][0]
      // + 1 = 1.
      if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1]))
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

bool name_begins_with(const char *name, std::string_view word) {
  // A word of one or two letters would begin many unrelated names, so it is left to the code
  // comparisons.
  if (word.size() < 3 || std::strlen(name) < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (lower(name[i]) != lower(word[i])) return false;
  return true;
}

}  // namespace

bool is_locale_name(std::string_view locale) {
  const size_t at = locale.find('@');
  // Without the test for npos, at + 1 would wrap to 0 and the whole name would pass for the
  // modifier.
  const std::string_view modifier = at == std::string_view::npos ? std::string_view() : locale.substr(at + 1);
  const std::string_view before = locale.substr(0, at);
  const size_t dot = before.find('.');
  const std::string_view codeset = dot == std::string_view::npos ? std::string_view() : before.substr(dot + 1);
  const std::string_view tags = before.substr(0, dot);
  const std::string_view language = language_subtag(tags);
  if (language.size() < 2 || language.size() > 8 ||
      !std::all_of(language.begin(), language.end(), is_letter))
    return false;
  // Subtags: letters and digits between single separators.
  for (size_t i = language.size(); i < tags.size(); ++i) {
    const bool separator = tags[i] == '_' || tags[i] == '-';
    if (!separator && !is_alnum(tags[i])) return false;
    // Refuses "de_" and "de__AT"; the test for the end comes first so that tags[i + 1] is not read
    // past it.
    if (separator && (i + 1 == tags.size() || tags[i + 1] == '_' || tags[i + 1] == '-')) return false;
  }
  const auto word = [](std::string_view w) {
    return std::all_of(w.begin(), w.end(), [](char c) { return is_alnum(c) || c == '-' || c == '_'; });
  };
  // all_of holds for an empty range, so "de." has to be refused by the test for empty.
  if (dot != std::string_view::npos && (codeset.empty() || !word(codeset))) return false;
  if (at != std::string_view::npos && (modifier.empty() || !word(modifier))) return false;
  return true;
}

Text language_of(std::string_view locale) {
  const size_t at = locale.find('@');
  Text out(tags_of(locale));
  // Done before the modifier is appended, so a '-' within the modifier stays.
  std::replace(out.begin(), out.end(), '-', '_');
  if (at != std::string_view::npos) out += locale.substr(at);
  return out;
}

const PluralRule *find_plural_rule(std::string_view locale) {
  // The longest run of subtags the table knows: "zh_Hant_TW", "zh_Hant", "zh".
  for (std::string_view tags = tags_of(locale); !tags.empty();) {
    if (const PluralRule *rule = find_exact(tags)) return rule;
    const size_t cut = tags.find_last_of("_-");
    if (cut == std::string_view::npos) break;
    // The cut drops the separator too, so TAGS gets shorter each time round and the loop ends.
    tags = tags.substr(0, cut);
  }
  return nullptr;
}

Vec<const PluralRule *> nearest_plural_rules(std::string_view locale, size_t max) {
  const std::string_view language = language_subtag(tags_of(locale));
  struct Near {
    size_t distance;
    const PluralRule *rule;
  };
  Vec<Near> near;
  // Starts as the greatest distance accepted and only falls; ties are kept. Two-letter codes are
  // never more than 2 apart, so for an unknown one MAX may be what limits the list.
  size_t nearest = 2;
  for (const PluralRule &rule : plural_rules()) {
    const bool named = name_begins_with(rule.name, language) || same_tags(language, rule.iso3);
    const size_t d = named ? 0 : distance(language, rule.locale);
    if (d > nearest) continue;
    nearest = d;
    near.push_back({d, &rule});
  }
  // Only the nearest.
  near.erase(std::remove_if(near.begin(), near.end(),
                            [&](const Near &n) { return n.distance > nearest; }),
             near.end());
  Vec<const PluralRule *> out;
  for (size_t i = 0; i < near.size() && i < max; ++i) out.push_back(near[i].rule);
  return out;
}

Text plural_forms_value(const PluralRule &rule) {
  // The largest uint32_t has ten digits, so the conversion always fits and its error code needs no
  // check.
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, rule.nplurals).ptr;
  Text out = "nplurals=";
  out.append(digits, end);
  out += "; plural=";
  out += rule.expression;
  out += ';';
  return out;
}

}  // namespace tolk::authoring
