// Standard-tree paths built on the heap (through the allocation seam).
#include "common/unixroot_path.h"

#include <cstdint>
#include <cstring>

#include "common/alloc.h"
#include "platform/platform.h"

namespace tolk {

char *prefixed_path(const char *root, const char *drive, size_t drive_length,
                    const char *path) {
  const char *prefix = root != nullptr ? root : drive;
  const size_t prefix_length = root != nullptr ? std::strlen(root) : drive_length;
  const size_t path_length = std::strlen(path);
  // A prefix of outside input (X11ROOT) may be of any length.
  if (prefix_length > SIZE_MAX - path_length - 1) return nullptr;
  char *out = static_cast<char *>(mem::alloc(prefix_length + path_length + 1));
  if (out == nullptr) return nullptr;
  std::memcpy(out, prefix, prefix_length);
  std::memcpy(out + prefix_length, path, path_length + 1);
  return out;
}

char *unixroot_path(const char *path, bool home_allowed) {
  char drive[2];
  const size_t n = platform::standard_drive(home_allowed, drive);
  return prefixed_path(nullptr, drive, n, path);
}

}  // namespace tolk
