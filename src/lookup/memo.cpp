// The memo of resolutions: a fixed table of sets of two entries, chosen by a
// hash of the domain, the category and the first byte of the locale list.  An
// entry owns one block (the node pointers, then the key texts), which a
// refill reuses when it fits, so that resolutions taking turns in a full
// memo allocate nothing once their blocks have grown.
#include "lookup/memo.h"

#include <cstring>

#include "common/alloc.h"
#include "common/call_lock.h"
#include "locale/locale.h"
#include "lookup/locale_names.h"

namespace tolk::memo {

Entry memo_sets[kSets][kWays];
bool memo_disabled = false;

namespace {

uint64_t fill_count = 0;

// Whether NODE is in NODES[0..COUNT).
bool listed(catalog_file *const *nodes, size_t count, const catalog_file *node) {
  for (size_t i = 0; i < count; ++i)
    if (nodes[i] == node) return true;
  return false;
}

// Appends NODE unless it is settled without a catalog (it can never answer)
// or already listed (it answered nothing the first time).  False when the
// list is full.
bool add(catalog_file **nodes, size_t *count, catalog_file *node) {
  if ((node->settled != 0 && node->catalog == nullptr) || listed(nodes, *count, node)) return true;
  if (*count == kMaxNodes) return false;
  nodes[(*count)++] = node;
  return true;
}

// The nodes a lookup of KEY searches now, found by name only, up to the
// end of the list (*COMPLETE) or the first name without a node, which
// begins *RESUME bytes into the list.  False when there is nothing worth
// keeping: the first name has no node, the list is too long, or a name
// could not be copied.
bool resolve(const Key &key, const char *domain_file, catalog_file **nodes, size_t *count,
             bool *complete, size_t *resume) {
  *count = 0;
  *complete = false;
  LocaleName name;
  const char *cursor = key.value;
  bool resolved_one = false;
  for (;;) {
    const char *start = cursor;
    while (*start == ':') ++start;
    const NameStep step = next_locale_name(&cursor, name);
    if (step == NameStep::kNoMemory) return false;
    if (step == NameStep::kSkipped) continue;
    if (ends_locale_list(name.data())) {
      *complete = true;
      return true;
    }
    catalog_file *head = known_domain(key.directory, name.data(), domain_file);
    if (head == nullptr) {
      *resume = static_cast<size_t>(start - key.value);
      return resolved_one;
    }
    if (!add(nodes, count, head)) return false;
    for (catalog_file *const *f = head->fallbacks; *f != nullptr; ++f)
      if (!add(nodes, count, *f)) return false;
    resolved_one = true;
  }
}

char *store_text(char *at, const char *text, size_t length) {
  std::memcpy(at, text, length + 1);
  return at + length + 1;
}

}  // namespace

bool fill(const Key &key, const char *domain_file) {
  // The one place the memo changes: the thread-safe build asks, just before
  // the first change, whether this call may change process-wide state, and
  // leaves the memo as it is when it may not (the call is then repeated
  // alone and fills it).  A list that makes no entry never asks, so such
  // calls are not repeated.
  if (memo_disabled) return false;
  const size_t domain_length = std::strlen(key.domain);
  const size_t directory_length = std::strlen(key.directory);
  const size_t value_length = std::strlen(key.value);
  const size_t text = domain_length + directory_length + value_length + 3;
  if (text > kMaxKeyText) return false;
  catalog_file *nodes[kMaxNodes];
  size_t count;
  bool complete;
  size_t resume = 0;
  if (!resolve(key, domain_file, nodes, &count, &complete, &resume)) return false;
  if (!sync::may_change_state()) return false;

  Entry *set = memo_sets[set_of(key)];
  Entry *e = &set[0];
  for (size_t way = 0; way < kWays; ++way) {
    if (matches(set[way], key)) {
      e = &set[way];  // a resolution that changed since: refilled in place
      break;
    }
    if (set[way].filled < e->filled) e = &set[way];
  }
  const size_t needed = count * sizeof(catalog_file *) + text;
  if (needed > e->capacity) {
    const size_t capacity = (needed + kBlockStep - 1) / kBlockStep * kBlockStep;
    char *block = static_cast<char *>(mem::alloc(capacity));
    if (block == nullptr) return false;  // the old entry stays as it was
    mem::release(e->block);
    e->block = block;
    e->capacity = capacity;
  }
  e->nodes = reinterpret_cast<catalog_file **>(e->block);
  if (count > 0) std::memcpy(e->nodes, nodes, count * sizeof(catalog_file *));
  e->count = count;
  e->complete = complete;
  e->resume = resume;
  char *at = e->block + count * sizeof(catalog_file *);
  e->domain = at;
  at = store_text(at, key.domain, domain_length);
  e->directory = at;
  at = store_text(at, key.directory, directory_length);
  e->value = at;
  store_text(at, key.value, value_length);
  e->directory_shared = key.directory_shared;
  e->directory_value = key.directory;
  e->category = key.category;
  e->secure_mode = key.secure_mode;
  e->filled = ++fill_count;
  return true;
}

size_t TEST_entries() {
  size_t n = 0;
  for (const auto &set : memo_sets)
    for (const Entry &e : set) n += e.filled != 0;
  return n;
}

void TEST_forget() {
  for (auto &set : memo_sets)
    for (Entry &e : set) {
      mem::release(e.block);
      e = Entry{};
    }
  fill_count = 0;
}

void TEST_set_enabled(bool enabled) { memo_disabled = !enabled; }

}  // namespace tolk::memo

