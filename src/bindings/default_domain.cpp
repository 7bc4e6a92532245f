// The default text domain: what translation calls use when they name none.
#include <cstring>

#include "bindings/bindings.h"
#include "common/alloc.h"

extern "C" {
const char _nl_default_default_domain__[] = "messages";
const char *_nl_current_default_domain__ = _nl_default_default_domain__;
}

namespace tolk {

// The string returned belongs to the library and is released by the next
// call that changes the default domain.
const char *set_default_domain(const char *domain) {
  if (domain == nullptr) return _nl_current_default_domain__;

  const char *old_value = _nl_current_default_domain__;
  const char *new_value;
  if (domain[0] == '\0' || std::strcmp(domain, _nl_default_default_domain__) == 0) {
    new_value = _nl_default_default_domain__;
  } else if (std::strcmp(domain, old_value) == 0) {
    new_value = old_value;
  } else {
    char *copy = mem::dup(domain);
    if (copy == nullptr) return nullptr;
    new_value = copy;
  }
  _nl_current_default_domain__ = new_value;
  // Counted also when the name equals the current one: callers that keep
  // translations of their own refresh them on every setting.
  count_catalog_change();
  if (old_value != new_value && old_value != _nl_default_default_domain__)
    mem::release(const_cast<char *>(old_value));
  return new_value;
}

}  // namespace tolk
