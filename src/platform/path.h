// Path-name services of the platform this library serves, which the host C
// library does not offer: drive letters and the split of a path name.
// Pure string rules: nothing here touches the file system or allocates.
#ifndef TOLK_PLATFORM_PATH_H
#define TOLK_PLATFORM_PATH_H

#include <cstddef>

namespace tolk::platform {

// The drive letter of PATH ('A'..'Z' or 'a'..'z', as written) when it
// begins with an ASCII letter and ':', else 0 (also for a NULL PATH).
int drive_letter(const char *path);

// The parts of a path name, as views into it (not NUL-terminated):
// "d:/a/b/name.ext" gives drive "d:", directory "/a/b/", name "name" and
// extension ".ext".  Both '/' and '\\' separate directories.
//  - drive: the drive letter and ':' (empty without a drive letter);
//  - directory: what follows the drive up to and including the last
//    separator (empty when there is none);
//  - name and extension: the rest.  The extension starts at the last '.'
//    of the rest, unless that dot is its first character (".profile" is a
//    name without extension); it is empty when there is no such dot.
// Empty parts point where they would begin.  A NULL PATH splits as "".
struct PathParts {
  const char *drive;
  size_t drive_length;
  const char *directory;
  size_t directory_length;
  const char *name;
  size_t name_length;
  const char *extension;
  size_t extension_length;
};
PathParts split_path(const char *path);

}  // namespace tolk::platform

#endif  // TOLK_PLATFORM_PATH_H
