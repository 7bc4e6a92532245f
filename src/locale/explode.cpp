// Locale names split into their parts.
//
// Two forms share the language and territory: the codeset form
// (language_territory.codeset@modifier) and the sponsor form
// (language_territory+audience+special,sponsor_revision).  The form is
// settled by the first separator only one of them takes; a name that shows
// neither has at most a language and a territory.  The parts stay in the
// caller's buffer, cut by NUL bytes; only the normalized codeset is new.
#include <cctype>
#include <cstring>

#include "common/alloc.h"
#include "locale/locale.h"

namespace tolk {
namespace {

// Classes of the current locale, applied to bytes as unsigned values.
bool is_letter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool is_upper(char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; }

// The first byte at or after P that is NUL or one of STOPS.
char *skip_to(char *p, const char *stops) {
  while (*p != '\0' && std::strchr(stops, *p) == nullptr) ++p;
  return p;
}

enum class Form { kUndecided, kCodeset, kSponsor };

}  // namespace


char *find_language(const char *name) {
  return skip_to(const_cast<char *>(name), "_@+,");
}

char *normalize_codeset(const char *codeset, size_t length) {
  size_t kept = 0;
  bool has_letter = false;
  for (size_t i = 0; i < length; ++i) {
    if (is_letter(codeset[i])) {
      has_letter = true;
      ++kept;
    } else if (is_digit(codeset[i])) {
      ++kept;
    }
  }
  // A codeset of digits alone (8859-1) names an ISO standard.
  const size_t prefix = has_letter ? 0 : 3;
  char *result = static_cast<char *>(mem::alloc(prefix + kept + 1));
  if (result == nullptr) return nullptr;
  char *out = result;
  if (prefix != 0) {
    std::memcpy(out, "iso", 3);
    out += 3;
  }
  for (size_t i = 0; i < length; ++i) {
    const char c = codeset[i];
    if (is_letter(c))
      *out++ = is_upper(c) ? static_cast<char>(c + 0x20) : c;
    else if (is_digit(c))
      *out++ = c;
  }
  *out = '\0';
  return result;
}

int explode_name(char *name, const char **language, const char **modifier,
                     const char **territory, const char **codeset,
                     const char **normalized_codeset, const char **special,
                     const char **sponsor, const char **revision) {
  *modifier = *territory = *codeset = *normalized_codeset = nullptr;
  *special = *sponsor = *revision = nullptr;
  *language = name;
  int mask = 0;
  Form form = Form::kUndecided;

  char *p = find_language(name);
  if (p == name) {
    // Empty, or no language before the first separator: all language.
    p += std::strlen(p);
  } else if (*p == '_') {
    *p++ = '\0';
    *territory = p;
    p = skip_to(p, ".@+,_");
    mask |= PART_TERRITORY;
    if (*p == '.') {
      form = Form::kCodeset;
      *p++ = '\0';
      char *start = p;
      *codeset = start;
      p = skip_to(p, "@");
      mask |= PART_CODESET;
      if (p != start) {
        const size_t length = static_cast<size_t>(p - start);
        char *normal = normalize_codeset(start, length);
        // Out of memory is treated as "already normal".
        if (normal != nullptr) {
          if (std::strlen(normal) != length || std::memcmp(normal, start, length) != 0) {
            *normalized_codeset = normal;
            mask |= PART_NORMALIZED_CODESET;
          } else {
            tolk::mem::release(normal);
          }
        }
      }
    }
  }

  if (*p == '@' || (*p == '+' && form == Form::kUndecided)) {
    form = *p == '@' ? Form::kCodeset : Form::kSponsor;
    *p++ = '\0';
    *modifier = p;
    // The modifier of the codeset form is the rest of the name.
    if (form == Form::kSponsor) p = skip_to(p, "+,_");
    mask |= PART_MODIFIER | PART_AUDIENCE;
  }

  if (form != Form::kCodeset && (*p == '+' || *p == ',' || *p == '_')) {
    form = Form::kSponsor;
    if (*p == '+') {
      *p++ = '\0';
      *special = p;
      p = skip_to(p, ",_");
      mask |= PART_SPECIAL;
    }
    if (*p == ',') {
      *p++ = '\0';
      *sponsor = p;
      p = skip_to(p, "_");
      mask |= PART_SPONSOR;
    }
    if (*p == '_') {
      *p++ = '\0';
      *revision = p;
      mask |= PART_REVISION;
    }
  }

  if (form == Form::kCodeset) {
    // Empty parts of the codeset form add nothing to a file name.
    auto empty = [](const char *part) { return part != nullptr && *part == '\0'; };
    if (empty(*territory)) mask &= ~PART_TERRITORY;
    if (empty(*codeset)) mask &= ~PART_CODESET;
    if (empty(*modifier)) mask &= ~PART_MODIFIER;
  }
  return mask;
}

}  // namespace tolk
