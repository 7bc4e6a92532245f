// The header entry of a catalog: the translation of the empty message,
// whose lines name the charset and the plural rule.  Read once by the
// loader, and by the conversion when it is set up again; `tolk inspect`
// shows what it decodes.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "catalog/catalog.h"

namespace tolk {
namespace {

constexpr char kCharsetKey[] = "charset=";
constexpr char kPluralKey[] = "plural=";
constexpr char kCountKey[] = "nplurals=";

}  // namespace

HeaderEntry read_header_entry(const domain_catalog *catalog) {
  const int64_t index = catalog_find_index(catalog, "");
  if (index < 0) return HeaderEntry{};
  size_t length;
  const char *text = catalog_translation(catalog, static_cast<uint32_t>(index), &length);
  return text != nullptr ? read_header_text(text) : HeaderEntry{};
}

HeaderEntry read_header_text(const char *text) {
  HeaderEntry entry;
  entry.text = text;

  if (const char *charset = std::strstr(entry.text, kCharsetKey)) {
    entry.charset = charset + sizeof kCharsetKey - 1;
    entry.charset_length = std::strcspn(entry.charset, " \t\n");
  }

  // "plural=" never matches inside "nplurals=", so the two keys are found
  // in either order.
  const char *rule = std::strstr(entry.text, kPluralKey);
  const char *count = std::strstr(entry.text, kCountKey);
  if (rule == nullptr || count == nullptr) return entry;
  count += sizeof kCountKey - 1;
  while (std::isspace(static_cast<unsigned char>(*count))) ++count;
  char *end;
  const unsigned long forms = std::strtoul(count, &end, 10);
  if (end == count) return entry;
  entry.plural_rule = rule + sizeof kPluralKey - 1;
  entry.plural_count = static_cast<uint32_t>(forms);
  return entry;
}

}  // namespace tolk
