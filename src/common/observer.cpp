/*
 * Swaps the observer and keeps the call lock informed.
 */
#include "common/observer.h"

#include "common/call_lock.h"

namespace tolk::observe {

Observer *active_observer = nullptr;

void install(Observer *observer) {
  active_observer = observer;
#if TOLK_THREAD_SAFE
  // NULL lets translation calls run shared again.
  sync::observe_calls(observer != nullptr);
#endif
}

}  // namespace tolk::observe
