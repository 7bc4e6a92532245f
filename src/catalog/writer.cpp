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

// What the sort knows of a key without reading it again: its first 16
// bytes as two big-endian numbers (0-padded), which order most pairs the
// way strcmp does on their own, its length and its message.  The sort
// moves these by value, so that comparing two keys rarely leaves them.
constexpr uint32_t kHeadBytes = 16;
struct KeyHead {
  uint64_t prefix[2];
  uint32_t length;
  uint32_t index;
};

KeyHead key_head(const Message &m, uint32_t index) {
  KeyHead head{{0, 0}, key_length(m), index};
  for (uint32_t i = 0; i < kHeadBytes; ++i)
    head.prefix[i / 8] = (head.prefix[i / 8] << 8) |
                         (i < head.length ? static_cast<unsigned char>(m.id[i]) : 0u);
  return head;
}

// strcmp order of the keys; equal keys keep their given order.
struct KeyOrder {
  const Message *messages;
  bool operator()(const KeyHead &x, const KeyHead &y) const {
    if (x.prefix[0] != y.prefix[0]) return x.prefix[0] < y.prefix[0];
    if (x.prefix[1] != y.prefix[1]) return x.prefix[1] < y.prefix[1];
    const uint32_t shorter = std::min(x.length, y.length);
    const int c = shorter > kHeadBytes ? std::memcmp(messages[x.index].id + kHeadBytes,
                                                     messages[y.index].id + kHeadBytes,
                                                     shorter - kHeadBytes)
                                       : 0;
    if (c != 0) return c < 0;
    if (x.length != y.length) return x.length < y.length;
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
  for (uint32_t i = 0; i < n; ++i) heads[i] = key_head(messages[i], i);
  std::sort(heads, heads + n, KeyOrder{messages});
  for (uint32_t i = 0; i < n; ++i) order[i] = heads[i].index;
  if (maybe_equal != nullptr)
    for (uint32_t i = 1; i < n; ++i)
      maybe_equal[i] = heads[i].length == heads[i - 1].length &&
                       heads[i].prefix[0] == heads[i - 1].prefix[0] &&
                       heads[i].prefix[1] == heads[i - 1].prefix[1];
  return true;
}

namespace {

// Where the parts of the image of N entries lie.
struct Layout {
  uint32_t n = 0, slots = 0;
  uint64_t ids_at = 0, trans_at = 0, hash_at = 0, strings_at = 0, total = 0;
};

bool plan(const Message *messages, size_t count, const Options &o, Layout *l) {
  if (count > (kMaxImage - kCatalogHeaderSize) / 16) return false;
  l->n = static_cast<uint32_t>(count);
  l->slots = o.hash ? (o.hash_size != 0 ? o.hash_size : hash_table_size(l->n)) : 0;
  l->ids_at = kCatalogHeaderSize;
  l->trans_at = l->ids_at + 8ull * l->n;
  l->hash_at = l->trans_at + 8ull * l->n;
  l->strings_at = l->hash_at + 4ull * l->slots;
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

}  // namespace

bool write_image(const Message *messages, size_t count, const Options &o, Sink sink,
                 void *context) {
  Layout l;
  if (!plan(messages, count, o, &l)) return false;
  const uint32_t n = l.n, s = l.slots;

  Block order;
  order.p = tolk::mem::alloc(sizeof(uint32_t) * (count != 0 ? count : 1));
  if (order.p == nullptr) return false;
  uint32_t *index = static_cast<uint32_t *>(order.p);
  if (o.sort) {
    if (!sort_by_key(messages, count, index)) return false;
  } else {
    for (uint32_t i = 0; i < n; ++i) index[i] = i;
  }

  // The header, the descriptors and the hash table in one block; the
  // strings follow through a buffer.
  Block head_block;
  head_block.p = tolk::mem::alloc(static_cast<size_t>(l.strings_at) + kBuffer);
  if (head_block.p == nullptr) return false;
  char *head = static_cast<char *>(head_block.p);
  std::memset(head + l.hash_at, 0, 4ull * s);
  put_word(head + 0, o.magic, o.swapped);
  put_word(head + 4, o.revision, o.swapped);
  put_word(head + 8, n, o.swapped);
  put_word(head + 12, static_cast<uint32_t>(l.ids_at), o.swapped);
  put_word(head + 16, static_cast<uint32_t>(l.trans_at), o.swapped);
  put_word(head + 20, s, o.swapped);
  put_word(head + 24, static_cast<uint32_t>(l.hash_at), o.swapped);
  uint64_t at = l.strings_at;
  for (uint32_t i = 0; i < n; ++i) {
    const Message &m = messages[index[i]];
    put_word(head + l.ids_at + 8 * i, static_cast<uint32_t>(m.id_length), o.swapped);
    put_word(head + l.ids_at + 8 * i + 4, static_cast<uint32_t>(at), o.swapped);
    at += m.id_length + 1;
  }
  for (uint32_t i = 0; i < n; ++i) {
    const Message &m = messages[index[i]];
    put_word(head + l.trans_at + 8 * i, static_cast<uint32_t>(m.translation_length), o.swapped);
    put_word(head + l.trans_at + 8 * i + 4, static_cast<uint32_t>(at), o.swapped);
    at += m.translation_length + 1;
  }
  if (s >= 3) {
    // Slot values are entry number + 1, 0 marks an empty slot.  A full
    // table (only with a bent size) leaves the rest of the entries out.
    char *slots = head + l.hash_at;
    for (uint32_t i = 0; i < n; ++i) {
      const Message &m = messages[index[i]];
      const uint32_t h = catalog_hash_bounded(m.id, m.id_length, !o.signed_hash);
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
  if (!sink(context, head, static_cast<size_t>(l.strings_at))) return false;

  Output out(sink, context, head + l.strings_at, kBuffer);
  static constexpr char kNul = '\0';
  for (int part = 0; part < 2; ++part) {
    for (uint32_t i = 0; i < n; ++i) {
      const Message &m = messages[index[i]];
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
