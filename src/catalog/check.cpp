// The checks of a catalog image: the few the loader makes before it accepts
// a file, and the deep ones `tolk inspect` adds (every string, every slot,
// the identifier order, and whether each message is reachable through the
// hash table).  The library itself checks strings and slots only when it
// uses them.
#include <cstring>

#include "catalog/catalog.h"
#include "catalog/image.h"
#include "common/bytes.h"

namespace tolk {

// The header is read first into a CatalogLayout, and that step alone decides whether the image is
// accepted. A deep check then goes on if both descriptor tables lie inside the image: it builds a
// temporary catalog record over the same bytes and runs the string, order and hash table passes on
// it. Those passes report only non-fatal problems, so they never change the result. Findings go to
// the caller's sink as they are met, each with a file offset.
const char kProblemTooShort[] = "too short";
const char kProblemBadMagic[] = "bad magic";
const char kProblemRevision[] = "unsupported revision";

namespace {

// Without a sink every report is dropped, so callers need no test of their own. Narrowing the
// offset loses nothing: reports made before the size limit is checked use 0, and later ones name
// places inside an image of at most UINT32_MAX bytes.
struct Reporter {
  ProblemSink sink;
  void *context;
  void operator()(uint64_t offset, const char *what, bool fatal) const {
    if (sink != nullptr) sink(context, CatalogProblem{static_cast<uint32_t>(offset), what, fatal});
  }
};

// Whether COUNT items of WIDTH bytes at OFFSET lie inside SIZE bytes.  An
// empty table is valid wherever it points: nothing of it is ever read.
bool table_inside(uint32_t offset, uint32_t count, uint32_t width, size_t size) {
  // The product needs 64 bits: 0x20000000 descriptors of 8 bytes make 2^32, which would wrap to 0
  // in 32 bits and pass as an empty table.
  return count == 0 ||
         span_inside(offset, static_cast<uint64_t>(count) * width, static_cast<uint64_t>(size));
}

// A record over IMAGE as the loader would make it, for the deep checks,
// which reuse the search itself.
domain_catalog view_of(const char *image, size_t size, const CatalogLayout &l) {
  // Fields not set below stay zero. The record borrows IMAGE and must not outlive it.
  domain_catalog c{};
  c.image = image;
  c.image_size = static_cast<uint32_t>(size);
  c.byte_swapped = l.swapped ? 1 : 0;
  c.string_count = l.string_count;
  c.identifiers = image_at(image, size, l.identifiers_offset);
  c.translations = image_at(image, size, l.translations_offset);
  // A count of 0 makes check_hash_table return at once, so a table outside the image is never read
  // through the clamped pointer below.
  c.hash_slot_count = l.hash_inside ? l.hash_slot_count : 0;
  c.hash_slots = image_at(image, size, l.hash_offset);
  return c;
}

void check_strings(const domain_catalog &c, uint32_t table_offset, bool translations,
                   const Reporter &report) {
  const char *table = translations ? c.translations : c.identifiers;
  for (uint32_t i = 0; i < c.string_count; ++i) {
    const uint64_t at = format::descriptor_at(table_offset, i);
    const char *entry = table + format::kDescriptorSize * static_cast<size_t>(i);
    const uint32_t length = load_word(entry + format::kDescriptorLengthAt, c.byte_swapped != 0);
    const uint32_t offset = load_word(entry + format::kDescriptorOffsetAt, c.byte_swapped != 0);
    // The extra byte is the NUL. With 100 bytes and offset 90, length 9 just fits and length 10
    // does not. Widening first keeps a length of 0xFFFFFFFF from wrapping to 0.
    if (!span_inside(offset, static_cast<uint64_t>(length) + 1, c.image_size))
      report(at,
             translations ? "translation string outside the file"
                          : "identifier string outside the file",
             false);
    else if (c.image[static_cast<size_t>(offset) + length] != '\0')
      report(at,
             translations ? "translation string without its NUL"
                          : "identifier string without its NUL",
             false);
  }
}

// Compares each readable identifier with the readable one before it; an unreadable entry is
// skipped and leaves the previous one in place.
void check_order(const domain_catalog &c, uint32_t table_offset, const Reporter &report) {
  const char *previous = nullptr;
  for (uint32_t i = 0; i < c.string_count; ++i) {
    uint32_t length;
    const char *id = descriptor_string(c.image, c.image_size, c.byte_swapped != 0,
                                       c.identifiers, i, &length);
    if (id == nullptr) continue;  // reported with the strings
    if (previous != nullptr) {
      // The comparison stops at the first NUL, so two entries with the same singular count as
      // duplicates even if their plurals differ.
      const int cmp = std::strcmp(previous, id);
      if (cmp > 0)
        report(format::descriptor_at(table_offset, i),
               "identifier out of order (searches without the hash table miss messages)",
               false);
      else if (cmp == 0)
        report(format::descriptor_at(table_offset, i), "identifier duplicated", false);
    }
    // Moves on even after an entry out of order, so a, c, b, d gives one report, at b.
    previous = id;
  }
}

void check_hash_table(const domain_catalog &c, uint32_t hash_offset, uint32_t table_offset,
                      const Reporter &report) {
  // The probe step is taken modulo the slot count minus 2, so 2 slots would divide by zero and 1
  // would wrap; catalog_probe needs at least 3.
  if (c.hash_slot_count <= 2) return;
  bool empty_seen = false;
  for (uint32_t j = 0; j < c.hash_slot_count; ++j) {
    const uint32_t k =
        load_word(c.hash_slots + format::kSlotSize * static_cast<size_t>(j), c.byte_swapped != 0);
    // A slot holds 1 + the index, so with 5 strings the values 1 to 5 are valid and 6 is reported.
    if (k == 0)
      empty_seen = true;
    else if (k > c.string_count)
      report(format::slot_at(hash_offset, j), "hash slot above the message count",
             false);
  }
  if (!empty_seen) report(hash_offset, "hash table without an empty slot", false);

  for (uint32_t i = 0; i < c.string_count; ++i) {
    uint32_t length;
    const char *id = descriptor_string(c.image, c.image_size, c.byte_swapped != 0,
                                       c.identifiers, i, &length);
    if (id == nullptr) continue;
    // The search compares only up to the first NUL (the singular).
    const size_t key_length = std::strlen(id);
    const int64_t found = catalog_probe(&c, id, key_length, catalog_hash(id));
    if (found >= 0) continue;  // itself, or an earlier duplicate
    const uint64_t at = format::descriptor_at(table_offset, i);
    // The two hashes can differ only for a message with a byte of 0x80 or above; a plain ASCII one
    // misses again here and is reported as unreachable.
    if (catalog_probe(&c, id, key_length, catalog_hash_unsigned(id)) >= 0)
      report(at, "message reachable only through the unsigned-byte hash (found by the retry)",
             false);
    else
      report(at, "message not reachable through the hash table", false);
  }
}

}  // namespace

// A short header, a wrong magic or an oversized file ends the reading at once and leaves LAYOUT at
// its defaults. Past that point checking continues after a problem, so one call can report
// several.
bool catalog_read_layout(const char *image, size_t size, CatalogLayout *layout,
                         ProblemSink sink, void *context) {
  const Reporter report{sink, context};
  *layout = CatalogLayout{};
  // Must come before any load: the magic and the fields below are read without further bounds
  // checks.
  if (size < kCatalogHeaderSize) {
    report(0, kProblemTooShort, true);
    return false;
  }
  const uint32_t magic = load_u32(image);
  if (magic != kCatalogMagic && magic != kCatalogMagicSwapped) {
    report(0, kProblemBadMagic, true);
    return false;
  }
  // Later code keeps the image size in 32 bits, as view_of does.
  if (size > UINT32_MAX) {
    report(0, "too large", true);
    return false;
  }
  CatalogLayout &l = *layout;
  l.magic_ok = true;
  l.swapped = magic == kCatalogMagicSwapped;
  l.revision = load_word(image + format::kRevisionAt, l.swapped);
  l.string_count = load_word(image + format::kCountAt, l.swapped);
  l.identifiers_offset = load_word(image + format::kIdentifiersAt, l.swapped);
  l.translations_offset = load_word(image + format::kTranslationsAt, l.swapped);
  l.hash_slot_count = load_word(image + format::kHashSizeAt, l.swapped);
  l.hash_offset = load_word(image + format::kHashAt, l.swapped);

  l.tables_inside = true;
  // Does not return here, so that the table checks still run and a deep check can go on; the final
  // result rejects the image.
  if (l.revision != 0) report(format::kRevisionAt, kProblemRevision, true);
  if (!table_inside(l.identifiers_offset, l.string_count, format::kDescriptorSize, size)) {
    report(format::kIdentifiersAt, "identifier table outside the file", true);
    l.tables_inside = false;
  }
  if (!table_inside(l.translations_offset, l.string_count, format::kDescriptorSize, size)) {
    report(format::kTranslationsAt, "translation table outside the file", true);
    l.tables_inside = false;
  }
  l.hash_inside = table_inside(l.hash_offset, l.hash_slot_count, format::kSlotSize, size);
  if (!l.hash_inside)
    report(format::kHashAt, "hash table outside the file (not used: searches bisect)", false);
  // The hash table is left out of the verdict, since searches can bisect the identifiers without
  // it.
  return l.revision == 0 && l.tables_inside;
}

bool catalog_check_image(const char *image, size_t size, bool deep, ProblemSink sink,
                         void *context) {
  CatalogLayout layout;
  const bool ok = catalog_read_layout(image, size, &layout, sink, context);
  // Another revision is rejected, but its tables can still be looked at.
  if (!deep || !layout.tables_inside) return ok;
  const Reporter report{sink, context};
  const domain_catalog c = view_of(image, size, layout);
  // The strings come first because the order and hash passes skip unreadable identifiers silently,
  // relying on this pass to have reported them.
  check_strings(c, layout.identifiers_offset, false, report);
  check_strings(c, layout.translations_offset, true, report);
  check_order(c, layout.identifiers_offset, report);
  check_hash_table(c, layout.hash_offset, layout.identifiers_offset, report);
  return ok;
}

}  // namespace tolk
