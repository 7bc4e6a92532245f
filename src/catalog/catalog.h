// Catalog image access shared by the loader, the search and the conversion.
#ifndef TOLK_CATALOG_CATALOG_H
#define TOLK_CATALOG_CATALOG_H

#include <cstddef>
#include <cstdint>

#include "tolk.h"

namespace tolk {

constexpr uint32_t kCatalogMagic = 0x950412de;
constexpr uint32_t kCatalogMagicSwapped = 0xde120495;
constexpr size_t kCatalogHeaderSize = 28;

// One problem found in a catalog image, for the loader, the observer seam
// and `tolk inspect`.  A fatal problem makes the loader reject the file.
struct CatalogProblem {
  uint32_t offset;   // where in the image (0 when not tied to a place)
  const char *what;  // a short, constant description
  bool fatal;
};
using ProblemSink = void (*)(void *context, const CatalogProblem &problem);

// Checks an image the way the loader does (header, magic, revision, both
// descriptor tables and the hash table inside the image), and, when
// DEEP, also every string and hash slot, which the library otherwise checks
// only when it uses them.  Reports each problem to SINK (may be NULL) and
// returns false when the loader would reject the image.
bool catalog_check_image(const char *image, size_t size, bool deep,
                         ProblemSink sink, void *context);

// The catalog hash: bytes taken as signed values (the documented hash).
uint32_t catalog_hash(const char *text);

// Index of MESSAGE in CATALOG, or -1.  Never reads outside the image.
int64_t catalog_find_index(const domain_catalog *catalog, const char *message);

// The translation of entry INDEX as stored (NUL inside the image checked),
// with its length including the final NUL; NULL when the entry is bad.
const char *catalog_translation(const domain_catalog *catalog, uint32_t index,
                                size_t *length_out);

// The conversion step of a search that found entry INDEX of NODE's catalog,
// whose stored translation is TEXT (LENGTH bytes with its final NUL): sets
// the conversion up again when the binding's codeset changed, then returns
// the converted text from the conversion pool (converting and caching it in
// `converted` on first use) and sets *LENGTH_OUT; or returns TEXT and LENGTH
// unchanged when the catalog does not convert or the conversion fails.
const char *convert_translation(catalog_file *node, domain_binding *binding,
                                uint32_t index, const char *text,
                                size_t length, size_t *length_out);

// The marker stored in `converted` when its table could not be allocated.
inline char **converted_table_failed() {
  return reinterpret_cast<char **>(~static_cast<uintptr_t>(0));
}
// The converter value that means "no conversion".
inline void *no_converter() {
  return reinterpret_cast<void *>(~static_cast<uintptr_t>(0));
}

}  // namespace tolk

#endif  // TOLK_CATALOG_CATALOG_H
