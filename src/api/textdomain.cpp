// The default text domain: what translation calls use when they name none.
#include <cstring>

#include "common/alloc.h"
#include "tolk.h"

extern "C" {

const char _nl_default_default_domain__[] = "messages";
const char *_nl_current_default_domain__ = _nl_default_default_domain__;
int32_t _nl_msg_cat_cntr = 0;

// Returns the default domain after the call; NULL (and nothing changed,
// nothing counted) when no copy of DOMAIN can be made.  The string returned
// belongs to the library and is released by the next call that changes the
// default domain.
char *textdomain__(const char *domain) {
  if (domain == nullptr) return const_cast<char *>(_nl_current_default_domain__);

  const char *old_value = _nl_current_default_domain__;
  const char *new_value;
  if (domain[0] == '\0' || std::strcmp(domain, _nl_default_default_domain__) == 0) {
    new_value = _nl_default_default_domain__;
  } else if (std::strcmp(domain, old_value) == 0) {
    new_value = old_value;
  } else {
    char *copy = tolk::mem::dup(domain);
    if (copy == nullptr) return nullptr;
    new_value = copy;
  }
  _nl_current_default_domain__ = new_value;
  // Counted also when the name equals the current one: callers that keep
  // translations of their own refresh them on every setting.
  ++_nl_msg_cat_cntr;
  if (old_value != new_value && old_value != _nl_default_default_domain__)
    tolk::mem::release(const_cast<char *>(old_value));
  return const_cast<char *>(new_value);
}

}  // extern "C"
