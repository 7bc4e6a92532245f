/* A C99 program using the context calls under their standard and their
 * tolk_ names and the literal forms, after the host's own headers.  Run in
 * an empty working directory with UNIXROOT=T: and LANG=de: it writes its
 * catalog (context_catalog.h) and checks every call against it. */
#define _POSIX_C_SOURCE 200809L
#include <errno.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tolk.h"

#include "context_catalog.h"

/* Shared tally: expect() and the checks in main() add to it and carry on, so one run reports each
   mismatch, and main() turns it into the exit status. */
static int failures;

/* WANT: the translation; SAME: the caller's own pointer that must come
 * back untranslated (WANT NULL). */
static void expect(const char *what, const char *got, const char *want, const char *same) {
  /* With WANT set the text is compared, after a NULL test because strcmp() may not be given NULL.
     With WANT NULL only the pointer counts: an equal copy of SAME fails, and SAME NULL demands a
     NULL result. */
  const int ok = want != NULL ? got != NULL && strcmp(got, want) == 0 : got == same;
  if (!ok) {
    fprintf(stderr, "consumer_context: %s: got \"%s\"\n", what, got != NULL ? got : "(null)");
    ++failures;
  }
}

int main(void) {
  /* Named arrays give each message one fixed address, which the pointer comparison in expect()
     relies on; two equal string literals need not share an address. */
  static const char open[] = "Open", file[] = "file", files[] = "files";
  char long_context[400];
  size_t i;
  /* Leaves 399 letters and the NUL, so joined with 0x04 and "Open" the key takes 399 + 1 + 4 + 1 =
     405 bytes. */
  memset(long_context, 'c', sizeof long_context - 1);
  long_context[sizeof long_context - 1] = '\0';
  /* Has to come before the first lookup, since the table below already makes its calls while it is
     being initialized. */
  if (!write_context_catalog()) {
    fprintf(stderr, "consumer_context: cannot write the catalog\n");
    return 1;
  }
  /* Calls that take no domain, such as pgettext() and npgettext(), look in "ctx" only after this. */
  if (textdomain("ctx") == NULL) return 1;
  {
    /* The calls run in the initializer, in an order C leaves open, so no row may depend on
       another. The catalog's rule n != 1 picks form 0 for count 1 ("Datei") and form 1 for 2 or 7
       ("Dateien"). Rows whose messages are literals inside the macro have no pointer to compare
       and name the text in WANT. */
    const struct {
      const char *what, *got, *want, *same;
    } cases[] = {
        {"pgettext", pgettext("menu", open), "Oeffnen", NULL},
        {"pgettext untranslated", pgettext("verb", open), NULL, open},
        {"pgettext NULL context", pgettext(NULL, open), NULL, open},
        {"pgettext NULL msgid", pgettext("menu", NULL), NULL, NULL},
        {"dpgettext", dpgettext("ctx", "menu", open), "Oeffnen", NULL},
        {"dpgettext other domain", dpgettext("other", "menu", open), NULL, open},
        {"dcpgettext", dcpgettext("ctx", "menu", open, TOLK_LC_MESSAGES), "Oeffnen", NULL},
        {"dcpgettext LC_TIME", dcpgettext("ctx", "menu", open, TOLK_LC_TIME), NULL, open},
        {"npgettext 1", npgettext("noun", file, files, 1), "Datei", NULL},
        {"npgettext 2", npgettext("noun", file, files, 2), "Dateien", NULL},
        {"npgettext untranslated 1", npgettext("verb", file, files, 1), NULL, file},
        {"npgettext untranslated 0", npgettext("verb", file, files, 0), NULL, files},
        {"dnpgettext", dnpgettext("ctx", "noun", file, files, 7), "Dateien", NULL},
        {"dcnpgettext", dcnpgettext("ctx", "noun", file, files, 1, TOLK_LC_MESSAGES), "Datei",
         NULL},
        {"tolk_pgettext", tolk_pgettext("menu", open), "Oeffnen", NULL},
        {"tolk_dnpgettext untranslated", tolk_dnpgettext("ctx", "", file, files, 3), NULL,
         files},
        {"long key", dpgettext("ctx", long_context, open), NULL, open},
        {"long key plural", dnpgettext("ctx", long_context, file, files, 2), NULL, files},
        {"TOLK_PGETTEXT", TOLK_PGETTEXT("menu", "Open"), "Oeffnen", NULL},
        {"TOLK_DPGETTEXT untranslated", TOLK_DPGETTEXT("ctx", "verb", "Open"), "Open", NULL},
        {"TOLK_DCNPGETTEXT", TOLK_DCNPGETTEXT("ctx", "noun", "file", "files", 2, TOLK_LC_MESSAGES),
         "Dateien", NULL},
        {"TOLK_NPGETTEXT untranslated", TOLK_NPGETTEXT("verb", "file", "files", 1), "file", NULL},
    };
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i)
      expect(cases[i].what, cases[i].got, cases[i].want, cases[i].same);
  }
  /* Set after the table has been reported, because the output in expect() could change errno
     itself. The two calls cover a long key without a translation and a short key with one. */
  errno = EDOM;
  (void)dpgettext("ctx", long_context, open);
  (void)pgettext("menu", open);
  if (errno != EDOM) {
    fprintf(stderr, "consumer_context: errno changed\n");
    ++failures;
  }
  /* The host's category names stay the host's. */
  if (setlocale(LC_ALL, "C") == NULL) ++failures;
  if (failures == 0) puts("consumer_context: ok");
  /* The count is reduced to 0 or 1 because a POSIX exit status keeps only eight bits: 256 failures
     would read as success. */
  return failures == 0 ? 0 : 1;
}
