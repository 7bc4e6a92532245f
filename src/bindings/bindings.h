// Domain bindings, the default text domain and the default catalog
// directory: the state that the binding calls change and every lookup
// reads.  This room owns the list headed by _nl_domain_bindings__, each
// binding's directory and codeset, _nl_default_dirname__,
// _nl_current_default_domain__ and _nl_msg_cat_cntr; no other file writes
// them.
#ifndef TOLK_BINDINGS_BINDINGS_H
#define TOLK_BINDINGS_BINDINGS_H

#include "tolk.h"  // the domain_binding record

namespace tolk {

// Creates, changes or queries the binding of DOMAIN.  DIRECTORY_REF and
// CODESET_REF are NULL (item not involved) or the address of a string
// pointer holding the value to bind or NULL for a query; on return each
// non-NULL reference holds the result for its item (NULL on failure).
// Refreshes the default directory first.
void update_binding(const char *domain, const char **directory_ref,
                    const char **codeset_ref);

// The binding of DOMAIN in the sorted list, or NULL.
domain_binding *find_binding(const char *domain);

// How catalog_directory() found the directory of a domain.
enum class DirectorySource {
  kDefault,    // unbound: the default directory
  kRewritten,  // bound to a directory beginning with '/': the standard one
  kUnchanged,  // bound to a directory with a drive or beginning with '\\'
  kRelative,   // bound to a relative directory, returned as stored
};

// The catalog directory a lookup in DOMAIN searches, or NULL when there is
// none (no default directory could ever be stored, or a rewrite found no
// storage).  *BINDING becomes DOMAIN's binding or NULL; *SOURCE tells where
// the directory came from.  A binding to a directory beginning with '/' is
// rewritten, in the record, to the standard directory (a shared value that
// may carry the drive of HOME); the string it held stays valid, because a
// caller of bindtextdomain may still hold it.  UNIXROOT is that variable's
// value for this call (NULL when unset); HOME is read when the rewrite needs it.
//
// The binding is found through an index by name once the list is longer
// than a few records.  The list stays the authority: the index is rebuilt
// from it whenever its head or the number of records this room linked
// differs from what the index was built from.  (Records belong to the
// library; a caller that links records of its own changes the head.)
const char *catalog_directory(const char *domain, domain_binding **binding,
                              DirectorySource *source, const char *unixroot);

// Recomputes _nl_default_dirname__ as every translation and binding call
// does first: the standard directory on the drive of UNIXROOT, else without
// a drive (the drive of HOME is never taken here, so that the same
// environment always gives the same directory).  The value is a shared
// directory value.  When a new value cannot be stored, the previous value
// stays (NULL before any value could be stored).
void refresh_default_dirname();
// The same with UNIXROOT's value already read (NULL when unset).
void refresh_default_dirname(const char *unixroot);

// The value the last refresh stored and the drive it was made with (the
// drive letter, DRIVE_LENGTH 2, or none, 0).  While _nl_default_dirname__
// still holds that very value (a shared value, never changed), a refresh
// from the same drive would compose the same text: it is left as it is
// without composing or comparing text.  Inline, since every call asks.
struct DefaultDirectoryRefresh {
  const char *value;
  char drive;
  uint8_t drive_length;
};
extern DefaultDirectoryRefresh default_directory_refresh;

inline bool default_directory_is_fresh(const char *unixroot) {
  const DefaultDirectoryRefresh &last = default_directory_refresh;
  if (_nl_default_dirname__ == nullptr || _nl_default_dirname__ != last.value) return false;
  // The drive prefix of UNIXROOT: its first two bytes when the second is ':'.
  const bool drive = unixroot != nullptr && unixroot[0] != '\0' && unixroot[1] == ':';
  return drive ? last.drive_length == 2 && unixroot[0] == last.drive : last.drive_length == 0;
}
// The refresh itself, once the check above found the value stale.
void refresh_default_dirname_anew(const char *unixroot);
inline void refresh_default_dirname(const char *unixroot) {
  if (__builtin_expect(!default_directory_is_fresh(unixroot), 0))
    refresh_default_dirname_anew(unixroot);
}

// The current default domain; never NULL.
inline const char *default_domain() { return _nl_current_default_domain__; }

// textdomain(): sets the default domain (NULL: query; "" or "messages": the
// initial domain) and returns it, or NULL (nothing changed) when no copy of
// DOMAIN can be made.
const char *set_default_domain(const char *domain);

// Counts a change of the bindings or the default domain in
// _nl_msg_cat_cntr (wrapping, never overflowing).
void count_catalog_change();

}  // namespace tolk

#endif  // TOLK_BINDINGS_BINDINGS_H
