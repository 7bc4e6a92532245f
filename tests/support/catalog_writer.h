// Writes binary catalog files for tests, benchmarks and the demo.
//
// Layout of a written file: the 28-byte header, the identifier descriptors,
// the translation descriptors, the hash table, then the strings (each with
// its NUL).  Every field can be bent for tests of bad input.
#ifndef TOLK_TESTS_CATALOG_WRITER_H
#define TOLK_TESTS_CATALOG_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

namespace tolk_test {

struct CatalogEntry {
  // The identifier; for a plural message the singular, a NUL and the plural.
  std::string id;
  // The translation; for a plural message the forms separated by NULs
  // (without the final NUL, which the writer adds).
  std::string translation;
};

struct CatalogOptions {
  bool swapped = false;          // write in the opposite byte order
  uint32_t magic = 0x950412de;   // written in the file's byte order
  uint32_t revision = 0;
  bool hash = true;              // write a hash table
  uint32_t hash_size = 0;        // 0: a prime of about 4/3 of the entries, at least 3
  bool unsigned_hash = false;    // build the table with bytes taken as unsigned
  bool sort = true;              // sort identifiers by strcmp (as a compiler does)
};

// The hash used in catalog tables.  With UNSIGNED_BYTES, bytes 0x80..0xFF
// are taken as unsigned values, as some catalog compilers do.
uint32_t catalog_table_hash(const std::string &text, bool unsigned_bytes = false);

// The header entry: id "" and the usual header lines.  An empty CHARSET or
// PLURAL leaves that line out.
CatalogEntry header_entry(const std::string &charset,
                          const std::string &plural_forms = "");

// A plural entry: id singular NUL plural, translation the forms.
CatalogEntry plural_entry(const std::string &singular, const std::string &plural,
                          const std::vector<std::string> &forms);

// The bytes of a catalog file.
std::string build_catalog(std::vector<CatalogEntry> entries,
                          const CatalogOptions &options = {});

// Where the parts of a catalog image lie, read back from its header (in
// either byte order), for tests that bend one field of a written file.
struct CatalogShape {
  bool swapped = false;
  uint32_t count = 0;         // N
  uint32_t identifiers = 0;   // offset of the identifier descriptors
  uint32_t translations = 0;  // offset of the translation descriptors
  uint32_t hash_size = 0;     // S
  uint32_t hash = 0;          // offset of the hash table
  // Offsets of the descriptor of entry I and its two words.
  uint32_t identifier(uint32_t i) const { return identifiers + 8 * i; }
  uint32_t translation(uint32_t i) const { return translations + 8 * i; }
  uint32_t slot(uint32_t j) const { return hash + 4 * j; }
};
CatalogShape catalog_shape(const std::string &bytes);

// The 32-bit word at AT of a catalog image, and its replacement, in the
// image's byte order (SWAPPED: the opposite of the host's).
uint32_t get_word(const std::string &bytes, size_t at, bool swapped = false);
void set_word(std::string &bytes, size_t at, uint32_t value, bool swapped = false);

// Writes BYTES to PATH, creating its directories.  False on failure.
bool write_catalog_bytes(const std::string &path, const std::string &bytes);

// Writes a catalog file, creating its directories.  False on failure.
bool write_catalog(const std::string &path, const std::vector<CatalogEntry> &entries,
                   const CatalogOptions &options = {});

}  // namespace tolk_test

#endif  // TOLK_TESTS_CATALOG_WRITER_H
