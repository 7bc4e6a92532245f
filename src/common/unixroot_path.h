// Paths of the platform's standard tree as strings of their own: a drive
// prefix (the platform's rule) followed by a directory of that tree.
#ifndef TOLK_COMMON_UNIXROOT_PATH_H
#define TOLK_COMMON_UNIXROOT_PATH_H

#include <cstddef>

namespace tolk {

// A new string (tolk::mem) made of platform::standard_drive(HOME_ALLOWED)
// and PATH.  NULL when memory ran out.
char *unixroot_path(const char *path, bool home_allowed);

// A new string (tolk::mem): ROOT (or, when ROOT is NULL, the DRIVE_LENGTH
// characters at DRIVE) followed by PATH.  NULL when memory ran out, or when
// the length cannot be represented.
char *prefixed_path(const char *root, const char *drive, size_t drive_length,
                    const char *path);

}  // namespace tolk

#endif  // TOLK_COMMON_UNIXROOT_PATH_H
