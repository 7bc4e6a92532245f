// Host threads services for the thread-safe build: mutex, once-only
// initialisation, yield, thread-exit and fork hooks, the process barrier.
#include "platform/platform.h"

#if TOLK_THREAD_SAFE

#include <linux/membarrier.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tolk::platform {

void yield() { sched_yield(); }

bool process_barrier_available() {
  const long commands = syscall(__NR_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
  if (commands < 0 || (commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0) return false;
  return syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
}

void process_barrier() { syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0); }

void run_once(Once *once, void (*init)()) { pthread_once(once, init); }

namespace {

pthread_key_t thread_exit_key;
bool thread_exit_key_made = false;
void (*thread_exit_hook)(void *) = nullptr;
Once thread_exit_key_once = kOnceInit;

void run_at_exit(void *value) { thread_exit_hook(value); }
void make_exit_key() { thread_exit_key_made = pthread_key_create(&thread_exit_key, run_at_exit) == 0; }

}  // namespace

bool on_thread_exit(void (*at_exit)(void *), void *value) {
  // The same function at every call: stored once, so that later calls only
  // read it, as the hooks of threads exiting meanwhile do.
  if (thread_exit_hook != at_exit) thread_exit_hook = at_exit;
  run_once(&thread_exit_key_once, make_exit_key);
  return thread_exit_key_made && pthread_setspecific(thread_exit_key, value) == 0;
}

bool on_fork(void (*prepare)(), void (*parent)(), void (*child)()) {
  return pthread_atfork(prepare, parent, child) == 0;
}

}  // namespace tolk::platform

#endif  // TOLK_THREAD_SAFE
