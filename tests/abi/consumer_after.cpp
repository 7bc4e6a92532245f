/* The library's header first, then the host's <locale.h>. */
#include "tolk.h"

#include <locale.h>
#include <string.h>

int main(void) {
  const char *m = "Hello";
  if (TOLK_LC_TIME != 5 || TOLK_LC_ALL != 0) return 1;
  if (dgettext("app", m) != m) return 2;
  if (strcmp(dcngettext("app", "one", "many", 1, TOLK_LC_MESSAGES), "one") != 0) return 3;
  if (_nl_msg_cat_cntr < 0) return 4;
  if (setlocale(LC_ALL, "C") == NULL) return 5;
  return 0;
}
