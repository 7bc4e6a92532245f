// Directory values shared for the life of the process: the default catalog
// directory, the lookup's rewrites of bindings (bindings/) and the alias
// directory (locale/).
#ifndef TOLK_COMMON_SHARED_DIRECTORY_H
#define TOLK_COMMON_SHARED_DIRECTORY_H

namespace tolk {

// The stored copy of TEXT among the shared directory values: one value per
// distinct text, made on first use and kept for the life of the process, so
// that repeated refreshes and rewrites allocate nothing.  NULL when memory
// ran out.
const char *shared_directory(const char *text);

// shared_directory() of the drive prefix platform::standard_drive(
// HOME_ALLOWED) gives, followed by PATH: the value unixroot_path() would
// allocate, composed without a heap allocation when it is already stored.
// NULL when memory ran out.
const char *shared_unixroot_path(const char *path, bool home_allowed);

// The same for the standard tree's PATH on the drive that UNIXROOT's and
// HOME's values give (platform::standard_drive_of), read by the caller.
const char *shared_standard_path(const char *path, const char *unixroot, const char *home);

// Whether P is one of the values shared_directory() handed out (and so must
// never be released).
bool is_shared_directory(const char *p);

}  // namespace tolk

#endif  // TOLK_COMMON_SHARED_DIRECTORY_H
