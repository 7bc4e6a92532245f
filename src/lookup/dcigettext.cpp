// STUB: replaced by the lookup-driver work.
#include "tolk.h"
extern "C" char *dcigettext__(const char *, const char *m, const char *p, int32_t plural, uint32_t n, int32_t) {
  if (!m) return nullptr;
  return const_cast<char *>(plural && n != 1 ? p : m);
}
