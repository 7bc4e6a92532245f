// The memo of resolutions: for the last locale lists a lookup resolved, the
// candidate nodes it searches, so that a repeat skips the file name, the
// split of the list, the lookup of each name's node and the fallbacks
// settled without a catalog.
//
// An entry is keyed by content: the category, the domain, the directory of
// the call, the locale list, and the privilege mode that decides which names
// are skipped.  It holds nodes only, never an answer: the message is still
// searched in them, through the binding of the call, so a changed codeset
// or a catalog that loads later is seen as before.  The nodes are the ones
// the walk of the list visited (Resolution below): the memo keeps what the
// first call resolved and resolves nothing itself.  Valid for good, because
// nodes are never released, a settled node never changes, and catalog
// location gives the same node for the same name at every call.
//
// Calls on the shared side of the thread-safe build read entries while
// others fill them: an entry is one record published whole behind one
// pointer, and a record a reader may still hold is never written again
// until a call holds the lock alone (memo.cpp).
#ifndef TOLK_LOOKUP_MEMO_H
#define TOLK_LOOKUP_MEMO_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/published.h"
#include "tolk.h"  // the catalog_file record

namespace tolk::memo {

struct Key {
  int32_t category;
  int32_t secure_mode;
  const char *domain;
  const char *directory;  // the directory this call searches
  // Whether DIRECTORY is a shared directory value (the default directory,
  // a rewritten binding): stored once per text and never released, so the
  // same pointer is the same text.
  bool directory_shared;
  const char *value;  // the locale list
};

// The candidate nodes of a resolution, in the order the lookup searches
// them.  COMPLETE: they cover the whole list (an empty list then: no name
// of it has a catalog).  Otherwise they cover the names before the one
// that begins RESUME bytes into the list, where the first call stopped
// because it had found its message: the lookup walks on from there.
struct Nodes {
  catalog_file *const *nodes;
  size_t count;
  bool complete;
  size_t resume;
};

// The table, in the header so that the lookup of every call is inline:
// a fixed table of sets of two entries, chosen by a hash of the domain, the
// category and the first byte of the locale list.
constexpr size_t kSets = 128;
constexpr size_t kWays = 2;
// Larger resolutions are not kept: their cost is in the search anyway, and
// the memo's storage stays bounded.
constexpr size_t kMaxNodes = 64;
constexpr size_t kMaxKeyText = 2048;
// Blocks grow in steps, so that keys of slightly different lengths taking
// turns reuse them.
constexpr size_t kBlockStep = 128;

// One resolution with its key, in one block: the record, the node
// pointers, then the key texts.  Written whole before it is published.
struct Record {
  size_t capacity;  // bytes of the block
  Record *next;     // on the list of retired or spare records (memo.cpp)
  int32_t category;
  int32_t secure_mode;
  bool directory_shared;
  bool complete;
  const char *directory_value;  // the shared value itself, when shared
  const char *domain;           // the key texts, in the block
  const char *directory;
  const char *value;
  size_t count;
  size_t resume;

  catalog_file *const *nodes() const {
    return reinterpret_cast<catalog_file *const *>(this + 1);
  }
};
static_assert(sizeof(Record) % alignof(catalog_file *) == 0);

struct Entry {
  Published<Record *> record;  // NULL while the entry was never filled
  Published<uint64_t> filled;  // when it was filled; the older way goes first
};

// The set of KEY: the domain, the category and the first byte of the list
// (no length: that would cost a pass over the list).  FNV-1a, 32 bits.
inline size_t set_of(const Key &key) {
  uint32_t h = 2166136261u ^ (static_cast<uint32_t>(key.category) * 0x9e3779b1u) ^
               static_cast<unsigned char>(key.value[0]);
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(key.domain); *p; ++p)
    h = (h ^ *p) * 16777619u;
  static_assert((kSets & (kSets - 1)) == 0);
  return (h ^ (h >> 16)) & (kSets - 1);
}

inline bool matches(const Record *r, const Key &key) {
  if (r == nullptr || r->category != key.category || r->secure_mode != key.secure_mode ||
      r->directory_shared != key.directory_shared)
    return false;
  if (key.directory_shared ? r->directory_value != key.directory
                           : std::strcmp(r->directory, key.directory) != 0)
    return false;
  return std::strcmp(r->value, key.value) == 0 && std::strcmp(r->domain, key.domain) == 0;
}

extern Entry memo_sets[kSets][kWays];
extern bool memo_disabled;  // by a test

// The entry for KEY, when there is one.  Reads only.  The nodes stay
// readable until the call returns.
inline bool find(const Key &key, Nodes *out) {
  if (__builtin_expect(memo_disabled, 0)) return false;
  Entry *set = memo_sets[set_of(key)];
#if TOLK_THREAD_SAFE
  // Unrolled: the compiler does so by itself in the default build, but
  // keeps the loop in the thread-safe build's larger call.
#pragma GCC unroll 2
#endif
  for (size_t way = 0; way < kWays; ++way) {
    const Record *r = set[way].record.acquire();
    if (matches(r, key)) {
      *out = {r->nodes(), r->count, r->complete, r->resume};
      return true;
    }
  }
  return false;
}

// The nodes a walk of a locale list visits, in the order it searches them:
// each name's head, then its fallbacks.  A node settled without a catalog
// is left out (it can never answer), and so is one listed already (it
// answered nothing the first time).  Past kMaxNodes the resolution is not
// kept.
class Resolution {
 public:
  void add(catalog_file *node) {
    if (node->settled != 0 && node->catalog == nullptr) return;
    for (size_t i = 0; i < count_; ++i)
      if (nodes_[i] == node) return;
    if (count_ == kMaxNodes) {
      kept_ = false;
      return;
    }
    nodes_[count_++] = node;
  }
  void add_with_fallbacks(catalog_file *head) {
    add(head);
    for (catalog_file *const *f = head->fallbacks; *f != nullptr; ++f) add(*f);
  }
  void add_all(const Nodes &nodes) {
    for (size_t i = 0; i < nodes.count; ++i) add(nodes.nodes[i]);
  }
  // A resolution that may differ at the next call (memory ran short) is
  // not kept either.
  void drop() { kept_ = false; }

  bool kept() const { return kept_; }
  size_t count() const { return count_; }
  catalog_file *const *nodes() const { return nodes_; }

 private:
  catalog_file *nodes_[kMaxNodes];
  size_t count_ = 0;
  bool kept_ = true;
};

// Records RESOLUTION for KEY, with COMPLETE and RESUME as in Nodes.  A
// resolution that is not kept, a key too long to keep, or memory that runs
// out leave the memo as it was: the call has answered already.  Returns
// whether an entry was made.
bool fill(const Key &key, const Resolution &resolution, bool complete, size_t resume);

// Empties the memo, releasing its storage, and turns it on or off (a test
// that checks the walk turns it off; the lookup's test hook does this).
void reset(bool enabled);

// Test hook: entries in use.
size_t TEST_entries();

}  // namespace tolk::memo

#endif  // TOLK_LOOKUP_MEMO_H
