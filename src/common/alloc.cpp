#include "common/alloc.h"

#include <cstdlib>
#include <cstring>

namespace {

// Constant-initialised: nothing runs at load.
uint64_t g_attempts = 0;
uint64_t g_fail_at = 0;
bool g_persistent = false;
bool g_fired = false;
int64_t g_live = 0;

// True when this allocation attempt is to fail.
inline bool inject() {
  ++g_attempts;
  if (__builtin_expect(g_fail_at == 0, 1)) return false;
  if (g_attempts == g_fail_at || (g_persistent && g_attempts > g_fail_at)) {
    g_fired = true;
    return true;
  }
  return false;
}

}  // namespace

namespace tolk::mem {

void *alloc(size_t size) {
  if (inject()) return nullptr;
  void *p = std::malloc(size == 0 ? 1 : size);
  if (p) ++g_live;
  return p;
}

void *zalloc(size_t count, size_t size) {
  if (inject()) return nullptr;
  void *p = std::calloc(count == 0 ? 1 : count, size == 0 ? 1 : size);
  if (p) ++g_live;
  return p;
}

void *resize(void *block, size_t size) {
  if (inject()) return nullptr;
  void *p = std::realloc(block, size == 0 ? 1 : size);
  if (p && !block) ++g_live;
  return p;
}

char *dup(const char *text) { return dup_n(text, std::strlen(text)); }

char *dup_n(const char *text, size_t length) {
  char *p = static_cast<char *>(alloc(length + 1));
  if (!p) return nullptr;
  std::memcpy(p, text, length);
  p[length] = '\0';
  return p;
}

void release(void *block) {
  if (!block) return;
  --g_live;
  std::free(block);
}

}  // namespace tolk::mem

namespace tolk::fault {

void fail_at(uint64_t nth, bool persistent) {
  g_attempts = 0;
  g_fired = false;
  g_fail_at = nth;
  g_persistent = persistent;
}

void reset() { fail_at(0, false); }

uint64_t attempts() { return g_attempts; }

bool fired() { return g_fired; }

int64_t live_blocks() { return g_live; }

}  // namespace tolk::fault
