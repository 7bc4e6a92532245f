#include "common/observer.h"

namespace tolk::observe {

Observer *current = nullptr;

}  // namespace tolk::observe
