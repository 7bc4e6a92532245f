// The memo of resolutions: a fixed table of sets of two entries, chosen by a
// hash of the domain, the category and the first byte of the locale list.
// An entry is one record (memo.h) in one block.
//
// A call that holds the lock alone (every call of the default build) is
// the only reader, so a refill writes the entry's block again in place when
// it fits: resolutions taking turns in a full memo allocate nothing once
// their blocks have grown.
//
// A call on the shared side of the thread-safe build fills an entry while
// other calls may be reading its record.  So it writes a record of its own
// (a spare block, else a new one), publishes it with one atomic store, and
// puts the record it replaced on the retired list: a reader holds a record
// only during its call, so once a call holds the lock alone no one holds a
// retired record, and that call makes them spares.  Fills on the shared
// side take turns on a mutex of their own; the retired list is bounded,
// and a fill that finds it full leaves the entry to a call that holds the
// lock alone.
#include "lookup/memo.h"

#include <cstring>

#include "common/alloc.h"
#include "common/call_lock.h"
#include "platform/platform.h"

namespace tolk::memo {

Entry memo_sets[kSets][kWays];
bool memo_disabled = false;

namespace {

// Changed by fills, which take turns (the lock alone, or the fill mutex).
uint64_t fill_count = 0;

char *store_text(char *at, const char *text, size_t length) {
  std::memcpy(at, text, length + 1);
  return at + length + 1;
}

struct Lengths {
  size_t domain, directory, value;
  size_t text() const { return domain + directory + value + 3; }
};

// Writes KEY and RESOLUTION into R, a block of R->capacity bytes that no
// call reads now.
void write_record(Record *r, const Key &key, const Lengths &lengths,
                  const Resolution &resolution, bool complete, size_t resume) {
  const size_t count = resolution.count();
  auto *nodes = reinterpret_cast<catalog_file **>(r + 1);
  if (count > 0) std::memcpy(nodes, resolution.nodes(), count * sizeof(catalog_file *));
  r->count = count;
  r->complete = complete;
  r->resume = resume;
  char *at = reinterpret_cast<char *>(nodes + count);
  r->domain = at;
  at = store_text(at, key.domain, lengths.domain);
  r->directory = at;
  at = store_text(at, key.directory, lengths.directory);
  r->value = at;
  store_text(at, key.value, lengths.value);
  r->directory_shared = key.directory_shared;
  r->directory_value = key.directory;
  r->category = key.category;
  r->secure_mode = key.secure_mode;
}

size_t block_size(size_t needed) { return (needed + kBlockStep - 1) / kBlockStep * kBlockStep; }

// The way of KEY's set that KEY takes: its own entry when it has one (a
// resolution that changed since, refilled in place), else the older way.
Entry *way_for(const Key &key) {
  Entry *set = memo_sets[set_of(key)];
  Entry *e = &set[0];
  for (size_t way = 0; way < kWays; ++way) {
    if (matches(set[way].record.relaxed(), key)) return &set[way];
    if (set[way].filled.relaxed() < e->filled.relaxed()) e = &set[way];
  }
  return e;
}

#if TOLK_THREAD_SAFE

// Records replaced on the shared side, which readers may still hold; and
// spares, which no one holds.  Both lists are changed under the fill mutex
// or by a call that holds the lock alone.
constexpr size_t kMaxRetired = 16;
constexpr size_t kMaxSpares = 16;
Record *retired = nullptr;
size_t retired_count = 0;
Record *spares = nullptr;
size_t spare_count = 0;
platform::Mutex shared_fill_mutex;

// Under the lock alone: no call holds a retired record any more.  They
// become spares, up to kMaxSpares; the rest are released.
void recycle_retired() {
  while (Record *r = retired) {
    retired = r->next;
    if (spare_count < kMaxSpares) {
      r->next = spares;
      spares = r;
      ++spare_count;
    } else {
      mem::release(r);
    }
  }
  retired_count = 0;
}

// A spare of at least NEEDED bytes, taken off the list; NULL when none.
Record *take_spare(size_t needed) {
  for (Record **link = &spares; *link != nullptr; link = &(*link)->next) {
    Record *r = *link;
    if (r->capacity >= needed) {
      *link = r->next;
      --spare_count;
      return r;
    }
  }
  return nullptr;
}

bool fill_shared(const Key &key, const Lengths &lengths, const Resolution &resolution,
                 bool complete, size_t resume) {
  const size_t needed = sizeof(Record) + resolution.count() * sizeof(catalog_file *) +
                        lengths.text();
  shared_fill_mutex.lock();
  Entry *e = way_for(key);
  Record *old = e->record.relaxed();
  Record *r = nullptr;
  const bool retired_full = retired_count >= kMaxRetired;
  if (!retired_full) {
    r = take_spare(needed);
    if (r == nullptr) {
      r = static_cast<Record *>(mem::alloc_shared(block_size(needed)));
      if (r != nullptr) r->capacity = block_size(needed);
    }
  }
  if (r == nullptr) {
    shared_fill_mutex.unlock();
    // The retired list is full: a call alone makes them spares, and fills.
    if (retired_full) sync::may_change_state();
    return false;
  }
  write_record(r, key, lengths, resolution, complete, resume);
  e->record.release(r);
  if (old != nullptr) {
    old->next = retired;
    retired = old;
    ++retired_count;
  }
  e->filled.set_relaxed(++fill_count);
  shared_fill_mutex.unlock();
  return true;
}

void release_lists() {
  recycle_retired();
  while (Record *r = spares) {
    spares = r->next;
    mem::release(r);
  }
  spare_count = 0;
}

#else

void recycle_retired() {}
void release_lists() {}

#endif  // TOLK_THREAD_SAFE

}  // namespace

bool fill(const Key &key, const Resolution &resolution, bool complete, size_t resume) {
  if (memo_disabled || !resolution.kept()) return false;
  const Lengths lengths{std::strlen(key.domain), std::strlen(key.directory),
                        std::strlen(key.value)};
  if (lengths.text() > kMaxKeyText) return false;
#if TOLK_THREAD_SAFE
  if (sync::on_shared_side()) return fill_shared(key, lengths, resolution, complete, resume);
#endif
  // No other call runs now.
  recycle_retired();
  Entry *e = way_for(key);
  Record *r = e->record.relaxed();
  const size_t needed = sizeof(Record) + resolution.count() * sizeof(catalog_file *) +
                        lengths.text();
  if (r == nullptr || r->capacity < needed) {
    const size_t capacity = block_size(needed);
    auto *block = static_cast<Record *>(mem::alloc(capacity));
    if (block == nullptr) return false;  // the old entry stays as it was
    block->capacity = capacity;
    mem::release(r);
    r = block;
  }
  write_record(r, key, lengths, resolution, complete, resume);
  e->record.release(r);
  e->filled.set_relaxed(++fill_count);
  return true;
}

void reset(bool enabled) {
  for (auto &set : memo_sets)
    for (Entry &e : set) {
      mem::release(e.record.relaxed());
      e.record.release(nullptr);
      e.filled.set_relaxed(0);
    }
  release_lists();
  fill_count = 0;
  memo_disabled = !enabled;
}

size_t TEST_entries() {
  size_t n = 0;
  for (const auto &set : memo_sets)
    for (const Entry &e : set) n += e.record.relaxed() != nullptr;
  return n;
}

}  // namespace tolk::memo
