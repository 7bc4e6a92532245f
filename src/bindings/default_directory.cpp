// The default catalog directory: the standard directory on the drive of
// UNIXROOT, recomputed at every call and stored once per distinct text.
#include <cstring>

#include "bindings/bindings.h"
#include "bindings/shared_directory.h"
#include "common/call_lock.h"
#include "platform/platform.h"

extern "C" {
const char *_nl_default_dirname__ = nullptr;
}

namespace tolk {
namespace {

// The value the last refresh stored and the drive prefix it was made with.
// While _nl_default_dirname__ still holds that very value (a shared value,
// never changed), a refresh from the same drive would compose the same
// text: it is left as it is without composing or comparing text.
const char *refreshed_value = nullptr;
char refreshed_drive[2] = {0, 0};
size_t refreshed_drive_length = 0;

}  // namespace

void refresh_default_dirname() { refresh_default_dirname(platform::environment("UNIXROOT")); }

void refresh_default_dirname(const char *unixroot) {
  char text[platform::kStandardDirectorySize];
  const size_t n = platform::drive_prefix(unixroot, text);
  const char *current = _nl_default_dirname__;
  if (current != nullptr && current == refreshed_value && n == refreshed_drive_length &&
      (n == 0 || (text[0] == refreshed_drive[0] && text[1] == refreshed_drive[1])))
    return;
  std::memcpy(text + n, platform::kStandardDirectory, sizeof platform::kStandardDirectory);
  if (current && std::strcmp(current, text) == 0) return;
  if (!sync::may_change_state()) return;
  // When the new value cannot be stored the previous one stays.
  const char *stored = shared_directory(text);
  if (stored) {
    _nl_default_dirname__ = stored;
    refreshed_value = stored;
    refreshed_drive_length = n;
    std::memcpy(refreshed_drive, text, n);
  }
}

}  // namespace tolk
