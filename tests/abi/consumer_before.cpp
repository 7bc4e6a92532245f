/* The host's <locale.h> first, then the library's header. */
#include <locale.h>
#include <string.h>

#include "tolk.h"

int main(void) {
  const char *m = "Hello";
  if (TOLK_LC_MESSAGES != 1729) return 1;
  if (gettext(m) != m || gettext__(m) != m) return 2;
  if (dcgettext(NULL, m, TOLK_LC_MESSAGES) != m) return 3;
  if (strcmp(ngettext("one", "many", 2), "many") != 0) return 4;
  if (strcmp(textdomain(NULL), "messages") != 0) return 5;
  /* The host's category name is left as the host defined it. */
  if (setlocale(LC_ALL, "C") == NULL) return 6;
  return 0;
}
