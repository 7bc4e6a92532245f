// STUB: replaced by the default-domain work.
#include "tolk.h"
extern "C" {
const char _nl_default_default_domain__[] = "messages";
const char *_nl_current_default_domain__ = _nl_default_default_domain__;
int32_t _nl_msg_cat_cntr = 0;
char *textdomain__(const char *) { return const_cast<char *>(_nl_current_default_domain__); }
}
