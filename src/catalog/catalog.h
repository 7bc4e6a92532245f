// Catalogs: loading a candidate file, searching a loaded catalog, its
// header entry and the output conversion of what a search found.
#ifndef TOLK_CATALOG_CATALOG_H
#define TOLK_CATALOG_CATALOG_H

#include <cstddef>
#include <cstdint>

#include "catalog/format.h"
#include "platform/platform.h"
#include "tolk.h"  // the catalog_file, domain_catalog and domain_binding records

namespace tolk {

// Loads NODE's file once: afterwards node->settled is 1 and node->catalog
// holds the catalog or NULL.  BINDING (may be NULL) gives the output
// codeset.
void load_catalog(catalog_file *node, domain_binding *binding);

// The translation of MESSAGE in NODE's catalog (loaded on first use),
// converted to the output charset when the catalog converts, or NULL.  On
// success *LENGTH_OUT receives its size including the final NUL (for
// plural forms: all forms and their NULs); otherwise it is not written.
// The text is never written through: it lies in the image or the
// conversion pool (the C interface merely lacks the const).
char *find_message(catalog_file *node, domain_binding *binding, const char *message,
                   size_t *length_out);

// The same, for the translation calls: the search of a message asked for
// again at the same address, with the same text, in the same catalog, is
// answered from a small table of recent results (a text that changed in
// place is searched afresh).  Callers outside the library may release a
// catalog of their own making, so their searches go the plain way.
char *find_message_remembered(catalog_file *node, domain_binding *binding, const char *message,
                              size_t *length_out);
// Empties the table of recent results, and turns it on or off (for the
// lookup's test hook, TEST_reset_caches()).
void reset_recent_messages(bool enabled);

// The fields of a catalog's header entry (the translation of "") that the
// library reads.  Views into the image, not NUL-terminated where a length
// is given.
struct HeaderEntry {
  // The header entry as stored, or NULL when the catalog has none.
  const char *text = nullptr;
  // The value of "charset=", up to the first space, tab or newline; NULL
  // when the header names none.
  const char *charset = nullptr;
  size_t charset_length = 0;
  // The text after "plural=" and the number after "nplurals=" (leading
  // white space skipped); plural_rule is NULL unless the header holds both
  // keys and a number, and then the default rule applies.
  const char *plural_rule = nullptr;
  uint32_t plural_count = 0;
};

// Decodes the header entry of CATALOG with the catalog's own index
// functions: no load, no conversion, nothing allocated.
HeaderEntry read_header_entry(const domain_catalog *catalog);

// The same fields of a header entry's TEXT (NUL-terminated; read up to its
// NUL, as the library sees a translation), so that the compiler reads a
// header exactly as the library will.
HeaderEntry read_header_text(const char *text);

// Sets up CATALOG's output conversion from HEADER's charset to the output
// charset of BINDING (its codeset, else OUTPUT_CHARSET, else the locale's
// charset) and records which codeset change of BINDING it serves.
void set_up_conversion(domain_catalog *catalog, const domain_binding *binding,
                       const HeaderEntry &header);

// Tears down CATALOG's output conversion; translations returned earlier
// stay valid.  A second teardown does nothing.
void tear_down_conversion(domain_catalog *catalog);

constexpr uint32_t kCatalogMagic = format::kMagic;
constexpr uint32_t kCatalogMagicSwapped = format::kMagicSwapped;
constexpr size_t kCatalogHeaderSize = format::kHeaderSize;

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

// Whether CATALOG's conversion was set up for another codeset than the one
// BINDING (may be NULL) asks for now.
inline bool conversion_is_stale(const domain_catalog *catalog, const domain_binding *binding) {
  return binding ? binding->codeset_changes != catalog->codeset_changes_seen
                 : catalog->codeset_changes_seen != 0;
}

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
inline void *no_converter() { return platform::no_converter(); }

}  // namespace tolk

#endif  // TOLK_CATALOG_CATALOG_H
