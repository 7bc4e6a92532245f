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
// and reads the entry gate; readers never write a line another reader
// reads, so hits scale with threads.  A writer takes the host mutex,
// raises its bit in the gate and waits until no slot is active.  The two
// sides need a full barrier between their store and their load (each must
// see the other's mark or be seen): where the host can put a barrier into
// every thread of the process at once, the writer does that and the
// reader's mark is a plain store, so that the shared side costs a reader
// about what a call through one more function does; elsewhere the reader's
// store is an exchange, out of line.
//
// What a shared entry tests is folded into two words: the thread's own
// (its slot's address, whether it marks the slot with a plain store, and
// whether its call holds the exclusive side) and the gate (a writer, an
// installed observer); the shared side itself is the slot's mark.  A
// thread with a plain mark, outside any call, meeting a closed gate is all
// a shared entry checks; everything else (a nested entry, no slot yet,
// exchange marks, a writer, an observer) takes the way out of line.  The
// call then leaves through its slot alone, without the thread's word.
//
// In the default build there is no lock: may_change_state() is a constant
// true and the call helpers call straight through.
#ifndef TOLK_COMMON_CALL_LOCK_H
#define TOLK_COMMON_CALL_LOCK_H

#if TOLK_THREAD_SAFE
#include <atomic>
#include <cstdint>
#endif

namespace tolk::sync {

#if TOLK_THREAD_SAFE

enum class Side : uint8_t { kNone, kShared, kExclusive };

// One per thread that has called in; on its own cache line, so that the
// low six bits of its address are free for the thread's flags.
struct alignas(64) ReaderSlot {
  // 1 while its thread's call holds the shared side.
  std::atomic<uint32_t> active{0};
  std::atomic<uint32_t> owned{0};  // 1 while a living thread holds it
  // A site refused a change on the shared side; its thread's own.
  bool repeat = false;
};

// The flags of a thread's word, beside its slot's address.
namespace word {
// The thread marks its slot with a plain store (writers put the barrier
// into every thread), and holds no exclusive side: the shared side is
// entered inline unless the slot is marked already (a nested entry).
constexpr uintptr_t kPlainMark = 1;
constexpr uintptr_t kExclusive = 2;  // the thread's call holds the exclusive side
constexpr uintptr_t kFlags = 63;
static_assert(alignof(ReaderSlot) > kFlags);
}  // namespace word

struct ThreadState {
  uintptr_t word;  // the slot's address (0 until the thread's first call) | flags
  bool exited;     // the thread's slot was given back at its exit
};

extern constinit thread_local ThreadState current_call
    __attribute__((tls_model("initial-exec")));

// Nonzero sends every shared entry out of line: a writer holds or is
// taking the exclusive side, or an observer is installed (an observed call
// runs alone, so that each step is reported once).  Hidden: read at every
// entry, straight rather than through the global offset table.
extern std::atomic<uint32_t> entry_gate __attribute__((visibility("hidden")));
constexpr uint32_t kGateWriter = 1;
constexpr uint32_t kGateObserved = 2;

inline ReaderSlot *slot_of(uintptr_t thread_word) {
  return reinterpret_cast<ReaderSlot *>(thread_word & ~word::kFlags);
}

// How a shared entry went: SLOT is the marked slot of a call that holds the
// shared side.
struct SharedEntry {
  enum How : uint8_t {
    kShared,
    kNested,  // the thread is inside a call already: run as part of it
    kAlone,   // the call must take the exclusive side
  };
  ReaderSlot *slot;
  How how;
};

// Out of line: everything but a thread with a plain mark, outside any
// call, meeting a closed gate.
SharedEntry enter_shared_slowly(ThreadState &self);
void enter_exclusive(ThreadState &self);
void leave_exclusive(ThreadState &self);

inline SharedEntry enter_shared(ThreadState &self) {
  const uintptr_t outside = self.word;
  if (__builtin_expect((outside & word::kPlainMark) != 0, 1)) {
    ReaderSlot *slot = slot_of(outside);
    if (__builtin_expect(slot->active.load(std::memory_order_relaxed) == 0, 1)) {
      // Store, full barrier (the writer's), load; the writer does the same
      // the other way round, so one of the two sees the other.
      slot->active.store(1, std::memory_order_relaxed);
      std::atomic_signal_fence(std::memory_order_seq_cst);
      if (__builtin_expect(entry_gate.load(std::memory_order_seq_cst) == 0, 1))
        return {slot, SharedEntry::kShared};
      slot->active.store(0, std::memory_order_release);
    }
  }
  return enter_shared_slowly(self);
}

// Leaves the shared side; false when a site asked for the call to be
// repeated on the exclusive side.
inline bool leave_shared(ReaderSlot *slot) {
  slot->active.store(0, std::memory_order_release);
  if (__builtin_expect(!slot->repeat, 1)) return true;
  slot->repeat = false;
  return false;
}

// For tests, before the process's first call: readers mark their slot with
// an exchange, as on a host without the process-wide barrier.
void TEST_refuse_process_barrier();

// Opens or closes the gate's observer bit (observe::install()).
void observe_calls(bool observed);

// The slot of the thread's call when it holds the shared side, else NULL.
inline ReaderSlot *shared_slot() {
  ReaderSlot *slot = slot_of(current_call.word);
  if (slot == nullptr || slot->active.load(std::memory_order_relaxed) == 0) return nullptr;
  return slot;
}

// Whether the running call may change process-wide state.  On the shared
// side: no, and the call is marked to be repeated on the exclusive side;
// the caller gives up the change and leaves the state as it found it.
inline bool may_change_state() {
  ReaderSlot *slot = shared_slot();
  if (__builtin_expect(slot == nullptr, 1)) return true;
  slot->repeat = true;
  return false;
}

// Whether the running call holds the shared side: for a cache that a
// call fills when it may and otherwise leaves alone, without the repeat.
inline bool on_shared_side() { return shared_slot() != nullptr; }

// The side the thread's call holds, and whether a repeat was asked for
// (for tests).
inline Side current_side() {
  if (on_shared_side()) return Side::kShared;
  return (current_call.word & word::kExclusive) != 0 ? Side::kExclusive : Side::kNone;
}
inline bool repeat_asked() {
  ReaderSlot *slot = shared_slot();
  return slot != nullptr && slot->repeat;
}

// Holds the exclusive side for its lifetime.  Taken while the thread
// already holds the lock (a nested entry), it holds nothing: the entry runs
// as part of the outer call.
class ExclusiveSide {
 public:
  ExclusiveSide() : self_(current_call), outer_(current_side() != Side::kNone) {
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
// tool's) runs ALONE on the exclusive side at once, and a nested entry
// runs ALONE as part of the outer call: SHARED may leave out what only an
// observer needs.  Two callables so that the work can be inline once.
template <typename Shared, typename Alone>
inline auto shared_call(Shared &&shared, Alone &&alone) {
  ThreadState &self = current_call;
  const SharedEntry entry = enter_shared(self);
  if (__builtin_expect(entry.how == SharedEntry::kShared, 1)) {
    auto result = shared();
    if (__builtin_expect(leave_shared(entry.slot), 1)) return result;
  } else if (entry.how == SharedEntry::kNested) {
    return alone();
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
