// Message search in a loaded catalog: the hash table when it has one (at
// least 3 slots), bisection of the sorted identifiers otherwise.
//
// Every word read from the image goes through load_word (unaligned, maybe
// byte-reversed).  The tables themselves were checked by the loader; each
// string and slot value is checked here when it is used, and a bad one
// reads as absent.
#include <cstring>

#include "catalog/catalog.h"
#include "catalog/image.h"
#include "common/bytes.h"

namespace tolk {
namespace {

// One pass over TEXT: its hash with bytes taken as signed (or, with
// UNSIGNED_BYTES, unsigned) values, and its length.  With BOUNDED it stops
// after LIMIT bytes too (for the writer, whose strings need no NUL); the
// search's instances do not test it.
template <bool UnsignedBytes, bool Bounded = false>
uint32_t hash_text(const char *text, size_t *length, size_t limit = 0) {
  uint32_t h = 0;
  const char *p = text;
  for (; (!Bounded || static_cast<size_t>(p - text) < limit) && *p != '\0'; ++p) {
    const unsigned char byte = static_cast<unsigned char>(*p);
    const uint32_t value =
        UnsignedBytes ? byte
                      : static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(byte)));
    h = (h << 4) + value;
    // Folding a zero G changes nothing: no branch.
    const uint32_t g = h & 0xF0000000u;
    h ^= (g >> 24) ^ g;
  }
  if (length) *length = static_cast<size_t>(p - text);
  return h;
}

// Whether the LENGTH bytes of TEXT hold one of 0x80 or above.
bool has_high_byte(const char *text, size_t length) {
  unsigned char seen = 0;
  for (size_t i = 0; i < length; ++i) seen |= static_cast<unsigned char>(text[i]);
  return (seen & 0x80) != 0;
}

const char *identifier(const domain_catalog *catalog, uint32_t index) {
  uint32_t length;
  return descriptor_string(catalog->image, catalog->image_size, catalog->byte_swapped != 0,
                           catalog->identifiers, index, &length);
}

// Bisection over the identifiers, which the format keeps in strcmp order.
// A bad entry met on the way ends the search: there is no telling which
// half the message would be in.  Identifiers out of order make it miss
// messages, never loop: the range shrinks at every step.
int64_t bisect(const domain_catalog *catalog, const char *message) {
  uint32_t lo = 0;
  uint32_t hi = catalog->string_count;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    const char *id = identifier(catalog, mid);
    if (id == nullptr) return -1;
    const int cmp = std::strcmp(message, id);
    if (cmp < 0)
      hi = mid;
    else if (cmp > 0)
      lo = mid + 1;
    else
      return mid;
  }
  return -1;
}

}  // namespace

uint32_t catalog_hash(const char *text) { return hash_text<false>(text, nullptr); }

uint32_t catalog_hash_unsigned(const char *text) {
  return hash_text<true>(text, nullptr);
}

uint32_t catalog_hash_bounded(const char *text, size_t length, bool unsigned_bytes) {
  return unsigned_bytes ? hash_text<true, true>(text, nullptr, length)
                        : hash_text<false, true>(text, nullptr, length);
}

int64_t catalog_probe(const domain_catalog *catalog, const char *message, size_t length,
                      uint32_t hash) {
  const uint32_t slots = catalog->hash_slot_count;
  const uint32_t count = catalog->string_count;
  const bool swapped = catalog->byte_swapped != 0;
  uint32_t j = hash_first_slot(hash, slots);
  const uint32_t step = hash_probe_step(hash, slots);
  // A well-formed table has an empty slot that ends every miss; the bound
  // ends the walk in one that has none (or whose step cycles early).
  for (uint32_t probes = 0; probes < slots; ++probes) {
    const uint32_t k = load_word(catalog->hash_slots + 4 * static_cast<size_t>(j), swapped);
    if (k == 0) return -1;
    // A slot value above the count designates no message: skip it.
    if (k <= count) {
      const char *entry = catalog->identifiers + 8 * static_cast<size_t>(k - 1);
      if (load_word(entry, swapped) >= length) {
        const char *id = identifier(catalog, k - 1);
        if (id != nullptr && std::strcmp(message, id) == 0) return k - 1;
      }
    }
    j = hash_next_slot(j, step, slots);
  }
  return -1;
}

int64_t catalog_find_index(const domain_catalog *catalog, const char *message) {
  if (catalog->hash_slot_count <= 2) return bisect(catalog, message);
  size_t length;
  const uint32_t hash = hash_text<false>(message, &length);
  const int64_t found = catalog_probe(catalog, message, length, hash);
  if (found >= 0 || !has_high_byte(message, length)) return found;
  // The documented hash takes bytes as signed values, but most tables in use
  // were built with them unsigned; for a message with such a byte the two
  // differ, so the message may sit where the unsigned hash puts it.
  return catalog_probe(catalog, message, length, catalog_hash_unsigned(message));
}

const char *catalog_translation(const domain_catalog *catalog, uint32_t index,
                                size_t *length_out) {
  if (index >= catalog->string_count) return nullptr;
  uint32_t length;
  const char *text = descriptor_string(catalog->image, catalog->image_size,
                                       catalog->byte_swapped != 0, catalog->translations,
                                       index, &length);
  if (text == nullptr) return nullptr;
  *length_out = static_cast<size_t>(length) + 1;
  return text;
}

char *find_message(catalog_file *node, domain_binding *binding, const char *message,
                   size_t *length_out) {
  if (node->settled == 0) load_catalog(node, binding);
  const domain_catalog *catalog = node->catalog;
  if (catalog == nullptr) return nullptr;
  const int64_t index = catalog_find_index(catalog, message);
  if (index < 0) return nullptr;
  size_t length;
  const char *text = catalog_translation(catalog, static_cast<uint32_t>(index), &length);
  if (text == nullptr) return nullptr;
  return const_cast<char *>(convert_translation(node, binding, static_cast<uint32_t>(index),
                                                text, length, length_out));
}

}  // namespace tolk
