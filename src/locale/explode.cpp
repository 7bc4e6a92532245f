// STUB: replaced by the locale-name work.
#include "tolk.h"
extern "C" {
char *_nl_find_language(const char *n) { return const_cast<char *>(n); }
char *_nl_normalize_codeset(const char *, size_t) { return nullptr; }
int _nl_explode_name(char *name, const char **l, const char **m, const char **t, const char **c, const char **nc, const char **s, const char **sp, const char **r) {
  *l = name; *m = *t = *c = *nc = *s = *sp = *r = nullptr; return 0; }
}
