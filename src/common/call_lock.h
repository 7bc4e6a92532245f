// The process-wide lock of the thread-safe build, taken once by each
// exported call that touches process-wide state.
//
// A translation hit in the steady state only reads: the bindings, the
// default domain, the candidate nodes and settled catalogs, converted
// entries already made.  Such calls run on a shared side that many threads
// hold at once; every call that changes state runs on the exclusive side,
// alone, so the state sees the calls one after another as in the default
// build.  A call cannot always tell beforehand which it is (a first lookup
// loads, a new message is converted), so translation calls start shared and
// every site that would change state asks may_change_state() first: on the
// shared side the answer is no, the site gives up without a change, and the
// whole call is repeated on the exclusive side.
//
// A reader marks a cache line of its own thread (its reader slot) active
// and reads the writer flag; readers never write a line another reader
// reads, so hits scale with threads.  A writer takes the host mutex,
// raises the flag and waits until no slot is active.  The two sides need a
// full barrier between their store and their load (each must see the
// other's mark or be seen): where the host can put a barrier into every
// thread of the process at once, the writer does that and the reader's
// mark is a plain store, so that the shared side costs a reader about what
// a call through one more function does; elsewhere the reader's store is
// an exchange.
//
// In the default build there is no lock: may_change_state() is a constant
// true and the call helpers call straight through.
#ifndef TOLK_COMMON_CALL_LOCK_H
#define TOLK_COMMON_CALL_LOCK_H

#if TOLK_THREAD_SAFE
#include <atomic>
#include <cstdint>

#include "common/observer.h"
#endif

namespace tolk::sync {

#if TOLK_THREAD_SAFE

enum class Side : uint8_t { kNone, kShared, kExclusive };

// One per thread that has called in; on its own cache line.
struct alignas(64) ReaderSlot {
  std::atomic<uint32_t> active{0};  // 1 while its thread is on the shared side
  std::atomic<uint32_t> owned{0};   // 1 while a living thread holds it
};

struct ThreadState {
  ReaderSlot *slot;  // NULL until the thread's first call (or when none was free)
  Side side;         // the side the thread's current call holds
  bool repeat;       // a site refused a change on the shared side
  bool exited;       // the thread's slot was given back at its exit
};

extern constinit thread_local ThreadState current_call
    __attribute__((tls_model("initial-exec")));
extern std::atomic<uint32_t> writer_present;
// Whether writers put a barrier into every thread: set once, under the
// writer mutex, before the first slot is handed out.
extern bool writers_use_process_barrier;

// Out of line: a writer was met, or the thread has no slot yet.
bool enter_shared_waiting(ThreadState &self);
void enter_exclusive(ThreadState &self);
void leave_exclusive(ThreadState &self);

inline bool enter_shared(ThreadState &self) {
  ReaderSlot *slot = self.slot;
  if (__builtin_expect(slot == nullptr, 0)) return false;
  // Store, full barrier (the writer's, or the exchange's), load; the writer
  // does the same the other way round, so one of the two sees the other.
  if (__builtin_expect(writers_use_process_barrier, 1)) {
    slot->active.store(1, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
  } else {
    slot->active.store(1, std::memory_order_seq_cst);
  }
  if (__builtin_expect(writer_present.load(std::memory_order_seq_cst) != 0, 0))
    return enter_shared_waiting(self);
  self.side = Side::kShared;
  return true;
}

// For tests, before the process's first call: readers mark their slot with
// an exchange, as on a host without the process-wide barrier.
void TEST_refuse_process_barrier();

inline void leave_shared(ThreadState &self) {
  self.side = Side::kNone;
  self.slot->active.store(0, std::memory_order_release);
}

// Whether the running call may change process-wide state.  On the shared
// side: no, and the call is marked to be repeated on the exclusive side;
// the caller gives up the change and leaves the state as it found it.
inline bool may_change_state() {
  ThreadState &self = current_call;
  if (__builtin_expect(self.side != Side::kShared, 1)) return true;
  self.repeat = true;
  return false;
}

// Whether the running call holds the shared side: for a cache that a
// call fills when it may and otherwise leaves alone, without the repeat.
inline bool on_shared_side() { return current_call.side == Side::kShared; }

// Holds the exclusive side for its lifetime.  Taken while the thread
// already holds the lock (a nested entry), it holds nothing: the entry runs
// as part of the outer call.
class ExclusiveSide {
 public:
  ExclusiveSide() : self_(current_call), outer_(self_.side != Side::kNone) {
    if (!outer_) enter_exclusive(self_);
  }
  ExclusiveSide(const ExclusiveSide &) = delete;
  ExclusiveSide &operator=(const ExclusiveSide &) = delete;
  ~ExclusiveSide() {
    if (!outer_) leave_exclusive(self_);
  }

 private:
  ThreadState &self_;
  const bool outer_;
};

// Runs CALL on the exclusive side.
template <typename Call>
inline decltype(auto) exclusive_call(Call &&call) {
  ExclusiveSide hold;
  return call();
}

// Runs SHARED on the shared side, and ALONE (the same work) on the
// exclusive side when SHARED needed to change state.  An observed call (a
// tool's) runs on the exclusive side at once, so that each step is reported
// once; a nested entry runs SHARED as part of the outer call.  Two callables
// so that the work can be inline once: ALONE may enter the same call again,
// which then runs nested.
template <typename Shared, typename Alone>
inline auto shared_call(Shared &&shared, Alone &&alone) {
  ThreadState &self = current_call;
  if (self.side != Side::kNone) return shared();
  if (__builtin_expect(!observe::installed(), 1) && enter_shared(self)) {
    auto result = shared();
    leave_shared(self);
    if (__builtin_expect(!self.repeat, 1)) return result;
    self.repeat = false;
  }
  enter_exclusive(self);
  auto result = alone();
  leave_exclusive(self);
  return result;
}

// Runs CALL on the shared side, and again on the exclusive side when it
// needed to change state.
template <typename Call>
inline auto shared_call(Call &&call) {
  return shared_call(call, call);
}

// Stores VALUE into TARGET, a field of process-wide state, where it
// differs: storing the same value again is still a write, which the reads of
// other threads on the shared side would race with.
template <typename T>
inline void store(T &target, T value) {
  if (target != value) target = value;
}

#else  // no locks

constexpr bool may_change_state() { return true; }
constexpr bool on_shared_side() { return false; }

template <typename T>
inline void store(T &target, T value) {
  target = value;
}

// Holds nothing.  (A constructor of its own, so that a guard that is
// never used is no unused variable to the compiler.)
class ExclusiveSide {
 public:
  ExclusiveSide() {}
};

template <typename Call>
inline decltype(auto) exclusive_call(Call &&call) {
  return call();
}

template <typename Call>
inline auto shared_call(Call &&call) {
  return call();
}

template <typename Shared, typename Alone>
inline auto shared_call(Shared &&shared, Alone &&) {
  return shared();
}

#endif  // TOLK_THREAD_SAFE

}  // namespace tolk::sync

#endif  // TOLK_COMMON_CALL_LOCK_H
