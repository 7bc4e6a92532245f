#include "common/alloc.h"

#if TOLK_THREAD_SAFE
#include <atomic>
#endif
#include <cstdlib>
#include <cstring>

#include "common/call_lock.h"

namespace {

// Constant-initialised: nothing runs at load.  The counters are atomic in
// the thread-safe build, where alloc_shared() runs on the shared side.
#if TOLK_THREAD_SAFE
std::atomic<uint64_t> attempt_count{0};
std::atomic<int64_t> live_block_count{0};
#else
uint64_t attempt_count = 0;
int64_t live_block_count = 0;
#endif
uint64_t fail_at_attempt = 0;
bool fail_persistently = false;
bool has_fired = false;
const void *first_failed_site = nullptr;

// Read and counted from either side of the thread-safe build's lock.
#if TOLK_THREAD_SAFE
std::atomic<uint64_t> failure_count{0};
inline void count_failure() { failure_count.fetch_add(1, std::memory_order_relaxed); }
inline uint64_t failures_so_far() { return failure_count.load(std::memory_order_relaxed); }
#else
uint64_t failure_count = 0;
inline void count_failure() { ++failure_count; }
inline uint64_t failures_so_far() { return failure_count; }
#endif

// True when this allocation attempt, made from SITE, is to fail by the
// test seam.
inline bool inject_fault(const void *site) {
  const uint64_t attempt = ++attempt_count;
  if (__builtin_expect(fail_at_attempt == 0, 1)) return false;
  if (attempt == fail_at_attempt || (fail_persistently && attempt > fail_at_attempt)) {
    if (!has_fired) first_failed_site = site;
    has_fired = true;
    count_failure();
    return true;
  }
  return false;
}

// The same for state that only a call holding the lock alone may make:
// a call that shares the lock with others (and so must change nothing) is
// refused the memory, and repeated alone.
inline bool inject(const void *site) {
  if (!tolk::sync::may_change_state()) {
    count_failure();
    return true;
  }
  return inject_fault(site);
}

// P, the heap's answer, counted.
inline void *counted(void *p) {
  if (p)
    ++live_block_count;
  else
    count_failure();
  return p;
}

void *alloc_from(size_t size, const void *site) {
  if (inject(site)) return nullptr;
  return counted(std::malloc(size == 0 ? 1 : size));
}

char *dup_from(const char *text, size_t length, const void *site) {
  char *p = static_cast<char *>(alloc_from(length + 1, site));
  if (!p) return nullptr;
  std::memcpy(p, text, length);
  p[length] = '\0';
  return p;
}

}  // namespace

namespace tolk::mem {

// Each entry point records its caller, so that tests can tell allocation
// sites apart.
__attribute__((noinline)) void *alloc(size_t size) {
  return alloc_from(size, __builtin_return_address(0));
}

__attribute__((noinline)) void *alloc_shared(size_t size) {
  if (inject_fault(__builtin_return_address(0))) return nullptr;
  return counted(std::malloc(size == 0 ? 1 : size));
}

__attribute__((noinline)) void *zalloc(size_t count, size_t size) {
  if (inject(__builtin_return_address(0))) return nullptr;
  return counted(std::calloc(count == 0 ? 1 : count, size == 0 ? 1 : size));
}

__attribute__((noinline)) void *resize(void *block, size_t size) {
  if (inject(__builtin_return_address(0))) return nullptr;
  void *p = std::realloc(block, size == 0 ? 1 : size);
  if (p == nullptr) count_failure();
  if (p && !block) ++live_block_count;
  return p;
}

__attribute__((noinline)) char *dup(const char *text) {
  return dup_from(text, std::strlen(text), __builtin_return_address(0));
}

__attribute__((noinline)) char *dup_n(const char *text, size_t length) {
  return dup_from(text, length, __builtin_return_address(0));
}

uint64_t failures() { return failures_so_far(); }

void release(void *block) {
  if (!block) return;
  --live_block_count;
  std::free(block);
}

}  // namespace tolk::mem

namespace tolk::fault {

void fail_at(uint64_t nth, bool persistent) {
  attempt_count = 0;
  has_fired = false;
  first_failed_site = nullptr;
  fail_at_attempt = nth;
  fail_persistently = persistent;
}

void reset() { fail_at(0, false); }

uint64_t attempts() { return attempt_count; }

bool fired() { return has_fired; }

const void *fired_site() { return first_failed_site; }

int64_t live_blocks() { return live_block_count; }

}  // namespace tolk::fault
