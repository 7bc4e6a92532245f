// Sees only the library's header, so the standard names here are the
// library's own.
#include "tolk.h"

#include "support/shim.h"

namespace shim {
// The leading :: is needed here and below: without it the name would find the shim function itself
// and recurse without end.
char *gettext(const char *m) { return ::gettext(m); }
char *dgettext(const char *d, const char *m) { return ::dgettext(d, m); }
char *dcgettext(const char *d, const char *m, int32_t c) {
  return ::dcgettext(d, m, c);
}
char *ngettext(const char *m, const char *p, uint32_t n) {
  return ::ngettext(m, p, n);
}
char *dngettext(const char *d, const char *m, const char *p, uint32_t n) {
  return ::dngettext(d, m, p, n);
}
// The count goes before the category; both are integers, so swapped arguments would still compile.
char *dcngettext(const char *d, const char *m, const char *p, uint32_t n,
                 int32_t c) {
  return ::dcngettext(d, m, p, n, c);
}
char *textdomain(const char *d) { return ::textdomain(d); }
// Both parameters share one type, so the compiler cannot catch a swap.
char *bindtextdomain(const char *d, const char *dir) {
  return ::bindtextdomain(d, dir);
}
char *bind_textdomain_codeset(const char *d, const char *c) {
  return ::bind_textdomain_codeset(d, c);
}
}  // namespace shim
