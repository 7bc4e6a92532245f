// Effective directory of a binding.  Every value read from the environment
// is outside input of any length: the X11ROOT string is formatted with a
// bound taken from the allocation, and only two characters of UNIXROOT and
// HOME are ever used.
#include "api/effective_directory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "common/unixroot.h"
#include "platform/path.h"

namespace tolk {
namespace {

constexpr char kX11Directory[] = "/XFree86/lib/X11/locale";
constexpr size_t kX11Length = sizeof kX11Directory - 1;  // 23
// With a drive letter only the directory part is compared: its first 17
// characters, "/XFree86/lib/X11/".
constexpr size_t kX11PartLength = 17;
// A directory with a drive letter must be longer than this to be taken for
// the X Window System's one.
constexpr size_t kX11DriveMinimum = 20;

constexpr char kStandardDirectory[] = "/usr/share/locale";

constexpr unsigned char ascii_lower(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 0x20) : c;
}

// Whether the first N bytes of A and B are equal with ASCII letters folded;
// a NUL in A before N bytes ends it unequal, so A need not be N long.
bool ascii_equal_n(const char *a, const char *b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(a[i]);
    if (ascii_lower(ca) != ascii_lower(static_cast<unsigned char>(b[i])))
      return false;
    if (ca == '\0') return false;
  }
  return true;
}

bool unixroot_has_drive() {
  const char *root = std::getenv("UNIXROOT");
  return root != nullptr && root[0] != '\0' && root[1] == ':';
}

char *under_x11root(const char *root) {
  const size_t size = std::strlen(root) + kX11Length + 1;
  char *out = static_cast<char *>(mem::alloc(size));
  if (out == nullptr) return nullptr;
  const int written = std::snprintf(out, size, "%s%s", root, kX11Directory);
  // snprintf cannot report lengths beyond INT_MAX: such a value is refused
  // like storage that cannot be had, never cut short silently.
  if (written < 0 || static_cast<size_t>(written) != size - 1) {
    mem::release(out);
    return nullptr;
  }
  return out;
}

}  // namespace

const char *effective_directory(const char *given, bool *made) {
  *made = false;
  char *out = nullptr;
  if (platform::drive_letter(given) == 0) {
    if (ascii_equal_n(given, kX11Directory, kX11Length)) {
      const char *root = std::getenv("X11ROOT");
      if (root == nullptr) return given;
      out = under_x11root(root);
    } else {
      out = unixroot_path(kStandardDirectory, given[0] == '/');
    }
  } else {
    const platform::PathParts parts = platform::split_path(given);
    const size_t length = parts.drive_length + parts.directory_length +
                          parts.name_length + parts.extension_length;
    if (length > kX11DriveMinimum && parts.directory_length >= kX11PartLength &&
        ascii_equal_n(parts.directory, kX11Directory, kX11PartLength))
      return given;
    if (!unixroot_has_drive()) return given;
    out = unixroot_path(kStandardDirectory, false);
  }
  *made = out != nullptr;
  return out;
}

}  // namespace tolk
