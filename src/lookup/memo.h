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

// The entry for KEY, when there is one.  Reads only.
bool find(const Key &key, Nodes *out);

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
