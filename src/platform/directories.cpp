// The platform's directory rules: the standard tree on the drive of
// UNIXROOT (or, where a site allows it, of HOME), and the effective
// directory of a binding.  Every value read from the environment is outside
// input of any length: the X11ROOT string is formatted with a bound taken
// from the allocation, and only two characters of UNIXROOT and HOME are
// ever used.
#include <cstdio>
#include <cstring>

#include "common/alloc.h"
#include "platform/platform.h"

namespace tolk::platform {
namespace {

constexpr char kX11Directory[] = "/XFree86/lib/X11/locale";
constexpr size_t kX11Length = sizeof kX11Directory - 1;  // 23
// With a drive letter only the directory part is compared: its first 17
// characters, "/XFree86/lib/X11/".
constexpr size_t kX11PartLength = 17;
// A directory with a drive letter must be longer than this to be taken for
// the X Window System's one.
constexpr size_t kX11DriveMinimum = 20;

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
  const char *root = environment("UNIXROOT");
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

size_t standard_drive_of(const char *unixroot, const char *home, char out[2]) {
  const size_t n = drive_prefix(unixroot, out);
  return n != 0 ? n : drive_prefix(home, out);
}

size_t standard_drive(bool home_allowed, char out[2]) {
  const size_t n = drive_prefix(environment("UNIXROOT"), out);
  return n != 0 || !home_allowed ? n : drive_prefix(environment("HOME"), out);
}

char *unixroot_path(const char *path, bool home_allowed) {
  char prefix[2];
  size_t n = standard_drive(home_allowed, prefix);
  size_t len = std::strlen(path);
  char *out = static_cast<char *>(mem::alloc(n + len + 1));
  if (!out) return nullptr;
  std::memcpy(out, prefix, n);
  std::memcpy(out + n, path, len + 1);
  return out;
}

const char *effective_directory(const char *given, bool *made) {
  *made = false;
  char *out = nullptr;
  if (drive_letter(given) == 0) {
    if (ascii_equal_n(given, kX11Directory, kX11Length)) {
      const char *root = environment("X11ROOT");
      if (root == nullptr) return given;
      out = under_x11root(root);
    } else {
      out = unixroot_path(kStandardDirectory, given[0] == '/');
    }
  } else {
    const PathParts parts = split_path(given);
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

}  // namespace tolk::platform
