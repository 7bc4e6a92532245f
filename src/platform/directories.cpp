// The platform's directory rules: the standard tree on the drive of
// UNIXROOT (or, where a site allows it, of HOME), and the effective
// directory of a binding.  Every value read from the environment is outside
// input of any length: X11ROOT's value is only pointed at (the caller
// measures it), and only two characters of UNIXROOT and HOME are ever used.
// Pure rules: nothing here allocates.
#include <cstring>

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

}  // namespace

size_t standard_drive_of(const char *unixroot, const char *home, char out[2]) {
  const size_t n = drive_prefix(unixroot, out);
  return n != 0 ? n : drive_prefix(home, out);
}

size_t standard_drive(bool home_allowed, char out[2]) {
  const size_t n = drive_prefix(environment("UNIXROOT"), out);
  return n != 0 || !home_allowed ? n : drive_prefix(environment("HOME"), out);
}

DirectoryRule directory_rule(const char *given) {
  DirectoryRule rule = {true, nullptr, {0, 0}, 0, kStandardDirectory};
  if (drive_letter(given) == 0) {
    if (ascii_equal_n(given, kX11Directory, kX11Length)) {
      const char *root = environment("X11ROOT");
      if (root == nullptr) return rule;
      rule.root = root;
      rule.path = kX11Directory;
    } else {
      rule.drive_length = standard_drive(given[0] == '/', rule.drive);
    }
  } else {
    const PathParts parts = split_path(given);
    const size_t length = parts.drive_length + parts.directory_length +
                          parts.name_length + parts.extension_length;
    if (length > kX11DriveMinimum && parts.directory_length >= kX11PartLength &&
        ascii_equal_n(parts.directory, kX11Directory, kX11PartLength))
      return rule;
    if (!unixroot_has_drive()) return rule;
    rule.drive_length = standard_drive(false, rule.drive);
  }
  rule.keep = false;
  return rule;
}

}  // namespace tolk::platform
