// STUB: replaced by the entry-points work.
#include "tolk.h"
extern "C" {
char *dcgettext__(const char *d, const char *m, int32_t c) { return dcigettext__(d, m, nullptr, 0, 0, c); }
char *gettext__(const char *m) { return dcgettext__(nullptr, m, TOLK_LC_MESSAGES); }
char *dgettext__(const char *d, const char *m) { return dcgettext__(d, m, TOLK_LC_MESSAGES); }
char *dcngettext__(const char *d, const char *m, const char *p, uint32_t n, int32_t c) { return dcigettext__(d, m, p, 1, n, c); }
char *ngettext__(const char *m, const char *p, uint32_t n) { return dcngettext__(nullptr, m, p, n, TOLK_LC_MESSAGES); }
char *dngettext__(const char *d, const char *m, const char *p, uint32_t n) { return dcngettext__(d, m, p, n, TOLK_LC_MESSAGES); }
char *gettext(const char *m) { return gettext__(m); }
char *dgettext(const char *d, const char *m) { return dgettext__(d, m); }
char *dcgettext(const char *d, const char *m, int32_t c) { return dcgettext__(d, m, c); }
char *ngettext(const char *m, const char *p, uint32_t n) { return ngettext__(m, p, n); }
char *dngettext(const char *d, const char *m, const char *p, uint32_t n) { return dngettext__(d, m, p, n); }
char *dcngettext(const char *d, const char *m, const char *p, uint32_t n, int32_t c) { return dcngettext__(d, m, p, n, c); }
char *textdomain(const char *d) { return textdomain__(d); }
char *bindtextdomain(const char *d, const char *dir) { return bindtextdomain__(d, dir); }
char *bind_textdomain_codeset(const char *d, const char *c) { return bind_textdomain_codeset__(d, c); }
}
