#include "common/alloc.h"

#include <cstdlib>
#include <cstring>

namespace {

// Constant-initialised: nothing runs at load.
uint64_t attempt_count = 0;
uint64_t fail_at_attempt = 0;
bool fail_persistently = false;
bool has_fired = false;
const void *first_failed_site = nullptr;
int64_t live_block_count = 0;

// True when this allocation attempt, made from SITE, is to fail.
inline bool inject(const void *site) {
  ++attempt_count;
  if (__builtin_expect(fail_at_attempt == 0, 1)) return false;
  if (attempt_count == fail_at_attempt || (fail_persistently && attempt_count > fail_at_attempt)) {
    if (!has_fired) first_failed_site = site;
    has_fired = true;
    return true;
  }
  return false;
}

void *alloc_from(size_t size, const void *site) {
  if (inject(site)) return nullptr;
  void *p = std::malloc(size == 0 ? 1 : size);
  if (p) ++live_block_count;
  return p;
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

__attribute__((noinline)) void *zalloc(size_t count, size_t size) {
  if (inject(__builtin_return_address(0))) return nullptr;
  void *p = std::calloc(count == 0 ? 1 : count, size == 0 ? 1 : size);
  if (p) ++live_block_count;
  return p;
}

__attribute__((noinline)) void *resize(void *block, size_t size) {
  if (inject(__builtin_return_address(0))) return nullptr;
  void *p = std::realloc(block, size == 0 ? 1 : size);
  if (p && !block) ++live_block_count;
  return p;
}

__attribute__((noinline)) char *dup(const char *text) {
  return dup_from(text, std::strlen(text), __builtin_return_address(0));
}

__attribute__((noinline)) char *dup_n(const char *text, size_t length) {
  return dup_from(text, length, __builtin_return_address(0));
}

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
