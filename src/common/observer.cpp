#include "common/observer.h"

namespace tolk::observe {

Observer *active_observer = nullptr;

}  // namespace tolk::observe
