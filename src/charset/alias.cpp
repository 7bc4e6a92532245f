// The charset alias table ("charset.alias") and the locale's charset name.
//
// An installation renames guessed charsets, or whole locale names, to names
// its conversion facility knows.  The file is read once, at the first call,
// and the table kept for the life of the process.
#include <cstdio>
#include <cstring>

#include "charset/charset.h"
#include "charset/internal.h"
#include "common/alloc.h"
#include "common/scratch.h"
#include "common/unixroot_path.h"
#include "platform/platform.h"

namespace tolk {

namespace {

// NULL until the first load; then the loaded block or the empty table, for
// good.  Written once, after the table is complete.
const char *charset_alias_table = nullptr;

constexpr char kAliasFileName[] = "/charset.alias";

// Words are at most this long (the width in the scan format below); a longer
// run is cut and its rest read as the next word.
constexpr size_t kAliasWordMax = 50;

}  // namespace

namespace charset {

char *read_charset_aliases(std::FILE *file) {
  char *block = nullptr;
  size_t used = 0;  // bytes of pairs stored, without the closing NUL
  for (;;) {
    int c = std::getc(file);
    if (c == EOF) break;
    if (c == '\n' || c == ' ' || c == '\t') continue;
    if (c == '#') {  // a comment, only where an entry may begin
      do c = std::getc(file);
      while (c != EOF && c != '\n');
      if (c == EOF) break;
      continue;
    }
    std::ungetc(c, file);
    char key[kAliasWordMax + 1];
    char value[kAliasWordMax + 1];
    if (std::fscanf(file, "%50s %50s", key, value) < 2)
      break;  // a lone last word or a read error ends the table
    size_t key_size = std::strlen(key) + 1;
    size_t value_size = std::strlen(value) + 1;
    // Grow by exactly the pair, keeping room for the closing NUL.
    char *grown = static_cast<char *>(
        mem::resize(block, used + key_size + value_size + 1));
    if (!grown) {
      mem::release(block);
      return nullptr;
    }
    block = grown;
    std::memcpy(block + used, key, key_size);
    std::memcpy(block + used + key_size, value, value_size);
    used += key_size + value_size;
  }
  if (block) block[used] = '\0';
  return block;
}

const char *find_charset_alias(const char *table, const char *name) {
  for (const char *key = table; *key;) {
    const char *value = key + std::strlen(key) + 1;
    if (std::strcmp(key, name) == 0 || std::strcmp(key, "*") == 0)
      return value;
    key = value + std::strlen(value) + 1;
  }
  return nullptr;
}

}  // namespace charset

const char *load_charset_alias_table() {
  if (charset_alias_table) return charset_alias_table;
  const char *table = "";  // whatever fails below leaves the empty table
  if (char *dir = unixroot_path(platform::kLibraryDirectory, false)) {
    size_t dir_length = std::strlen(dir);
    Scratch<128> path;
    if (path.ensure(dir_length + sizeof kAliasFileName)) {
      std::memcpy(path.data(), dir, dir_length);
      std::memcpy(path.data() + dir_length, kAliasFileName, sizeof kAliasFileName);
      if (std::FILE *file = platform::open_text_file(path.data())) {
        if (char *block = charset::read_charset_aliases(file)) table = block;
        platform::close_text_file(file);
      }
    }
    mem::release(dir);
  }
  charset_alias_table = table;
  return table;
}

const char *locale_charset_name() {
  const char *name = guess_locale_charset();
  if (!name || !*name) {
    name = charset::locale_name_from_environment();
    if (!name) name = "";
  }
  const char *alias = charset::find_charset_alias(load_charset_alias_table(), name);
  return alias ? alias : name;
}

}  // namespace tolk
