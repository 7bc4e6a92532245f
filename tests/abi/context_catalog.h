/* The catalog the context consumers read, written by the consumer itself
 * (C99, also compiled as C++): three entries, no hash table, in this
 * host's byte order, under T:/usr/share/locale/de/LC_MESSAGES/ctx.mo below
 * the working directory.  Run with UNIXROOT=T: and LANG=de. */
#ifndef TOLK_TESTS_ABI_CONTEXT_CATALOG_H
#define TOLK_TESTS_ABI_CONTEXT_CATALOG_H

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

/* Id and translation of each entry (an entry may hold NUL bytes), sorted
 * by id. */
struct context_catalog_text {
  const char *bytes;
  size_t length;
};
#define CONTEXT_CATALOG_TEXT(literal) {literal, sizeof literal - 1}
static const struct context_catalog_text context_catalog_entries[][2] = {
    {CONTEXT_CATALOG_TEXT(""),
     CONTEXT_CATALOG_TEXT("Content-Type: text/plain; charset=UTF-8\n"
                          "Plural-Forms: nplurals=2; plural=n != 1;\n")},
    {CONTEXT_CATALOG_TEXT("menu\004Open"), CONTEXT_CATALOG_TEXT("Oeffnen")},
    {CONTEXT_CATALOG_TEXT("noun\004file\0files"), CONTEXT_CATALOG_TEXT("Datei\0Dateien")},
};

static int write_context_catalog(void) {
  static const char *const dirs[] = {
      "T:", "T:/usr", "T:/usr/share", "T:/usr/share/locale", "T:/usr/share/locale/de",
      "T:/usr/share/locale/de/LC_MESSAGES"};
  enum { kEntries = 3, kStrings = 28 + 2 * 8 * kEntries };
  unsigned char image[512];
  uint32_t words[7 + 4 * kEntries];
  size_t at = kStrings, i, side;
  FILE *file;
  int ok;
  for (i = 0; i < sizeof dirs / sizeof dirs[0]; ++i) mkdir(dirs[i], 0777);
  words[0] = 0x950412deu;
  words[1] = 0;
  words[2] = kEntries;
  words[3] = 28;
  words[4] = 28 + 8 * kEntries;
  words[5] = 0;
  words[6] = kStrings;
  memset(image, 0, sizeof image);
  for (side = 0; side < 2; ++side) {
    for (i = 0; i < kEntries; ++i) {
      const size_t length = context_catalog_entries[i][side].length;
      words[7 + side * 2 * kEntries + 2 * i] = (uint32_t)length;
      words[7 + side * 2 * kEntries + 2 * i + 1] = (uint32_t)at;
      memcpy(image + at, context_catalog_entries[i][side].bytes, length);
      at += length + 1;
    }
  }
  memcpy(image, words, sizeof words);
  file = fopen("T:/usr/share/locale/de/LC_MESSAGES/ctx.mo", "wb");
  if (file == NULL) return 0;
  ok = fwrite(image, 1, at, file) == at;
  return fclose(file) == 0 && ok;
}

#endif
