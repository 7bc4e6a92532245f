// The catalog writer.  The hash and the probe sequence are the search's
// own (catalog/image.h), so a table written here is one the search walks.
#include "authoring/writer.h"

#include <algorithm>
#include <bit>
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

// What the sort knows of a key at one depth without reading it again: 16
// of its bytes from that depth on as two big-endian numbers (0-padded),
// which order most pairs the way strcmp does on their own, its length and
// its message.  The sort moves these by value, so that comparing two keys
// never leaves them: keys that share 16 bytes are sorted again on the
// next 16.
constexpr uint32_t kHeadBytes = 16;
struct KeyHead {
  uint64_t prefix[2];
  uint32_t length;
  uint32_t index;
};

uint64_t big_endian_word(const char *bytes) {
  uint64_t v;
  std::memcpy(&v, bytes, 8);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

// The 16 bytes of KEY (LENGTH bytes) from AT on, 0-padded.
void load_prefix(const char *key, uint32_t length, uint32_t at, uint64_t prefix[2]) {
  if (length >= at + kHeadBytes) {
    prefix[0] = big_endian_word(key + at);
    prefix[1] = big_endian_word(key + at + 8);
    return;
  }
  prefix[0] = prefix[1] = 0;
  for (uint32_t i = 0; i < kHeadBytes; ++i)
    prefix[i / 8] = (prefix[i / 8] << 8) |
                    (at + i < length ? static_cast<unsigned char>(key[at + i]) : 0u);
}

// The order of keys that share their first AT bytes (and are longer than
// that): the next 16 bytes, then the length when either ends within them
// (a key ends at its first NUL, so equal padded bytes and lengths mean
// equal keys), else given order until the sort on the 16 after them.
struct HeadOrder {
  uint32_t at;
  uint32_t rest(const KeyHead &h) const { return std::min(h.length - at, kHeadBytes + 1); }
  bool operator()(const KeyHead &x, const KeyHead &y) const {
    if (x.prefix[0] != y.prefix[0]) return x.prefix[0] < y.prefix[0];
    if (x.prefix[1] != y.prefix[1]) return x.prefix[1] < y.prefix[1];
    const uint32_t a = rest(x), b = rest(y);
    if (a != b) return a < b;
    return x.index < y.index;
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

namespace {

// Sorts the N keys that KEY_AT gives into HEADS (N entries), each key
// ending at its first NUL.
template <class KeyAt>
void sort_heads(KeyHead *heads, uint32_t n, const KeyAt &key_at) {
  for (uint32_t i = 0; i < n; ++i) {
    const Key key = key_at(i);
    heads[i].length = key.length;
    heads[i].index = i;
    load_prefix(key.text, key.length, 0, heads[i].prefix);
  }
  std::sort(heads, heads + n, HeadOrder{0});
  // Each sorted range is scanned for runs of keys that go on past the 16
  // bytes they share; such a run is loaded at the next 16 bytes, sorted,
  // and scanned in turn: an explicit stack, one scan per depth.
  struct Scan {
    uint32_t next, end, at;
  };
  constexpr uint32_t kDepths = 64;
  Scan scans[kDepths];
  scans[0] = {0, n, 0};
  uint32_t depth = 1;
  while (depth != 0) {
    Scan &scan = scans[depth - 1];
    const HeadOrder order_at{scan.at};
    uint32_t i = scan.next;
    while (i < scan.end && order_at.rest(heads[i]) <= kHeadBytes) ++i;
    if (i >= scan.end) {
      --depth;
      continue;
    }
    uint32_t j = i + 1;
    while (j < scan.end && heads[j].prefix[0] == heads[i].prefix[0] &&
           heads[j].prefix[1] == heads[i].prefix[1])
      ++j;
    scan.next = j;
    if (j - i < 2) continue;
    const uint32_t at = scan.at + kHeadBytes;
    if (depth == kDepths) {
      // Keys sharing more than 1 KiB: the rest by comparing them whole.
      std::sort(heads + i, heads + j, [&](const KeyHead &x, const KeyHead &y) {
        const int c = std::memcmp(key_at(x.index).text + at, key_at(y.index).text + at,
                                  std::min(x.length, y.length) - at);
        if (c != 0) return c < 0;
        return x.length != y.length ? x.length < y.length : x.index < y.index;
      });
      continue;
    }
    for (uint32_t k = i; k < j; ++k)
      load_prefix(key_at(heads[k].index).text, heads[k].length, at, heads[k].prefix);
    std::sort(heads + i, heads + j, HeadOrder{at});
    scans[depth++] = {i, j, at};
  }
}

// Equal keys took the same path down and hold the same bytes at the
// depth where they ended.
bool same_head(const KeyHead &a, const KeyHead &b) {
  return a.length == b.length && a.prefix[0] == b.prefix[0] && a.prefix[1] == b.prefix[1];
}

}  // namespace

bool sort_by_key(const Message *messages, size_t count, uint32_t *order,
                 uint8_t *maybe_equal) {
  const uint32_t n = static_cast<uint32_t>(count);
  if (maybe_equal != nullptr && count != 0) maybe_equal[0] = 0;
  if (count < 2) {
    if (count == 1) order[0] = 0;
    return true;
  }
  Block heads_block;
  heads_block.p = tolk::mem::alloc(sizeof(KeyHead) * count);
  if (heads_block.p == nullptr) return false;
  KeyHead *heads = static_cast<KeyHead *>(heads_block.p);
  sort_heads(heads, n, [messages](uint32_t i) {
    return Key{messages[i].id, key_length(messages[i])};
  });
  for (uint32_t i = 0; i < n; ++i) order[i] = heads[i].index;
  if (maybe_equal != nullptr)
    for (uint32_t i = 1; i < n; ++i) maybe_equal[i] = same_head(heads[i], heads[i - 1]);
  return true;
}

uint32_t *sort_keys(size_t count, KeyAt key_at, const void *context) {
  if (count >= kSortedMaybeEqual) return nullptr;
  const uint32_t n = static_cast<uint32_t>(count);
  void *block = tolk::mem::alloc(std::max<size_t>(1, count) * sizeof(KeyHead));
  if (block == nullptr) return nullptr;
  KeyHead *heads = static_cast<KeyHead *>(block);
  sort_heads(heads, n, [key_at, context](uint32_t i) { return key_at(context, i); });
  // The words written over the heads already read: word I lies within
  // head I / 6, and head I is copied before it is written.
  // (Byte copies both ways, so that no access through one type meets one
  // through the other.)
  char *bytes = static_cast<char *>(block);
  KeyHead previous{};
  for (uint32_t i = 0; i < n; ++i) {
    KeyHead head;
    std::memcpy(&head, bytes + sizeof(KeyHead) * i, sizeof head);
    const uint32_t word =
        head.index | (i != 0 && same_head(head, previous) ? kSortedMaybeEqual : 0);
    std::memcpy(bytes + sizeof(uint32_t) * i, &word, sizeof word);
    previous = head;
  }
  void *smaller = tolk::mem::resize(block, std::max<size_t>(1, count) * sizeof(uint32_t));
  return static_cast<uint32_t *>(smaller != nullptr ? smaller : block);
}

namespace {

// Where the parts of the image of N entries lie.
struct Layout {
  uint32_t n = 0, slots = 0;
  uint64_t ids_at = 0, trans_at = 0, hash_at = 0, strings_at = 0, total = 0;
};

bool plan(const Message *messages, size_t count, const Options &o, Layout *l) {
  if (count > (kMaxImage - format::kHeaderSize) / (2 * format::kDescriptorSize)) return false;
  l->n = static_cast<uint32_t>(count);
  l->slots = o.hash ? (o.hash_size != 0 ? o.hash_size : hash_table_size(l->n)) : 0;
  l->ids_at = format::kHeaderSize;
  l->trans_at = format::descriptor_at(l->ids_at, l->n);
  l->hash_at = format::descriptor_at(l->trans_at, l->n);
  l->strings_at = format::slot_at(l->hash_at, l->slots);
  l->total = l->strings_at;
  for (size_t i = 0; i < count; ++i)
    l->total += messages[i].id_length + 1 + messages[i].translation_length + 1;
  return l->total <= kMaxImage;
}

// Gathers small pieces into blocks for the sink.
class Output {
 public:
  Output(Sink sink, void *context, char *buffer, size_t size)
      : sink_(sink), context_(context), buffer_(buffer), size_(size) {}
  bool put(const char *bytes, size_t n) {
    if (used_ + n > size_) {
      if (!flush()) return false;
      if (n > size_) return sink_(context_, bytes, n);
    }
    if (n != 0) std::memcpy(buffer_ + used_, bytes, n);
    used_ += n;
    return true;
  }
  bool flush() {
    const size_t n = used_;
    used_ = 0;
    return n == 0 || sink_(context_, buffer_, n);
  }

 private:
  Sink sink_;
  void *context_;
  char *buffer_;
  size_t size_;
  size_t used_ = 0;
};

constexpr size_t kBuffer = 256 * 1024;

// The strings are read in the catalog's order, from all over the source:
// each is fetched this many entries before it is needed, so that the
// misses overlap instead of following one another.
constexpr uint32_t kAhead = 16;

// The table hash of several keys at once: one key's hash is a chain of
// dependent steps, so the steps of a few keys side by side keep the
// processor busy.  The same steps as catalog_hash_bounded, which does
// one key (the writer tests hold the two to the same values).
constexpr uint32_t kLanes = 4;

template <bool UnsignedBytes>
uint32_t hash_step(uint32_t h, unsigned char byte) {
  const uint32_t value =
      UnsignedBytes ? byte
                    : static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(byte)));
  h = (h << 4) + value;
  const uint32_t g = h & 0xF0000000u;
  return h ^ (g >> 24) ^ g;
}

template <bool UnsignedBytes>
void hash_lanes(const Message *const *group, uint32_t *hashes) {
  const unsigned char *text[kLanes];
  uint32_t length[kLanes];
  uint32_t common = UINT32_MAX;
  for (uint32_t k = 0; k < kLanes; ++k) {
    text[k] = reinterpret_cast<const unsigned char *>(group[k]->id);
    length[k] = key_length(*group[k]);
    common = std::min(common, length[k]);
    hashes[k] = 0;
  }
  for (uint32_t i = 0; i < common; ++i)
    for (uint32_t k = 0; k < kLanes; ++k)
      hashes[k] = hash_step<UnsignedBytes>(hashes[k], text[k][i]);
  for (uint32_t k = 0; k < kLanes; ++k)
    for (uint32_t i = common; i < length[k]; ++i)
      hashes[k] = hash_step<UnsignedBytes>(hashes[k], text[k][i]);
}

void hash_lanes(const Message *const *group, bool unsigned_bytes, uint32_t *hashes) {
  if (unsigned_bytes)
    hash_lanes<true>(group, hashes);
  else
    hash_lanes<false>(group, hashes);
}

}  // namespace

bool write_image(const Message *messages, size_t count, const Options &o, Sink sink,
                 void *context) {
  Layout l;
  if (!plan(messages, count, o, &l)) return false;
  const uint32_t n = l.n, s = l.slots;

  // Entry I of the catalog; in the given order, no list is needed.
  Block order;
  const uint32_t *index = nullptr;
  if (o.sort) {
    order.p = tolk::mem::alloc(sizeof(uint32_t) * (count != 0 ? count : 1));
    if (order.p == nullptr) return false;
    if (!sort_by_key(messages, count, static_cast<uint32_t *>(order.p))) return false;
    index = static_cast<const uint32_t *>(order.p);
  }
  const auto entry = [&](uint32_t i) -> const Message & {
    return messages[index != nullptr ? index[i] : i];
  };

  // The header, the descriptors and the hash table in one block; the
  // strings follow through a buffer.
  Block head_block;
  head_block.p = tolk::mem::alloc(static_cast<size_t>(l.strings_at) + kBuffer);
  if (head_block.p == nullptr) return false;
  char *head = static_cast<char *>(head_block.p);
  std::memset(head + l.hash_at, 0, format::kSlotSize * s);
  put_word(head + format::kMagicAt, o.magic, o.swapped);
  put_word(head + format::kRevisionAt, o.revision, o.swapped);
  put_word(head + format::kCountAt, n, o.swapped);
  put_word(head + format::kIdentifiersAt, static_cast<uint32_t>(l.ids_at), o.swapped);
  put_word(head + format::kTranslationsAt, static_cast<uint32_t>(l.trans_at), o.swapped);
  put_word(head + format::kHashSizeAt, s, o.swapped);
  put_word(head + format::kHashAt, static_cast<uint32_t>(l.hash_at), o.swapped);
  // Descriptor I of the table at TABLE: LENGTH, then the string's offset.
  const auto describe = [&](uint64_t table, uint32_t i, size_t length, uint64_t offset) {
    char *d = head + format::descriptor_at(table, i);
    put_word(d + format::kDescriptorLengthAt, static_cast<uint32_t>(length), o.swapped);
    put_word(d + format::kDescriptorOffsetAt, static_cast<uint32_t>(offset), o.swapped);
  };
  uint64_t at = l.strings_at;
  for (uint32_t i = 0; i < n; ++i) {
    const Message &m = entry(i);
    describe(l.ids_at, i, m.id_length, at);
    at += m.id_length + 1;
  }
  for (uint32_t i = 0; i < n; ++i) {
    const Message &m = entry(i);
    describe(l.trans_at, i, m.translation_length, at);
    at += m.translation_length + 1;
  }
  if (s >= 3) {
    // Slot values are entry number + 1, 0 marks an empty slot.  A full
    // table (only with a bent size) leaves the rest of the entries out.
    char *slots = head + l.hash_at;
    const auto place = [&](uint32_t i, uint32_t h) {
      uint32_t j = hash_first_slot(h, s);
      const uint32_t step = hash_probe_step(h, s);
      for (uint32_t tries = 0; tries < s; ++tries) {
        if (load_word(slots + format::slot_at(0, j), o.swapped) == 0) {
          put_word(slots + format::slot_at(0, j), i + 1, o.swapped);
          return;
        }
        j = hash_next_slot(j, step, s);
      }
    };
    uint32_t i = 0;
    for (uint32_t hashes[kLanes]; i + kLanes <= n; i += kLanes) {
      for (uint32_t k = 0; k < kLanes; ++k)
        if (i + kAhead + k < n) __builtin_prefetch(entry(i + kAhead + k).id);
      const Message *group[kLanes];
      for (uint32_t k = 0; k < kLanes; ++k) group[k] = &entry(i + k);
      hash_lanes(group, !o.signed_hash, hashes);
      for (uint32_t k = 0; k < kLanes; ++k) place(i + k, hashes[k]);
    }
    for (; i < n; ++i) {
      const Message &m = entry(i);
      place(i, catalog_hash_bounded(m.id, m.id_length, !o.signed_hash));
    }
  }
  if (!sink(context, head, static_cast<size_t>(l.strings_at))) return false;

  Output out(sink, context, head + l.strings_at, kBuffer);
  static constexpr char kNul = '\0';
  for (int part = 0; part < 2; ++part) {
    for (uint32_t i = 0; i < n; ++i) {
      if (i + kAhead < n) {
        const Message &later = entry(i + kAhead);
        __builtin_prefetch(part == 0 ? later.id : later.translation);
      }
      const Message &m = entry(i);
      const char *text = part == 0 ? m.id : m.translation;
      const size_t length = part == 0 ? m.id_length : m.translation_length;
      if (!out.put(text, length) || !out.put(&kNul, 1)) return false;
    }
  }
  return out.flush();
}

char *build_image(const Message *messages, size_t count, const Options &o, size_t *size_out) {
  *size_out = 0;
  Layout l;
  if (!plan(messages, count, o, &l)) return nullptr;
  struct Filling {
    char *image;
    size_t at;
  } filling{static_cast<char *>(tolk::mem::alloc(static_cast<size_t>(l.total))), 0};
  if (filling.image == nullptr) return nullptr;
  const Sink copy = [](void *context, const char *bytes, size_t n) {
    Filling *f = static_cast<Filling *>(context);
    std::memcpy(f->image + f->at, bytes, n);
    f->at += n;
    return true;
  };
  if (!write_image(messages, count, o, copy, &filling)) {
    tolk::mem::release(filling.image);
    return nullptr;
  }
  *size_out = static_cast<size_t>(l.total);
  return filling.image;
}

}  // namespace tolk::writer
