// The catalog writer.  The hash and the probe sequence are the search's
// own (catalog/image.h), so a table written here is one the search walks.
#include "catalog/writer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "catalog/catalog.h"
#include "catalog/image.h"
#include "common/alloc.h"

namespace tolk::writer {
namespace {

constexpr uint64_t kMaxImage = UINT32_MAX;

bool is_prime(uint32_t n) {
  if (n < 2) return false;
  for (uint32_t d = 2; static_cast<uint64_t>(d) * d <= n; ++d)
    if (n % d == 0) return false;
  return true;
}

void put_word(char *out, uint32_t v, bool swapped) {
  if (swapped) v = __builtin_bswap32(v);
  std::memcpy(out, &v, 4);
}

// The part of an identifier that the search compares: up to its first NUL.
uint32_t key_length(const Message &m) {
  const void *nul = m.id_length != 0 ? std::memchr(m.id, '\0', m.id_length) : nullptr;
  return static_cast<uint32_t>(
      nul != nullptr ? static_cast<size_t>(static_cast<const char *>(nul) - m.id) : m.id_length);
}

// What the sort knows of a key without reading it again: its length and
// its first 16 bytes as two big-endian numbers (0-padded), which order most
// pairs the way strcmp does on their own.
constexpr uint32_t kHeadBytes = 16;
struct KeyHead {
  uint64_t prefix[2];
  uint32_t length;
};

KeyHead key_head(const Message &m) {
  KeyHead head{{0, 0}, key_length(m)};
  for (uint32_t i = 0; i < kHeadBytes; ++i)
    head.prefix[i / 8] = (head.prefix[i / 8] << 8) |
                         (i < head.length ? static_cast<unsigned char>(m.id[i]) : 0u);
  return head;
}

// strcmp order of the keys; equal keys keep their given order.
struct KeyOrder {
  const Message *messages;
  const KeyHead *heads;
  bool operator()(uint32_t a, uint32_t b) const {
    const KeyHead &x = heads[a], &y = heads[b];
    if (x.prefix[0] != y.prefix[0]) return x.prefix[0] < y.prefix[0];
    if (x.prefix[1] != y.prefix[1]) return x.prefix[1] < y.prefix[1];
    const uint32_t shorter = std::min(x.length, y.length);
    const int c = shorter > kHeadBytes ? std::memcmp(messages[a].id + kHeadBytes,
                                                     messages[b].id + kHeadBytes,
                                                     shorter - kHeadBytes)
                                       : 0;
    if (c != 0) return c < 0;
    if (x.length != y.length) return x.length < y.length;
    return a < b;
  }
};

// Frees its block at the end of the scope unless released.
struct Block {
  void *p = nullptr;
  ~Block() { tolk::mem::release(p); }
};

}  // namespace

uint32_t hash_table_size(uint32_t count) {
  uint64_t s = std::max<uint64_t>(3, (static_cast<uint64_t>(count) * 4 + 2) / 3);
  while (s <= UINT32_MAX && !is_prime(static_cast<uint32_t>(s))) ++s;
  return s > UINT32_MAX ? 0 : static_cast<uint32_t>(s);
}

char *build_image(const Message *messages, size_t count, const Options &o, size_t *size_out) {
  *size_out = 0;
  if (count > (kMaxImage - kCatalogHeaderSize) / 16) return nullptr;
  const uint32_t n = static_cast<uint32_t>(count);
  const uint32_t s = o.hash ? (o.hash_size != 0 ? o.hash_size : hash_table_size(n)) : 0;
  const uint64_t ids_at = kCatalogHeaderSize;
  const uint64_t trans_at = ids_at + 8ull * n;
  const uint64_t hash_at = trans_at + 8ull * n;
  uint64_t total = hash_at + 4ull * s;
  for (size_t i = 0; i < count; ++i)
    total += messages[i].id_length + 1 + messages[i].translation_length + 1;
  if (total > kMaxImage) return nullptr;

  Block order, lengths;  // the index and the key heads
  order.p = tolk::mem::alloc(sizeof(uint32_t) * (count != 0 ? count : 1));
  if (order.p == nullptr) return nullptr;
  uint32_t *index = static_cast<uint32_t *>(order.p);
  for (uint32_t i = 0; i < n; ++i) index[i] = i;
  if (o.sort) {
    lengths.p = tolk::mem::alloc(sizeof(KeyHead) * (count != 0 ? count : 1));
    if (lengths.p == nullptr) return nullptr;
    KeyHead *heads = static_cast<KeyHead *>(lengths.p);
    for (uint32_t i = 0; i < n; ++i) heads[i] = key_head(messages[i]);
    std::sort(index, index + n, KeyOrder{messages, heads});
  }

  // Every byte is written below but the hash slots and the strings' NULs.
  char *out = static_cast<char *>(tolk::mem::alloc(static_cast<size_t>(total)));
  if (out == nullptr) return nullptr;
  std::memset(out + hash_at, 0, 4ull * s);
  put_word(out + 0, o.magic, o.swapped);
  put_word(out + 4, o.revision, o.swapped);
  put_word(out + 8, n, o.swapped);
  put_word(out + 12, static_cast<uint32_t>(ids_at), o.swapped);
  put_word(out + 16, static_cast<uint32_t>(trans_at), o.swapped);
  put_word(out + 20, s, o.swapped);
  put_word(out + 24, static_cast<uint32_t>(hash_at), o.swapped);

  uint64_t at = hash_at + 4ull * s;
  for (uint32_t i = 0; i < n; ++i) {
    const Message &m = messages[index[i]];
    put_word(out + ids_at + 8 * i, static_cast<uint32_t>(m.id_length), o.swapped);
    put_word(out + ids_at + 8 * i + 4, static_cast<uint32_t>(at), o.swapped);
    if (m.id_length != 0) std::memcpy(out + at, m.id, m.id_length);
    out[at + m.id_length] = '\0';
    at += m.id_length + 1;
  }
  for (uint32_t i = 0; i < n; ++i) {
    const Message &m = messages[index[i]];
    put_word(out + trans_at + 8 * i, static_cast<uint32_t>(m.translation_length), o.swapped);
    put_word(out + trans_at + 8 * i + 4, static_cast<uint32_t>(at), o.swapped);
    if (m.translation_length != 0) std::memcpy(out + at, m.translation, m.translation_length);
    out[at + m.translation_length] = '\0';
    at += m.translation_length + 1;
  }

  if (s >= 3) {
    // Slot values are entry number + 1, 0 marks an empty slot.  The slot
    // words are filled in place; a full table (only with a bent size)
    // leaves the rest of the entries out.
    char *slots = out + hash_at;
    for (uint32_t i = 0; i < n; ++i) {
      const char *id = out + load_word(out + ids_at + 8 * i + 4, o.swapped);
      const uint32_t h = o.signed_hash ? catalog_hash(id) : catalog_hash_unsigned(id);
      uint32_t j = hash_first_slot(h, s);
      const uint32_t step = hash_probe_step(h, s);
      for (uint32_t tries = 0; tries < s; ++tries) {
        if (load_word(slots + 4ull * j, o.swapped) == 0) {
          put_word(slots + 4ull * j, i + 1, o.swapped);
          break;
        }
        j = hash_next_slot(j, step, s);
      }
    }
  }
  *size_out = static_cast<size_t>(total);
  return out;
}

}  // namespace tolk::writer
