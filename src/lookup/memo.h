// The memo of resolutions: for the last locale lists a lookup resolved, the
// candidate nodes it searches, so that a repeat skips the file name, the
// split of the list, the composition and lookup of each name's node and the
// fallbacks settled without a catalog.
//
// An entry is keyed by content: the category, the domain, the directory of
// the call, the locale list, and the privilege mode that decides which names
// are skipped.  It holds nodes only, never an answer: the message is still
// searched in them, through the binding of the call, so a changed codeset
// or a catalog that loads later is seen as before.  Valid for good, because
// nodes are never released and a settled node never changes.
//
// Filling is one step of its own, apart from the read side: a thread-safe
// build takes it under the exclusive side (or keeps a table per thread); a
// hit only reads.
#ifndef TOLK_LOOKUP_MEMO_H
#define TOLK_LOOKUP_MEMO_H

#include <cstddef>
#include <cstdint>
#include <cstring>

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
// of it has a catalog).  Otherwise they cover the names before the first
// one that had no node of its own when the entry was made, which begins
// RESUME bytes into the list: the lookup walks on from there.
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

struct Entry {
  char *block;  // tolk::mem; NULL while the entry was never filled
  size_t capacity;
  uint64_t filled;  // when it was filled (0: empty); the older way goes first
  int32_t category;
  int32_t secure_mode;
  const char *domain;  // the key texts, in the block
  const char *directory;
  const char *value;
  bool directory_shared;
  const char *directory_value;  // the shared value itself, when shared
  catalog_file **nodes;  // in the block
  size_t count;
  bool complete;
  size_t resume;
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

inline bool matches(const Entry &e, const Key &key) {
  if (e.filled == 0 || e.category != key.category || e.secure_mode != key.secure_mode ||
      e.directory_shared != key.directory_shared)
    return false;
  if (key.directory_shared ? e.directory_value != key.directory
                           : std::strcmp(e.directory, key.directory) != 0)
    return false;
  return std::strcmp(e.value, key.value) == 0 && std::strcmp(e.domain, key.domain) == 0;
}

extern Entry memo_sets[kSets][kWays];
extern bool memo_disabled;  // by a test

// The entry for KEY, when there is one.  Reads only.
inline bool find(const Key &key, Nodes *out) {
  if (__builtin_expect(memo_disabled, 0)) return false;
  Entry *set = memo_sets[set_of(key)];
  for (size_t way = 0; way < kWays; ++way) {
    if (matches(set[way], key)) {
      *out = {set[way].nodes, set[way].count, set[way].complete, set[way].resume};
      return true;
    }
  }
  return false;
}

// Records for KEY the nodes a lookup of it would search now, taking each
// name's node as a repeat finds it: by the name itself, among the nodes
// that exist.  The entry ends before the first name without a node of its
// own (not reached yet, met for the first time, or an alias): making that
// node is the walk's business, and the call that makes it may answer
// otherwise than every later one.  A list whose first name has no node, a
// list too long to keep, or memory that runs out leave the memo as it was:
// the call has answered already.  DOMAIN_FILE is "CATEGORY/DOMAIN.mo".
// Returns whether an entry was made.
bool fill(const Key &key, const char *domain_file);

// Test hooks: entries in use; emptying the memo (its storage released);
// turning it off, for tests of the walk that a memo would answer.
size_t TEST_entries();
void TEST_forget();
void TEST_set_enabled(bool enabled);

}  // namespace tolk::memo

#endif  // TOLK_LOOKUP_MEMO_H
