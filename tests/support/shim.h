// The nine standard calls under names that cannot clash with the host's own
// declarations, which GoogleTest's headers pull in.  Tests call shim::gettext
// and friends; shim.cpp forwards to the library's exported functions.
#ifndef TOLK_TESTS_SHIM_H
#define TOLK_TESTS_SHIM_H

#include <cstdint>

#include "tolk.h"

namespace shim {
char *gettext(const char *msgid);
char *dgettext(const char *domain, const char *msgid);
char *dcgettext(const char *domain, const char *msgid, int32_t category);
char *ngettext(const char *msgid, const char *plural, uint32_t count);
char *dngettext(const char *domain, const char *msgid, const char *plural,
                uint32_t count);
char *dcngettext(const char *domain, const char *msgid, const char *plural,
                 uint32_t count, int32_t category);
char *textdomain(const char *domain);
char *bindtextdomain(const char *domain, const char *directory);
char *bind_textdomain_codeset(const char *domain, const char *codeset);
}  // namespace shim

#endif  // TOLK_TESTS_SHIM_H
