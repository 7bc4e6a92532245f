// Bounds-checked access to a catalog image, shared by the loader, the
// search and the image check.
//
// The loader accepts an image only when its header and both descriptor
// tables lie inside it, and uses its hash table only when that lies inside
// too.  Everything the tables point at (strings, slot values) is checked
// when it is used, so a bad entry reads as absent and nothing outside the
// image is ever touched.
#ifndef TOLK_CATALOG_IMAGE_H
#define TOLK_CATALOG_IMAGE_H

#include <cstddef>
#include <cstdint>

#include "catalog/catalog.h"
#include "common/bytes.h"
#include "tolk.h"

namespace tolk {

// Whether LENGTH bytes at OFFSET lie inside SIZE bytes.  Arguments are
// 64-bit so that 32-bit offsets and counts cannot wrap.
constexpr bool span_inside(uint64_t offset, uint64_t length, uint64_t size) {
  return offset <= size && length <= size - offset;
}

// The header fields of an image, as the loader reads them.
struct CatalogLayout {
  bool swapped = false;
  uint32_t revision = 0;
  uint32_t string_count = 0;
  uint32_t identifiers_offset = 0;
  uint32_t translations_offset = 0;
  uint32_t hash_slot_count = 0;
  uint32_t hash_offset = 0;
  // False when the header is too short or the magic is wrong: nothing else
  // above is meaningful then.
  bool magic_ok = false;
  // Whether both descriptor tables lie inside the image (empty ones always
  // do).
  bool tables_inside = false;
  // Whether the hash table lies inside the image (an empty one always does).
  bool hash_inside = false;
};

// IMAGE plus OFFSET, kept at most at the end of the image: an empty table
// may name any offset, and no pointer is formed outside the block.
inline const char *image_at(const char *image, size_t size, uint32_t offset) {
  return image + (offset < size ? offset : size);
}

// Reads the header of IMAGE and checks what the loader relies on: the
// size, the magic, the revision and that both descriptor tables lie inside.
// A hash table outside the image is reported as a non-fatal problem.
// Reports each problem to SINK (may be NULL) and returns false when the
// loader must reject the image.  Reads nothing outside SIZE bytes.
bool catalog_read_layout(const char *image, size_t size, CatalogLayout *layout,
                         ProblemSink sink, void *context);

// Descriptions of the fatal problems, so that the loader can tell them
// apart without comparing text.
extern const char kProblemTooShort[];
extern const char kProblemBadMagic[];
extern const char kProblemRevision[];

// The string of entry INDEX of descriptor table TABLE (a table inside
// IMAGE of SIZE bytes; INDEX below its count): its bytes, its length and
// its terminating NUL must lie inside the image.  NULL when they do not.
inline const char *descriptor_string(const char *image, uint64_t size, bool swapped,
                                     const char *table, uint32_t index, uint32_t *length) {
  const char *entry = table + format::kDescriptorSize * static_cast<size_t>(index);
  const uint32_t len = load_word(entry + format::kDescriptorLengthAt, swapped);
  const uint32_t offset = load_word(entry + format::kDescriptorOffsetAt, swapped);
  if (!span_inside(offset, static_cast<uint64_t>(len) + 1, size)) return nullptr;
  const char *text = image + offset;
  if (text[len] != '\0') return nullptr;
  *length = len;
  return text;
}

// Takes over IMAGE (SIZE bytes from mem::alloc, the whole file) for NODE,
// which the caller has settled with no catalog, and does the rest of the
// loading: checks it, attaches a complete catalog to NODE, sets up its
// conversion with BINDING and takes the plural rule from its header.  On
// any failure IMAGE and everything allocated are released and NODE keeps
// no catalog.  Reports the outcome for NODE's file name to the observer.
// Returns whether a catalog was attached.  No file I/O: the fuzzer feeds
// images through here.
bool catalog_from_image(catalog_file *node, domain_binding *binding, char *image,
                        size_t size);

// The hash of TEXT with its bytes taken as unsigned values, which is how
// many catalog compilers build their tables; the search tries it when the
// documented hash misses a message that holds a byte of 0x80 or above.
uint32_t catalog_hash_unsigned(const char *text);

// Either hash of the first LENGTH bytes of TEXT, or of fewer when a NUL
// comes first: the key of a string that need not end in a NUL.
uint32_t catalog_hash_bounded(const char *text, size_t length, bool unsigned_bytes);

// The probe sequence of a hash table of SLOTS slots (at least 3), shared by
// the search and the writer: the first slot for HASH, the step, and the
// slot after J.
constexpr uint32_t hash_first_slot(uint32_t hash, uint32_t slots) { return hash % slots; }
constexpr uint32_t hash_probe_step(uint32_t hash, uint32_t slots) {
  return 1 + hash % (slots - 2);
}
constexpr uint32_t hash_next_slot(uint32_t j, uint32_t step, uint32_t slots) {
  return j < slots - step ? j + step : j - (slots - step);
}

// Index of the entry found by probing CATALOG's hash table (at least 3
// slots) for MESSAGE (LENGTH bytes) with hash value HASH, or -1.  At most
// one probe per slot, so a table without an empty slot ends too.
int64_t catalog_probe(const domain_catalog *catalog, const char *message, size_t length,
                      uint32_t hash);

}  // namespace tolk

#endif  // TOLK_CATALOG_IMAGE_H
