#include "common/observer.h"

namespace tolk::observe {

Observer *g_observer = nullptr;

}  // namespace tolk::observe
