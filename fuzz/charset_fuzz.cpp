// Fuzzes the charset alias file reader (over the input as a file) and the
// locale charset guess (over the input as LC_ALL).  The reader runs on its
// own stream, so the process-wide alias table is never touched.
#include <stdio.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "charset/internal.h"
#include "common/alloc.h"
#include "tolk.h"

namespace {

constexpr const char *kCanonical[] = {
    "ISO-8859-1", "ISO-8859-2", "ISO-8859-3",  "ISO-8859-5", "ISO-8859-6",
    "ISO-8859-7", "ISO-8859-8", "ISO-8859-9",  "ISO-8859-10", "KOI8-R",
    "KOI8-U",     "eucJP",      "ISO-2022-JP", "SJIS",       "eucKR",
    "eucCN",      "eucTW",      "TIS-620",     "UTF-8"};

bool is_canonical(const char *name) {
  for (const char *c : kCanonical)
    if (std::strcmp(c, name) == 0) return true;
  return false;
}

void fuzz_alias_reader(const uint8_t *data, size_t size) {
  if (size == 0) return;
  FILE *file = fmemopen(const_cast<uint8_t *>(data), size, "r");
  if (!file) return;
  char *table = tolk::charset::read_charset_aliases(file);
  fclose(file);
  if (!table) return;
  // Walk every pair: keys and values are at most 50 bytes, all inside the
  // block, and each key finds a value.
  for (const char *key = table; *key;) {
    size_t key_length = std::strlen(key);
    const char *value = key + key_length + 1;
    size_t value_length = std::strlen(value);
    if (key_length > 50 || value_length > 50) abort();
    if (!tolk::charset::find_charset_alias(table, key)) abort();
    key = value + value_length + 1;
  }
  tolk::charset::find_charset_alias(table, "UTF-8");
  tolk::mem::release(table);
}

void fuzz_guess(const uint8_t *data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char *>(data), size);
  std::string name(bytes.substr(0, bytes.find('\0')));
  static const char kMine[] = "stored";
  _locale_charset = kMine;
  unsetenv("LC_CTYPE");  // an empty name must not fall through to these
  unsetenv("LANG");
  setenv("LC_ALL", name.c_str(), 1);
  const char *got = get_locale_charset();
  if (got != kMine && !is_canonical(got)) abort();
  if (name.empty() && got != kMine) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_alias_reader(data, size);
  fuzz_guess(data, size);
  return 0;
}
