// Host services for the thread-safe build: a mutex, a yield, the hook that
// runs around fork().  The default build has no locks, and this header then
// declares nothing.
#ifndef TOLK_PLATFORM_LOCK_H
#define TOLK_PLATFORM_LOCK_H

#if TOLK_THREAD_SAFE

#include <pthread.h>

namespace tolk::platform {

// A plain, non-recursive host mutex; constant-initialised, so a mutex with
// static storage is usable before anything of the library has run.
class Mutex {
 public:
  constexpr Mutex() = default;
  Mutex(const Mutex &) = delete;
  Mutex &operator=(const Mutex &) = delete;

  void lock() { pthread_mutex_lock(&mutex_); }
  void unlock() { pthread_mutex_unlock(&mutex_); }
  // In the child of fork(), where the thread that held the mutex may not
  // exist: makes the mutex unlocked again.
  void reset_in_child();

 private:
  pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
};

// Gives the processor to another thread (a waiting writer spins on this).
void yield();

// A memory barrier in every running thread of the process at once, so that
// threads that only ever order their own accesses with the compiler meet a
// full barrier whenever the caller needs one.  process_barrier_available()
// registers the process for it, once, and says whether the host has it;
// process_barrier() may then be called.
bool process_barrier_available();
void process_barrier();

// Runs INIT once per process, however many threads get here at once; each
// returns after it has run.
using Once = pthread_once_t;
constexpr Once kOnceInit = PTHREAD_ONCE_INIT;
void run_once(Once *once, void (*init)());

// Calls AT_EXIT(VALUE) when the calling thread exits (not for the thread
// that ends the process by returning from main or calling exit).  One hook
// per thread; false when the host could not record it.  The hook points
// into the library, so a threaded build is never unloaded (linked with
// -z nodelete).
bool on_thread_exit(void (*at_exit)(void *), void *value);

// Adds fork handlers: PREPARE runs in the thread that calls fork() before
// the copy is made, PARENT and CHILD after it on each side.  False when the
// host has no room for them.
bool on_fork(void (*prepare)(), void (*parent)(), void (*child)());

}  // namespace tolk::platform

#endif  // TOLK_THREAD_SAFE

#endif  // TOLK_PLATFORM_LOCK_H
