// Catalogs for tests, benchmarks and fuzzers: a std::string layer over the
// catalog writer (authoring/writer.h), with the helpers that read back and
// bend the fields of a written image.
#ifndef TOLK_TESTS_CATALOG_BUILDER_H
#define TOLK_TESTS_CATALOG_BUILDER_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "authoring/writer.h"
#include "catalog/catalog.h"
#include "catalog/image.h"
#include "common/alloc.h"
#include "common/bytes.h"

namespace tolk_test {

using tolk::writer::Message;
using tolk::writer::Options;
using tolk::writer::build_image;
using tolk::catalog_hash;
using tolk::catalog_hash_unsigned;
using tolk::kCatalogMagicSwapped;
using tolk::load_word;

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
  uint32_t identifier(uint32_t i) const {
    return static_cast<uint32_t>(tolk::format::descriptor_at(identifiers, i));
  }
  uint32_t translation(uint32_t i) const {
    return static_cast<uint32_t>(tolk::format::descriptor_at(translations, i));
  }
  uint32_t slot(uint32_t j) const { return static_cast<uint32_t>(tolk::format::slot_at(hash, j)); }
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
  s.count = get_word(bytes, tolk::format::kCountAt, s.swapped);
  s.identifiers = get_word(bytes, tolk::format::kIdentifiersAt, s.swapped);
  s.translations = get_word(bytes, tolk::format::kTranslationsAt, s.swapped);
  s.hash_size = get_word(bytes, tolk::format::kHashSizeAt, s.swapped);
  s.hash = get_word(bytes, tolk::format::kHashAt, s.swapped);
  return s;
}

}  // namespace tolk_test

#endif  // TOLK_TESTS_CATALOG_BUILDER_H
