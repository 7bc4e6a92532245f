// Allocation for library code, with a fault-injection seam for tests.
//
// Every allocation the library keeps or releases goes through these calls,
// so that tests can make the N-th allocation (or every allocation from the
// N-th on) fail and check that each "memory ran out" path leaves the state
// it promises.  When no fault is armed the seam costs one predictable branch.
#ifndef TOLK_COMMON_ALLOC_H
#define TOLK_COMMON_ALLOC_H

#include <cstddef>
#include <cstdint>

namespace tolk::mem {

void *alloc(size_t size);
void *zalloc(size_t count, size_t size);
// Like realloc: on failure the old block is untouched and NULL comes back.
void *resize(void *block, size_t size);
char *dup(const char *text);
// Copies LENGTH bytes of TEXT and appends a NUL.
char *dup_n(const char *text, size_t length);
void release(void *block);

// alloc() for a cache that calls on the shared side of the thread-safe
// build's lock fill, publishing what they made atomically (the memo of
// resolutions): not refused there, as alloc() is.  NULL when memory ran out.
void *alloc_shared(size_t size);

// Allocations refused so far (by the heap, by the test seam, or on the
// shared side of the thread-safe build's lock), counted for the life of
// the process: a step whose result must last compares it before and after,
// and keeps nothing of a result made while memory ran short.
uint64_t failures();

}  // namespace tolk::mem

// Test control of the seam.  Not exported from the shared library.
namespace tolk::fault {

// Arms the seam: counting from this call, allocation number NTH (1-based)
// fails; with PERSISTENT every later one fails too.  0 disarms.
void fail_at(uint64_t nth, bool persistent);
// Disarms the seam and zeroes the counters.
void reset();
// Allocation attempts since the last reset (or arm).
uint64_t attempts();
// Whether an armed fault has fired since it was armed.
bool fired();
// The code address that made the first failed allocation since the seam
// was armed (NULL when none failed): tells allocation sites apart.
const void *fired_site();
// Blocks currently held by the library (allocated and not released).
int64_t live_blocks();

}  // namespace tolk::fault

#endif  // TOLK_COMMON_ALLOC_H
