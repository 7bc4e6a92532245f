// The default catalog directory: the standard directory on the drive of
// UNIXROOT, recomputed at every call and stored once per distinct text.
#include <cstring>

#include "bindings/bindings.h"
#include "common/shared_directory.h"
#include "common/call_lock.h"
#include "platform/platform.h"

extern "C" {
const char *_nl_default_dirname__ = nullptr;
}

namespace tolk {

DefaultDirectoryRefresh default_directory_refresh = {nullptr, 0, 0};

void refresh_default_dirname() { refresh_default_dirname(platform::environment("UNIXROOT")); }

void refresh_default_dirname_anew(const char *unixroot) {
  char text[platform::kStandardDirectorySize];
  const size_t n = platform::drive_prefix(unixroot, text);
  const char *current = _nl_default_dirname__;
  std::memcpy(text + n, platform::kStandardDirectory, sizeof platform::kStandardDirectory);
  if (current && std::strcmp(current, text) == 0) return;
  if (!sync::may_change_state()) return;
  // When the new value cannot be stored the previous one stays.
  const char *stored = shared_directory(text);
  if (stored) {
    _nl_default_dirname__ = stored;
    default_directory_refresh = {stored, n == 2 ? text[0] : '\0', static_cast<uint8_t>(n)};
  }
}

}  // namespace tolk
