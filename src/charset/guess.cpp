// The charset of the user's locale, guessed from the locale name alone.
//
// The codeset part of the name (after the '.') is mapped to a canonical
// charset name; a name without one is looked up whole, then by its language.
// The answer is remembered in _locale_charset, which also answers whenever
// the name is not recognised.
#include <iterator>
#include <string_view>

#include "charset/charset.h"
#include "charset/internal.h"
#include "platform/platform.h"
#include "tolk.h"  // the declaration of _locale_charset, defined here

extern "C" {
// Exported; NULL at load.  Written only with a canonical name (or by the
// application itself).
const char *_locale_charset = nullptr;
}

namespace tolk::charset {

namespace {

// Canonical charset names; constant, they live for the process.
constexpr char kIso1[] = "ISO-8859-1";
constexpr char kIso2[] = "ISO-8859-2";
constexpr char kIso3[] = "ISO-8859-3";
constexpr char kIso5[] = "ISO-8859-5";
constexpr char kIso6[] = "ISO-8859-6";
constexpr char kIso7[] = "ISO-8859-7";
constexpr char kIso8[] = "ISO-8859-8";
constexpr char kIso9[] = "ISO-8859-9";
constexpr char kIso10[] = "ISO-8859-10";
constexpr char kKoi8R[] = "KOI8-R";
constexpr char kKoi8U[] = "KOI8-U";
constexpr char kEucJP[] = "eucJP";
constexpr char kIso2022JP[] = "ISO-2022-JP";
constexpr char kSjis[] = "SJIS";
constexpr char kEucKR[] = "eucKR";
constexpr char kEucCN[] = "eucCN";
constexpr char kEucTW[] = "eucTW";
constexpr char kTis620[] = "TIS-620";
constexpr char kUtf8[] = "UTF-8";

struct CharsetRow {
  std::string_view name;
  // NULL only for the EUC rows, which the start of the locale name decides.
  const char *charset;
};

// Codeset parts.  The canonical spellings themselves ("ISO-8859-1") are
// deliberately absent: written after the '.', they are not recognised.
constexpr CharsetRow kCodesetTable[] = {
    {"ISO8859-1", kIso1}, {"ISO_8859-1", kIso1}, {"iso88591", kIso1},
    {"88591", kIso1},     {"88591.en", kIso1},   {"8859", kIso1},
    {"8859.in", kIso1},   {"ascii", kIso1},
    {"ISO8859-2", kIso2}, {"ISO_8859-2", kIso2}, {"iso88592", kIso2},
    {"ISO8859-5", kIso5}, {"ISO_8859-5", kIso5}, {"iso88595", kIso5},
    {"ISO8859-6", kIso6}, {"ISO_8859-6", kIso6}, {"iso88596", kIso6},
    {"ISO8859-7", kIso7}, {"ISO_8859-7", kIso7}, {"iso88597", kIso7},
    {"ISO8859-8", kIso8}, {"iso88598", kIso8},
    {"ISO8859-9", kIso9}, {"ISO_8859-9", kIso9}, {"iso88599", kIso9},
    {"KOI8-R", kKoi8R},
    {"KOI8-U", kKoi8U},
    {"eucJP", kEucJP},    {"ujis", kEucJP},      {"AJEC", kEucJP},
    {"JIS7", kIso2022JP}, {"jis7", kIso2022JP},  {"JIS", kIso2022JP},
    {"ISO-2022-JP", kIso2022JP},
    {"SJIS", kSjis},      {"mscode", kSjis},     {"932", kSjis},
    {"eucKR", kEucKR},    {"949", kEucKR},
    {"eucCN", kEucCN},
    {"eucTW", kEucTW},
    {"TACTIS", kTis620},
    {"EUC", nullptr},     {"euc", nullptr},
    {"UTF-8", kUtf8},     {"utf8", kUtf8},
};
static_assert(std::size(kCodesetTable) == 46);

// Entire locale names without a codeset part.
constexpr CharsetRow kWholeNameTable[] = {
    {"iso_8859_1", kIso1}, {"ISO8859-1", kIso1}, {"ISO-8859-1", kIso1},
    {"zh_CN", kEucCN},     {"zh", kEucCN},
    {"zh_TW", kEucTW},
};
static_assert(std::size(kWholeNameTable) == 6);

// Language parts.  Two names carry a non-ASCII letter and appear in both
// ISO-8859-1 and UTF-8 spellings.
constexpr CharsetRow kLanguageTable[] = {
    {"af", kIso1}, {"afrikaans", kIso1}, {"ca", kIso1}, {"catalan", kIso1},
    {"da", kIso1}, {"danish", kIso1}, {"dansk", kIso1}, {"de", kIso1},
    {"german", kIso1}, {"deutsch", kIso1}, {"en", kIso1}, {"english", kIso1},
    {"es", kIso1}, {"spanish", kIso1},
    {"espa\xF1ol", kIso1}, {"espa\xC3\xB1ol", kIso1},
    {"eu", kIso1}, {"basque", kIso1}, {"fi", kIso1}, {"finnish", kIso1},
    {"fo", kIso1}, {"faroese", kIso1}, {"faeroese", kIso1},
    {"fr", kIso1}, {"french", kIso1},
    {"fran\xE7" "ais", kIso1}, {"fran\xC3\xA7" "ais", kIso1},
    {"ga", kIso1}, {"irish", kIso1}, {"gd", kIso1}, {"scottish", kIso1},
    {"gl", kIso1}, {"galician", kIso1}, {"is", kIso1}, {"icelandic", kIso1},
    {"it", kIso1}, {"italian", kIso1}, {"nl", kIso1}, {"dutch", kIso1},
    {"no", kIso1}, {"norwegian", kIso1}, {"pt", kIso1}, {"portuguese", kIso1},
    {"sv", kIso1}, {"swedish", kIso1},
    {"cs", kIso2}, {"czech", kIso2}, {"cz", kIso2}, {"hr", kIso2},
    {"croatian", kIso2}, {"hu", kIso2}, {"hungarian", kIso2}, {"pl", kIso2},
    {"polish", kIso2}, {"ro", kIso2}, {"romanian", kIso2}, {"rumanian", kIso2},
    {"sh", kIso2}, {"sk", kIso2}, {"slovak", kIso2}, {"sl", kIso2},
    {"slovene", kIso2}, {"slovenian", kIso2}, {"sq", kIso2}, {"albanian", kIso2},
    {"eo", kIso3}, {"esperanto", kIso3}, {"mt", kIso3}, {"maltese", kIso3},
    {"be", kIso5}, {"byelorussian", kIso5}, {"bg", kIso5}, {"bulgarian", kIso5},
    {"mk", kIso5}, {"macedonian", kIso5}, {"sp", kIso5}, {"sr", kIso5},
    {"serbian", kIso5},
    {"ar", kIso6}, {"arabic", kIso6},
    {"el", kIso7}, {"greek", kIso7},
    {"iw", kIso8}, {"he", kIso8}, {"hebrew", kIso8},
    {"tr", kIso9}, {"turkish", kIso9},
    {"et", kIso10}, {"estonian", kIso10}, {"lt", kIso10}, {"lithuanian", kIso10},
    {"lv", kIso10}, {"latvian", kIso10},
    {"ru", kKoi8R}, {"russian", kKoi8R},
    {"uk", kKoi8U}, {"ukrainian", kKoi8U},
    {"ja", kEucJP}, {"Jp", kEucJP}, {"japan", kEucJP}, {"Japanese-EUC", kEucJP},
    {"japanese", kSjis},
    {"ko", kEucKR}, {"korean", kEucKR},
    {"chinese-s", kEucCN},
    {"chinese-t", kEucTW},
    {"th", kTis620},
};
static_assert(std::size(kLanguageTable) == 107);

// Table names compare with the ASCII letters A to Z folded; every other byte
// must be equal.  Compared in place, bounded by the part's length.
constexpr unsigned char fold(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 0x20) : c;
}

constexpr bool same_name(std::string_view part, std::string_view name) {
  if (part.size() != name.size()) return false;
  for (size_t i = 0; i < part.size(); ++i)
    if (fold(static_cast<unsigned char>(part[i])) !=
        fold(static_cast<unsigned char>(name[i])))
      return false;
  return true;
}

template <size_t N>
constexpr const CharsetRow *find_row(const CharsetRow (&table)[N],
                                     std::string_view part) {
  for (const CharsetRow &row : table)
    if (same_name(part, row.name)) return &row;
  return nullptr;
}

constexpr bool ends_codeset(char c) {
  return c == '\0' || c == '@' || c == '+' || c == ',';
}

// Whether NAME begins with PREFIX.  (string_view::starts_with goes through
// substr(), which carries a throwing bounds check.)
constexpr bool begins_with(std::string_view name, std::string_view prefix) {
  return name.size() >= prefix.size() &&
         std::char_traits<char>::compare(name.data(), prefix.data(), prefix.size()) == 0;
}

// The EUC codeset means the usual EUC of the language; the start of the
// name is compared exactly (case matters here).
const char *euc_for(std::string_view name) {
  if (begins_with(name, "ja")) return kEucJP;
  if (begins_with(name, "ko")) return kEucKR;
  if (begins_with(name, "zh_CN")) return kEucCN;
  if (begins_with(name, "zh_TW")) return kEucTW;
  return nullptr;
}

// The canonical name for LOCALE_NAME, or NULL when it is not recognised.
const char *guess_charset(const char *locale_name) {
  std::string_view name(locale_name);
  // The codeset part starts after a '.' that comes before any of the bytes
  // that end it; further dots belong to it ("88591.en").
  size_t dot = 0;
  while (dot < name.size() && !ends_codeset(name[dot]) && name[dot] != '.')
    ++dot;
  if (dot < name.size() && name[dot] == '.') {
    size_t end = dot + 1;
    while (end < name.size() && !ends_codeset(name[end])) ++end;
    // Cut by hand: substr() carries a throwing bounds check.
    const CharsetRow *row =
        find_row(kCodesetTable, std::string_view(name.data() + dot + 1, end - dot - 1));
    if (!row) return nullptr;
    return row->charset ? row->charset : euc_for(name);
  }
  if (const CharsetRow *row = find_row(kWholeNameTable, name)) return row->charset;
  const size_t underscore = name.find('_');
  const std::string_view language(name.data(),
                                  underscore == std::string_view::npos ? name.size() : underscore);
  const CharsetRow *row = find_row(kLanguageTable, language);
  return row ? row->charset : nullptr;
}

}  // namespace

const char *locale_name_from_environment() {
  for (const char *var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char *value = platform::environment(var);
    if (value && *value) return value;
  }
  return nullptr;
}

}  // namespace tolk::charset

namespace tolk {

const char *guess_locale_charset() {
  const char *name = charset::locale_name_from_environment();
  if (name) {
    if (const char *found = charset::guess_charset(name)) _locale_charset = found;
  }
  return _locale_charset;
}

}  // namespace tolk
