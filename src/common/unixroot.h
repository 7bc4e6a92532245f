// The platform's standard directories and the default catalog directory.
#ifndef TOLK_COMMON_UNIXROOT_H
#define TOLK_COMMON_UNIXROOT_H

namespace tolk {

// A new string (tolk::mem) made of a drive prefix and PATH: the first two
// characters of UNIXROOT when it has at least two and its second is ':';
// else, with HOME_ALLOWED, those of HOME under the same condition; else no
// prefix.  NULL when memory ran out.
char *unixroot_path(const char *path, bool home_allowed);

// The stored copy of TEXT among the shared directory values: one value per
// distinct text, made on first use and kept for the life of the process, so
// that repeated refreshes and rewrites allocate nothing.  NULL when memory
// ran out.
const char *shared_directory(const char *text);

// shared_directory() of unixroot_path(PATH, HOME_ALLOWED), composed without
// a heap allocation when the value is already stored.  NULL when memory ran
// out.
const char *shared_unixroot_path(const char *path, bool home_allowed);

// Whether P is one of the values shared_directory() handed out (and so must
// never be released).
bool is_shared_directory(const char *p);

// Recomputes _nl_default_dirname__ as every translation and binding call
// does first: "/usr/share/locale" on the drive of UNIXROOT, else without a
// drive (the drive of HOME is never taken here, so that the same
// environment always gives the same directory).  The value is a shared
// directory value.  When a new value cannot be stored, the previous value
// stays (NULL before any value could be stored).
void refresh_default_dirname();

}  // namespace tolk

#endif  // TOLK_COMMON_UNIXROOT_H
