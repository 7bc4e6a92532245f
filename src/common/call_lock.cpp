// Reader slots, the writer side and the fork handlers of the process-wide
// call lock (thread-safe build only).
#include "common/call_lock.h"

#if TOLK_THREAD_SAFE

#include <cstddef>

#include "platform/platform.h"

namespace tolk::sync {

constinit thread_local ThreadState current_call
    __attribute__((tls_model("initial-exec"))) = {0, false};
__attribute__((visibility("hidden"))) std::atomic<uint32_t> entry_gate{0};

namespace {

// A fixed table: no allocation, so a thread's first call draws nothing
// from the heap.  Threads beyond it (that many at once) use the exclusive
// side for every call.
constexpr size_t kSlots = 256;
ReaderSlot reader_slots[kSlots];
size_t reader_slots_used = 0;  // high-water mark; changed only under writer_mutex

platform::Mutex writer_mutex;
// Whether writers put a barrier into every thread: set once, under
// writer_mutex, before the first slot is handed out.
bool writers_use_process_barrier = false;
bool process_set_up = false;           // the barrier; under writer_mutex
bool process_barrier_refused = false;  // TEST_refuse_process_barrier()
platform::Once fork_handlers_once = platform::kOnceInit;

// Gives the slot back when its thread exits.
void return_slot(void *slot) {
  static_cast<ReaderSlot *>(slot)->owned.store(0, std::memory_order_release);
  ThreadState &self = current_call;
  self.word = 0;
  self.exited = true;
}

// The word of a thread outside any call that holds SLOT (or none).  Under
// writer_mutex, or in the child of a fork.
uintptr_t outside_word(ReaderSlot *slot) {
  if (slot == nullptr) return 0;
  return reinterpret_cast<uintptr_t>(slot) | (writers_use_process_barrier ? word::kPlainMark : 0);
}

// Under writer_mutex.
void claim_slot(ThreadState &self) {
  ReaderSlot *slot = nullptr;
  for (size_t i = 0; i < reader_slots_used && slot == nullptr; ++i) {
    uint32_t free_slot = 0;
    if (reader_slots[i].owned.compare_exchange_strong(free_slot, 1, std::memory_order_acquire))
      slot = &reader_slots[i];
  }
  if (slot == nullptr && reader_slots_used < kSlots) {
    slot = &reader_slots[reader_slots_used++];
    slot->owned.store(1, std::memory_order_relaxed);
  }
  if (slot == nullptr) return;
  // A slot that would never come back is not taken: the thread then uses
  // the exclusive side.
  if (!platform::on_thread_exit(return_slot, slot)) {
    slot->owned.store(0, std::memory_order_relaxed);
    return;
  }
  self.word = reinterpret_cast<uintptr_t>(slot);
}

// Raises the writer's bit in the gate and waits until no reader is on the
// shared side.  Under writer_mutex.
void drain_readers() {
  entry_gate.fetch_or(kGateWriter, std::memory_order_seq_cst);
  if (writers_use_process_barrier) platform::process_barrier();
  for (size_t i = 0; i < reader_slots_used; ++i) {
    for (unsigned spins = 0; reader_slots[i].active.load(std::memory_order_seq_cst) != 0; ++spins)
      if (spins >= 64) platform::yield();
  }
}

void release_writer() {
  entry_gate.fetch_and(~kGateWriter, std::memory_order_release);
  writer_mutex.unlock();
}

// Fork: the copy is made while the forking thread holds the lock
// exclusively, so the child inherits settled state and no reader in the
// middle of a call; in the child only the forking thread exists, and the
// other threads' slots are free again.
void before_fork() {
  writer_mutex.lock();
  drain_readers();
}

void after_fork_in_parent() { release_writer(); }

void after_fork_in_child() {
  ThreadState &self = current_call;
  ReaderSlot *own = slot_of(self.word);
  for (size_t i = 0; i < reader_slots_used; ++i) {
    if (&reader_slots[i] == own) continue;
    reader_slots[i].active.store(0, std::memory_order_relaxed);
    reader_slots[i].owned.store(0, std::memory_order_relaxed);
  }
  entry_gate.fetch_and(~kGateWriter, std::memory_order_relaxed);
  // The child is a process of its own for the host's barrier: registered
  // afresh, or readers fall back to the exchange (the child has one thread,
  // outside any call, so the switch is safe here).
  if (writers_use_process_barrier) writers_use_process_barrier = platform::process_barrier_available();
  self.word = outside_word(own);
  // The child's one thread is the copy of the one that locked the mutex in
  // before_fork(), so it unlocks it as it would in the parent.
  writer_mutex.unlock();
}

void add_fork_handlers() { platform::on_fork(before_fork, after_fork_in_parent, after_fork_in_child); }

// The fork handlers must be there before any thread can take the lock: a
// fork() that copies the mutex held by another thread's first call, with
// no handler to take it first, leaves the child a mutex that nobody will
// ever release.  So they are added when the library is loaded, and every
// exclusive entry makes sure of them before it locks, for a program linked
// with the library's archive that calls in from a static constructor run
// before this one.
__attribute__((constructor)) void add_fork_handlers_at_load() {
  platform::run_once(&fork_handlers_once, add_fork_handlers);
}

}  // namespace

void TEST_refuse_process_barrier() { process_barrier_refused = true; }

void observe_calls(bool observed) {
  if (observed)
    entry_gate.fetch_or(kGateObserved, std::memory_order_seq_cst);
  else
    entry_gate.fetch_and(~kGateObserved, std::memory_order_seq_cst);
}

SharedEntry enter_shared_slowly(ThreadState &self) {
  const uintptr_t outside = self.word;
  if ((outside & word::kExclusive) != 0) return {nullptr, SharedEntry::kNested};
  ReaderSlot *slot = slot_of(outside);
  if (slot == nullptr) return {nullptr, SharedEntry::kAlone};
  if (slot->active.load(std::memory_order_relaxed) != 0) return {nullptr, SharedEntry::kNested};
  for (;;) {
    // An exchange: a full barrier of its own, whatever the writers do.
    slot->active.store(1, std::memory_order_seq_cst);
    const uint32_t gate = entry_gate.load(std::memory_order_seq_cst);
    if (gate == 0) return {slot, SharedEntry::kShared};
    slot->active.store(0, std::memory_order_release);
    if ((gate & kGateObserved) != 0) return {nullptr, SharedEntry::kAlone};
    // Waits for the writer by queueing behind it on its mutex.
    writer_mutex.lock();
    writer_mutex.unlock();
  }
}

void enter_exclusive(ThreadState &self) {
  platform::run_once(&fork_handlers_once, add_fork_handlers);
  writer_mutex.lock();
  if (!process_set_up) {
    // Once per process, before any thread holds a slot.
    process_set_up = true;
    writers_use_process_barrier = !process_barrier_refused && platform::process_barrier_available();
  }
  if (self.word == 0 && !self.exited) claim_slot(self);
  drain_readers();
  self.word = reinterpret_cast<uintptr_t>(slot_of(self.word)) | word::kExclusive;
}

void leave_exclusive(ThreadState &self) {
  self.word = outside_word(slot_of(self.word));
  release_writer();
}

}  // namespace tolk::sync

#endif  // TOLK_THREAD_SAFE
