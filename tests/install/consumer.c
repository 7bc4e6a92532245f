/* A program that adopts tolk as an installed library: it only sees the
 * installed header and links the installed shared library.  Run in an empty
 * working directory with UNIXROOT=T: and LANG=de, it writes a one-message
 * catalog under the default catalog directory T:/usr/share/locale (on this
 * host a relative directory) and checks that the translation comes back. */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <tolk.h>

static int failures;

static void expect(const char *what, const char *got, const char *want) {
  if (got == NULL || strcmp(got, want) != 0) {
    fprintf(stderr, "consumer: %s: got \"%s\", want \"%s\"\n", what,
            got ? got : "(null)", want);
    ++failures;
  }
}

/* One catalog with the single message Hello, no hash table, in this host's
 * byte order. */
static int write_catalog(const char *path) {
  unsigned char image[56];
  const uint32_t words[] = {0x950412deu, 0, 1, 28, 36, 0, 44,
                            /* identifier */ 5, 44, /* translation */ 5, 50};
  FILE *file;
  memset(image, 0, sizeof image);
  memcpy(image, words, sizeof words);
  memcpy(image + 44, "Hello", 6);
  memcpy(image + 50, "Hallo", 6);
  file = fopen(path, "wb");
  if (file == NULL) return 0;
  if (fwrite(image, 1, sizeof image, file) != sizeof image) {
    fclose(file);
    return 0;
  }
  return fclose(file) == 0;
}

int main(void) {
  static const char *const dirs[] = {
      "T:", "T:/usr", "T:/usr/share", "T:/usr/share/locale", "T:/usr/share/locale/de",
      "T:/usr/share/locale/de/LC_MESSAGES"};
  size_t i;
  const char *unixroot = getenv("UNIXROOT"), *lang = getenv("LANG");
  if (unixroot == NULL || strcmp(unixroot, "T:") != 0 || lang == NULL ||
      strcmp(lang, "de") != 0) {
    fprintf(stderr, "consumer: run me with UNIXROOT=T: and LANG=de\n");
    return 2;
  }
  for (i = 0; i < sizeof dirs / sizeof dirs[0]; ++i) mkdir(dirs[i], 0777);
  if (!write_catalog("T:/usr/share/locale/de/LC_MESSAGES/consumer.mo")) {
    fprintf(stderr, "consumer: cannot write the catalog\n");
    return 1;
  }

  expect("version", TOLK_VERSION_STRING, "1.0.0");
  expect("default domain", textdomain(NULL), "messages");
  expect("no catalog for the default domain", gettext("Hello"), "Hello");
  expect("plural without catalog", ngettext("file", "files", 2), "files");
  /* The platform's directory rules: with UNIXROOT naming a drive, a binding
   * holds the standard directory on that drive. */
  expect("binding", bindtextdomain("consumer", "/opt/app/locale"), "T:/usr/share/locale");
  expect("translation", dgettext("consumer", "Hello"), "Hallo");
  expect("inner layer", dcgettext__("consumer", "Hello", TOLK_LC_MESSAGES), "Hallo");
  expect("missing message", dgettext("consumer", "Bye"), "Bye");
  if (failures == 0) puts("consumer: ok");
  return failures == 0 ? 0 : 1;
}
