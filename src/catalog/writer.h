// The catalog writer: turns a list of messages into the bytes of a binary
// catalog, as the compiler, the demo, the tests, the benchmarks and the
// fuzzers write them.
//
// Layout of a written image: the 28-byte header, the identifier
// descriptors, the translation descriptors, the hash table, then the
// identifiers and the translations (each with its NUL; the descriptors give
// lengths without it).  Entries are in strcmp order of their identifiers
// (the header entry, whose identifier is empty, first).  The hash table has
// the smallest prime number of slots that is at least 4/3 of the entries
// (at least 3) and is filled with the library's own hash and probe sequence.
//
// Every field can be bent for tests of bad input (magic, revision, table
// size, order), so that those tests use this writer rather than one of
// their own.
//
// The core (build_image) allocates through tolk::mem and reports exhausted
// memory by returning NULL; the std::string layer below it is for callers
// that build with exceptions (tests, benchmarks, tools).
#ifndef TOLK_CATALOG_WRITER_H
#define TOLK_CATALOG_WRITER_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/image.h"
#include "common/alloc.h"
#include "common/bytes.h"

namespace tolk::writer {

// One message as the writer takes it.  ID may hold NULs (a plural entry's
// singular, NUL, plural; a context, 0x04, then the id); so may TRANSLATION
// (the plural forms joined by NUL).  Neither needs a final NUL.
struct Message {
  const char *id;
  size_t id_length;
  const char *translation;
  size_t translation_length;
};

struct Options {
  bool swapped = false;         // write in the opposite of the host's byte order
  uint32_t magic = 0x950412de;  // written in the file's byte order
  uint32_t revision = 0;
  bool hash = true;             // write a hash table
  uint32_t hash_size = 0;       // 0: the smallest prime >= 4/3 of the entries, at least 3
  bool signed_hash = false;     // hash bytes as signed values (default: unsigned)
  bool sort = true;             // sort by identifier (off: keep the given order)
};

// The table size the writer picks for COUNT entries.
uint32_t hash_table_size(uint32_t count);

// Sets ORDER (COUNT entries) to the indices of the COUNT MESSAGES in the
// catalog's order: strcmp order of the identifiers up to their first NUL,
// equal ones in the given order.  With MAYBE_EQUAL, also sets
// MAYBE_EQUAL[i] to whether ORDER[i]'s key may equal ORDER[i - 1]'s (same
// length and first bytes; 0 means they differ), so that a search for
// duplicates compares few keys.  False when memory runs out.
bool sort_by_key(const Message *messages, size_t count, uint32_t *order,
                 uint8_t *maybe_equal = nullptr);

// Receives the bytes of a catalog in order, piece by piece; false stops
// the writing.
using Sink = bool (*)(void *context, const char *bytes, size_t size);

// Writes the catalog of the COUNT MESSAGES to SINK (with CONTEXT) in one
// pass, holding only its tables and a buffer, not the whole image.  False
// when memory runs out, the catalog would not fit the format's 32-bit
// offsets, or SINK returned false.
bool write_image(const Message *messages, size_t count, const Options &options, Sink sink,
                 void *context);

// The bytes of the catalog of the COUNT MESSAGES, in a block from
// tolk::mem (release it with tolk::mem::release) of *SIZE_OUT bytes.  NULL
// when memory runs out or the catalog would not fit the format's 32-bit
// offsets.  The messages are not changed.
char *build_image(const Message *messages, size_t count, const Options &options,
                  size_t *size_out);

// ---------------------------------------------------------------------------
// The std::string layer, inline so that the library itself does not carry
// the C++ runtime it needs.

// An entry: for a plural message the id is singular NUL plural and the
// translation the forms separated by NULs (without a final NUL).
struct CatalogEntry {
  std::string id;
  std::string translation;
};
using CatalogOptions = Options;

// Where the parts of a catalog image lie, read back from its header (in
// either byte order), for tests that bend one field of a written file.
struct CatalogShape {
  bool swapped = false;
  uint32_t count = 0;         // N
  uint32_t identifiers = 0;   // offset of the identifier descriptors
  uint32_t translations = 0;  // offset of the translation descriptors
  uint32_t hash_size = 0;     // S
  uint32_t hash = 0;          // offset of the hash table
  // Offsets of the descriptor of entry I and of slot J.
  uint32_t identifier(uint32_t i) const { return identifiers + 8 * i; }
  uint32_t translation(uint32_t i) const { return translations + 8 * i; }
  uint32_t slot(uint32_t j) const { return hash + 4 * j; }
};

// The header entry: id "" and the usual header lines.  An empty CHARSET or
// PLURAL leaves that line out.
inline CatalogEntry header_entry(const std::string &charset,
                                const std::string &plural_forms = "") {
  std::string h = "Project-Id-Version: test\nMIME-Version: 1.0\n";
  if (!charset.empty()) h += "Content-Type: text/plain; charset=" + charset + "\n";
  h += "Content-Transfer-Encoding: 8bit\n";
  if (!plural_forms.empty()) h += "Plural-Forms: " + plural_forms + "\n";
  return {std::string(), h};
}

// A plural entry: id singular NUL plural, translation the forms.
inline CatalogEntry plural_entry(const std::string &singular, const std::string &plural,
                                 const std::vector<std::string> &forms) {
  CatalogEntry e;
  e.id = singular;
  e.id.push_back('\0');
  e.id += plural;
  for (size_t i = 0; i < forms.size(); ++i) {
    if (i) e.translation.push_back('\0');
    e.translation += forms[i];
  }
  return e;
}

// The table hash of TEXT (up to its first NUL): the library's own function,
// bytes taken as signed values with SIGNED_BYTES, else as unsigned.
inline uint32_t table_hash(const std::string &text, bool signed_bytes) {
  return signed_bytes ? catalog_hash(text.c_str()) : catalog_hash_unsigned(text.c_str());
}

// The bytes of a catalog file; aborts when memory runs out (the compiler
// uses build_image).
inline std::string build_catalog(const std::vector<CatalogEntry> &entries,
                                 const Options &options = {}) {
  std::vector<Message> messages;
  messages.reserve(entries.size());
  for (const CatalogEntry &e : entries)
    messages.push_back({e.id.data(), e.id.size(), e.translation.data(), e.translation.size()});
  size_t size = 0;
  char *image = build_image(messages.data(), messages.size(), options, &size);
  if (image == nullptr) std::abort();
  std::string bytes(image, size);
  tolk::mem::release(image);
  return bytes;
}

// The 32-bit word at AT of a catalog image, and its replacement, in the
// image's byte order (SWAPPED: the opposite of the host's).  Reading past
// the end gives 0; writing past it extends the image.
inline uint32_t get_word(const std::string &bytes, size_t at, bool swapped = false) {
  if (at + 4 > bytes.size()) return 0;
  return load_word(bytes.data() + at, swapped);
}

inline void set_word(std::string &bytes, size_t at, uint32_t value, bool swapped = false) {
  if (bytes.size() < at + 4) bytes.resize(at + 4, '\0');
  if (swapped) value = __builtin_bswap32(value);
  std::memcpy(&bytes[at], &value, 4);
}

inline CatalogShape catalog_shape(const std::string &bytes) {
  CatalogShape s;
  s.swapped = get_word(bytes, 0) == kCatalogMagicSwapped;
  s.count = get_word(bytes, 8, s.swapped);
  s.identifiers = get_word(bytes, 12, s.swapped);
  s.translations = get_word(bytes, 16, s.swapped);
  s.hash_size = get_word(bytes, 20, s.swapped);
  s.hash = get_word(bytes, 24, s.swapped);
  return s;
}

}  // namespace tolk::writer

#endif  // TOLK_CATALOG_WRITER_H
