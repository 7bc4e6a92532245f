// The locale alias table: "locale.alias" maps names such as "german" to
// locale names such as "de_DE.ISO-8859-1".
//
// The table is filled lazily, when a name is not found in what was read so
// far, and searched by bisection.  Each alias directory's file is read once
// per process: a name that is no alias (and locale names such as "de_DE.",
// which never get a candidate node of their own, come here at every
// translation call) must not make every call reread the file and append
// its entries again.  A read cut short because memory ran out does not
// count: the next miss reads that file again, skipping the entries the short
// read already added, so nothing is added twice.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/shared_directory.h"
#include "common/alloc.h"
#include "common/call_lock.h"
#include "common/scratch.h"
#include "locale/alias.h"
#include "locale/locale.h"
#include "platform/platform.h"

namespace tolk {
namespace {

// Process-wide, empty at start, never released (entries are handed out).
locale_alias *alias_table = nullptr;
size_t alias_count = 0;
size_t alias_capacity = 0;
char *alias_strings = nullptr;
size_t alias_strings_used = 0;
size_t alias_strings_size = 0;

// An alias directory whose file has been read.
struct AliasSource {
  AliasSource *next;
  size_t entries_taken;  // entries its file added so far
  bool complete;         // read to its end (or it could not be opened)
  size_t length;
  char directory[];
};
AliasSource *alias_sources = nullptr;
size_t alias_file_reads = 0;

constexpr char kAliasFileName[] = "/locale.alias";
// One line is looked at through at most kLineBuffer - 1 bytes.
constexpr size_t kLineBuffer = 5120;
constexpr size_t kPoolStep = 1024;

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Reads the next piece of a line into BUFFER: bytes up to and including a
// newline, at most kLineBuffer - 1 of them.  Returns the number read (0 at
// the end of the file or on a read error).  Counted rather than found with
// strchr, so that NUL bytes in a line cannot hide its newline.
size_t read_piece(std::FILE *file, char *buffer) {
  size_t length = 0;
  while (length < kLineBuffer - 1) {
    int c = std::getc(file);
    if (c == EOF) break;
    buffer[length++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[length] = '\0';
  return length;
}

// Cuts LINE into the alias and the locale name (NUL bytes written after
// each); false for a line that is blank, a comment, or has one field.
bool split_line(char *line, char **alias, char **locale) {
  char *p = line;
  while (is_space(*p)) ++p;
  if (*p == '\0' || *p == '#') return false;
  *alias = p;
  while (*p != '\0' && !is_space(*p)) ++p;
  if (*p == '\0') return false;
  *p++ = '\0';
  while (is_space(*p)) ++p;
  if (*p == '\0') return false;
  *locale = p;
  while (*p != '\0' && !is_space(*p)) ++p;
  *p = '\0';
  return true;
}

// Makes room in the pool for NEEDED more bytes.  The pool is copied rather
// than resized in place so that the entries can be moved with it while the
// old block is still valid.
bool reserve_pool(size_t needed) {
  if (alias_strings_size - alias_strings_used >= needed) return true;
  size_t size = alias_strings_size + (needed > kPoolStep ? needed : kPoolStep);
  auto *pool = static_cast<char *>(mem::alloc(size));
  if (pool == nullptr) return false;
  if (alias_strings_used > 0) std::memcpy(pool, alias_strings, alias_strings_used);
  for (size_t i = 0; i < alias_count; ++i) {
    alias_table[i].alias_name = pool + (alias_table[i].alias_name - alias_strings);
    alias_table[i].locale_name = pool + (alias_table[i].locale_name - alias_strings);
  }
  mem::release(alias_strings);
  alias_strings = pool;
  alias_strings_size = size;
  return true;
}

// Appends one entry; false when memory ran out (nothing added then).
bool add_entry(const char *alias, const char *locale) {
  if (alias_count == alias_capacity && grow_alias_table() != 0) return false;
  const size_t alias_size = std::strlen(alias) + 1;
  const size_t locale_size = std::strlen(locale) + 1;
  if (!reserve_pool(alias_size + locale_size)) return false;
  char *copy = alias_strings + alias_strings_used;
  std::memcpy(copy, alias, alias_size);
  std::memcpy(copy + alias_size, locale, locale_size);
  alias_strings_used += alias_size + locale_size;
  alias_table[alias_count++] = {copy, copy + alias_size};
  return true;
}

// Reads DIRECTORY/locale.alias, passing over the first SKIP entries (added
// by an earlier read that was cut short).  Returns the entries added;
// *COMPLETE tells whether the file was read to its end (a file that does
// not exist counts as read).
size_t read_alias_file(const char *directory, size_t length, size_t skip, bool *complete) {
  *complete = false;
  Scratch<128> name;
  if (!name.ensure(length + sizeof kAliasFileName)) return 0;
  std::memcpy(name.data(), directory, length);
  std::memcpy(name.data() + length, kAliasFileName, sizeof kAliasFileName);

  const int saved_errno = errno;
  std::FILE *file = platform::open_text_file(name.data());
  ++alias_file_reads;
  if (file == nullptr) {
    // Out of memory or descriptors: worth another try later.
    *complete = errno != ENOMEM && errno != EMFILE && errno != ENFILE;
    errno = saved_errno;
    return 0;
  }

  size_t added = 0;
  bool cut_short = false;
  char line[kLineBuffer];
  for (;;) {
    size_t got = read_piece(file, line);
    if (got == 0) break;
    if (line[got - 1] != '\n') {
      // Over-long (or the last line): the rest through its newline goes.
      int c;
      do c = std::getc(file);
      while (c != EOF && c != '\n');
    }
    char *alias;
    char *locale;
    if (!split_line(line, &alias, &locale)) continue;
    if (skip > 0) {
      --skip;
      continue;
    }
    if (!add_entry(alias, locale)) {
      cut_short = true;
      break;
    }
    ++added;
  }
  platform::close_text_file(file);
  errno = saved_errno;
  if (added > 0)
    std::qsort(alias_table, alias_count, sizeof(locale_alias), compare_alias_names);
  *complete = !cut_short;
  return added;
}

// Reads the alias file of DIRECTORY (LENGTH bytes) unless it was read
// before; returns the entries added.  *COMPLETE: the file has been read to
// its end, now or before.
// The record of DIRECTORY (LENGTH bytes), or NULL when its file was never
// read.
AliasSource *alias_source(const char *directory, size_t length) {
  AliasSource *source = alias_sources;
  while (source != nullptr &&
         (source->length != length || std::memcmp(source->directory, directory, length) != 0))
    source = source->next;
  return source;
}

size_t read_alias_directory(const char *directory, size_t length, bool *complete) {
  *complete = false;
  AliasSource *source = alias_source(directory, length);
  if (source == nullptr) {
    // Recorded before reading: a file read without its record would be
    // read again at the next miss.
    source = static_cast<AliasSource *>(mem::alloc(sizeof(AliasSource) + length));
    if (source == nullptr) return 0;
    source->entries_taken = 0;
    source->complete = false;
    source->length = length;
    std::memcpy(source->directory, directory, length);
    source->next = alias_sources;
    alias_sources = source;
  }
  if (source->complete) {
    *complete = true;
    return 0;
  }
  size_t added = read_alias_file(directory, length, source->entries_taken, complete);
  source->entries_taken += added;
  source->complete = *complete;
  return added;
}

// Reads the next alias file of PATH (directories separated by ';') not read
// yet; true when one added entries.  Otherwise *SETTLED tells whether every
// file of the path has been read to its end.
bool read_next_alias_file(const char *path, bool *settled) {
  const char *p = path;
  *settled = true;
  for (;;) {
    while (*p == ';') ++p;
    if (*p == '\0') return false;
    const char *start = p;
    while (*p != '\0' && *p != ';') ++p;
    bool complete;
    if (read_alias_directory(start, static_cast<size_t>(p - start), &complete) > 0) return true;
    *settled = *settled && complete;
  }
}

// Whether every alias file of PATH has been read to its end: then a miss
// has nothing more to read, and needs no change of state to say so.
bool alias_path_read(const char *path) {
  for (const char *p = path;;) {
    while (*p == ';') ++p;
    if (*p == '\0') return true;
    const char *start = p;
    while (*p != '\0' && *p != ';') ++p;
    const AliasSource *source = alias_source(start, static_cast<size_t>(p - start));
    if (source == nullptr || !source->complete) return false;
  }
}

int lowered(unsigned char c) { return std::isupper(c) ? c + 0x20 : c; }

}  // namespace

int compare_alias_names(const void *first, const void *second) {
  const auto *p1 = reinterpret_cast<const unsigned char *>(
      static_cast<const locale_alias *>(first)->alias_name);
  const auto *p2 = reinterpret_cast<const unsigned char *>(
      static_cast<const locale_alias *>(second)->alias_name);
  int c1;
  int c2;
  do {
    c1 = lowered(*p1++);
    c2 = lowered(*p2++);
  } while (c1 != '\0' && c1 == c2);
  return c1 - c2;
}

size_t TEST_load_alias_file(const char *directory, size_t length) {
  bool complete;
  return read_alias_file(directory, length, 0, &complete);
}

int grow_alias_table() {
  size_t capacity = alias_capacity == 0 ? 100 : alias_capacity * 2;
  auto *table =
      static_cast<locale_alias *>(mem::resize(alias_table, capacity * sizeof(locale_alias)));
  if (table == nullptr) return -1;
  alias_table = table;
  alias_capacity = capacity;
  return 0;
}

size_t TEST_alias_table_size() { return alias_count; }
size_t TEST_alias_file_reads() { return alias_file_reads; }

void TEST_forget_alias_table() {
  while (AliasSource *s = alias_sources) {
    alias_sources = s->next;
    mem::release(s);
  }
  mem::release(alias_table);
  mem::release(alias_strings);
  alias_table = nullptr;
  alias_strings = nullptr;
  alias_count = alias_capacity = alias_strings_used = alias_strings_size = 0;
  alias_file_reads = 0;
}

const char *expand_alias(const char *name, bool *settled) {
  bool read_all = true;
  if (settled == nullptr) settled = &read_all;
  *settled = true;
  if (name == nullptr) return nullptr;
  // The alias directory takes only the drive of UNIXROOT, never HOME's.
  // Its value is stored once per distinct text, so a miss in the steady
  // state allocates nothing.
  const char *path = nullptr;
  for (;;) {
    if (alias_count > 0) {
      const locale_alias key = {name, nullptr};
      const auto *found = static_cast<const locale_alias *>(std::bsearch(
          &key, alias_table, alias_count, sizeof(locale_alias), compare_alias_names));
      if (found != nullptr) return found->locale_name;
    }
    if (path == nullptr) path = shared_unixroot_path(platform::kStandardDirectory, false);
    if (path != nullptr && alias_path_read(path)) return nullptr;
    if (path == nullptr || !sync::may_change_state()) {
      *settled = false;
      return nullptr;
    }
    if (!read_next_alias_file(path, settled)) return nullptr;
  }
}

}  // namespace tolk
