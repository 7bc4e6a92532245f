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
#include "common/published.h"

namespace tolk {
namespace {

// BYTE as the hash takes it: a signed (or, with UnsignedBytes, unsigned)
// value.
template <bool UnsignedBytes>
inline uint32_t byte_value(char byte) {
  return UnsignedBytes
             ? static_cast<unsigned char>(byte)
             : static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(byte)));
}

// The hash, one byte at a time, is h = (h << 4) + byte, then the top four
// bits g folded in: h ^= (g >> 24) ^ g.  Two rewrites shorten the chain
// from one byte to the next, which is most of the cost of a hit.  Clearing
// g is left out: the next shift drops those bits before they can reach
// anything, so only the final value is cleared.  And the loops keep P, the
// value before its fold: the fold of P shifted left once more is
// (P >> 20) & 0xF00, computed beside the shift of P itself, so a step is
// shift, xor, add.
template <bool UnsignedBytes>
inline uint32_t hash_step(uint32_t p, char byte) {
  return ((p << 4) ^ ((p >> 20) & 0xF00u)) + byte_value<UnsignedBytes>(byte);
}

inline uint32_t hash_result(uint32_t p) { return (p ^ ((p >> 24) & 0xF0u)) & 0x0FFFFFFFu; }

// The hash of the LENGTH bytes of TEXT, four bytes a turn.
template <bool UnsignedBytes>
uint32_t hash_bytes(const char *text, size_t length) {
  uint32_t p = 0;
  size_t i = 0;
  for (; i + 4 <= length; i += 4) {
    p = hash_step<UnsignedBytes>(p, text[i]);
    p = hash_step<UnsignedBytes>(p, text[i + 1]);
    p = hash_step<UnsignedBytes>(p, text[i + 2]);
    p = hash_step<UnsignedBytes>(p, text[i + 3]);
  }
  for (; i < length; ++i) p = hash_step<UnsignedBytes>(p, text[i]);
  return hash_result(p);
}

// The hash of TEXT and its length, in one pass four bytes a turn: the
// tests for the NUL lie beside the chain of the hash, where a strlen
// before it would delay its start.
template <bool UnsignedBytes>
uint32_t hash_text(const char *text, size_t *length) {
  uint32_t p = 0;
  const char *t = text;
  for (;; t += 4) {
    if (t[0] == '\0') break;
    p = hash_step<UnsignedBytes>(p, t[0]);
    if (t[1] == '\0') {
      t += 1;
      break;
    }
    p = hash_step<UnsignedBytes>(p, t[1]);
    if (t[2] == '\0') {
      t += 2;
      break;
    }
    p = hash_step<UnsignedBytes>(p, t[2]);
    if (t[3] == '\0') {
      t += 3;
      break;
    }
    p = hash_step<UnsignedBytes>(p, t[3]);
  }
  if (length) *length = static_cast<size_t>(t - text);
  return hash_result(p);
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
  // The writer's strings end at LENGTH or at a NUL before it.
  const void *nul = std::memchr(text, '\0', length);
  const size_t n =
      nul != nullptr ? static_cast<size_t>(static_cast<const char *>(nul) - text) : length;
  return unsigned_bytes ? hash_bytes<true>(text, n) : hash_bytes<false>(text, n);
}

namespace {

template <bool Swapped>
inline uint32_t word(const char *p) {
  return load_word(p, Swapped);
}

// The probe for one byte order, fixed at compile time: the loop of every
// hit.  Each slot value and identifier is checked as descriptor_string()
// checks it.
template <bool Swapped>
__attribute__((always_inline)) inline int64_t probe(const domain_catalog *catalog, const char *message, size_t length, uint32_t hash) {
  const char *const image = catalog->image;
  const uint64_t size = catalog->image_size;
  const char *const table = catalog->hash_slots;
  const char *const identifiers = catalog->identifiers;
  const uint32_t slots = catalog->hash_slot_count;
  const uint32_t count = catalog->string_count;
  uint32_t j = hash_first_slot(hash, slots);
  const uint32_t step = hash_probe_step(hash, slots);
  // A well-formed table has an empty slot that ends every miss; the bound
  // ends the walk in one that has none (or whose step cycles early).
  for (uint32_t probes = slots; probes != 0; --probes) {
    const uint32_t k = word<Swapped>(table + format::kSlotSize * static_cast<size_t>(j));
    if (k == 0) return -1;
    // A slot value above the count designates no message: skip it.
    if (k <= count) {
      const char *entry = identifiers + format::kDescriptorSize * static_cast<size_t>(k - 1);
      const uint32_t id_length = word<Swapped>(entry + format::kDescriptorLengthAt);
      if (id_length >= length) {
        const uint32_t offset = word<Swapped>(entry + format::kDescriptorOffsetAt);
        if (span_inside(offset, static_cast<uint64_t>(id_length) + 1, size)) {
          const char *id = image + offset;
          if (id[id_length] == '\0' && std::strcmp(message, id) == 0) return k - 1;
        }
      }
    }
    j = hash_next_slot(j, step, slots);
  }
  return -1;
}

inline int64_t probe_either(const domain_catalog *catalog, const char *message, size_t length,
                            uint32_t hash) {
  return catalog->byte_swapped != 0 ? probe<true>(catalog, message, length, hash)
                                    : probe<false>(catalog, message, length, hash);
}

inline int64_t find_index(const domain_catalog *catalog, const char *message) {
  if (catalog->hash_slot_count <= 2) return bisect(catalog, message);
  size_t length;
  const uint32_t hash = hash_text<false>(message, &length);
  const int64_t found = probe_either(catalog, message, length, hash);
  if (__builtin_expect(found >= 0, 1) || !has_high_byte(message, length)) return found;
  // The documented hash takes bytes as signed values, but most tables in use
  // were built with them unsigned; for a message with such a byte the two
  // differ, so the message may sit where the unsigned hash puts it.
  return probe_either(catalog, message, length, hash_bytes<true>(message, length));
}

inline const char *translation_at(const domain_catalog *catalog, uint32_t index,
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

// The messages found lately, by address.  Programs ask for the same
// messages again and again, nearly always from the same literals, and the
// hash of a message is most of the cost of a hit.  A slot remembers where
// a search of CATALOG for the text at MESSAGE ended; it answers again only
// when the text there still equals the identifier found, which the search
// would find again (its result depends on the text alone, and a loaded
// catalog never changes and is never released).  So a message rewritten in
// place, or another one at a reused address, is searched afresh.
//
// In the thread-safe build calls on both sides of the lock read and fill
// the slots at once.  A fill makes the slot's sequence number odd, writes
// the fields and makes it even again; a reader takes the fields only when
// it read the same even number before and after them, so it never puts
// together halves of two fills.  A fill that finds the slot being written
// leaves it to the other one.
struct RecentSlot {
#if TOLK_THREAD_SAFE
  Published<uint32_t> sequence;
#endif
  Published<uint32_t> index;
  Published<const char *> message;
  Published<const domain_catalog *> catalog;
  Published<const char *> identifier;  // in the catalog's image, NUL-terminated
};
static_assert(sizeof(RecentSlot) == 32);

constexpr unsigned kRecentBits = 12;
RecentSlot recent_messages[size_t{1} << kRecentBits];
bool recent_disabled = false;  // by a test

// Multiplying by the golden ratio spreads addresses that lie at regular
// steps, as literals and the strings of one table do, over the slots.
inline RecentSlot &recent_slot(const char *message, const domain_catalog *catalog) {
  const uint64_t key = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(message)) +
                       static_cast<uint64_t>(reinterpret_cast<uintptr_t>(catalog));
  return recent_messages[(key * 0x9E3779B97F4A7C15ull) >> (64 - kRecentBits)];
}

// Whether SLOT holds MESSAGE in CATALOG, whose index it then gives.
inline bool recall(const RecentSlot &slot, const char *message, const domain_catalog *catalog,
                   uint32_t *index) {
#if TOLK_THREAD_SAFE
  const uint32_t before = slot.sequence.acquire();
#endif
  const char *m = slot.message.acquire();
  const domain_catalog *c = slot.catalog.acquire();
  const char *id = slot.identifier.acquire();
  *index = slot.index.acquire();
#if TOLK_THREAD_SAFE
  // The loads above are acquire loads: this one cannot come before them.
  const uint32_t after = slot.sequence.relaxed();
  if (before != after || (before & 1) != 0) return false;
#endif
  return m == message && c == catalog && std::strcmp(message, id) == 0;
}

inline void remember(RecentSlot &slot, const char *message, const domain_catalog *catalog,
                     const char *id, uint32_t index) {
#if TOLK_THREAD_SAFE
  uint32_t sequence = slot.sequence.relaxed();
  if ((sequence & 1) != 0 || !slot.sequence.replace(sequence, sequence + 1)) return;
#endif
  // Release stores: a reader that sees one of them sees the odd number too.
  slot.message.release(message);
  slot.catalog.release(catalog);
  slot.identifier.release(id);
  slot.index.release(index);
#if TOLK_THREAD_SAFE
  slot.sequence.release(sequence + 2);
#endif
}

// The index of MESSAGE in CATALOG, through the recent slots.
inline int64_t find_index_recalled(const domain_catalog *catalog, const char *message) {
  RecentSlot &slot = recent_slot(message, catalog);
  uint32_t remembered;
  if (recall(slot, message, catalog, &remembered)) return remembered;
  const int64_t index = find_index(catalog, message);
  if (index < 0 || __builtin_expect(recent_disabled, 0)) return index;
  const char *id = identifier(catalog, static_cast<uint32_t>(index));
  if (id != nullptr) remember(slot, message, catalog, id, static_cast<uint32_t>(index));
  return index;
}

// The lookup behind both searches below.
template <bool Recalled>
inline char *find_message_in(catalog_file *node, domain_binding *binding, const char *message,
                             size_t *length_out) {
  if (__builtin_expect(node->settled == 0, 0)) load_catalog(node, binding);
  const domain_catalog *catalog = node->catalog;
  if (catalog == nullptr) return nullptr;
  const int64_t index =
      Recalled ? find_index_recalled(catalog, message) : find_index(catalog, message);
  if (index < 0) return nullptr;
  size_t length;
  const char *text = translation_at(catalog, static_cast<uint32_t>(index), &length);
  if (text == nullptr) return nullptr;
  // Most catalogs convert nothing: no call for them.
  if (!conversion_is_stale(catalog, binding) && catalog->converter == platform::no_converter()) {
    *length_out = length;
    return const_cast<char *>(text);
  }
  return const_cast<char *>(convert_translation(node, binding, static_cast<uint32_t>(index),
                                                text, length, length_out));
}

}  // namespace

int64_t catalog_probe(const domain_catalog *catalog, const char *message, size_t length,
                      uint32_t hash) {
  return probe_either(catalog, message, length, hash);
}

int64_t catalog_find_index(const domain_catalog *catalog, const char *message) {
  return find_index(catalog, message);
}

const char *catalog_translation(const domain_catalog *catalog, uint32_t index,
                                size_t *length_out) {
  return translation_at(catalog, index, length_out);
}

char *find_message(catalog_file *node, domain_binding *binding, const char *message,
                   size_t *length_out) {
  return find_message_in<false>(node, binding, message, length_out);
}

char *find_message_remembered(catalog_file *node, domain_binding *binding, const char *message,
                              size_t *length_out) {
  return find_message_in<true>(node, binding, message, length_out);
}

void reset_recent_messages(bool enabled) {
  recent_disabled = !enabled;
  for (RecentSlot &slot : recent_messages) remember(slot, nullptr, nullptr, nullptr, 0);
}

}  // namespace tolk
