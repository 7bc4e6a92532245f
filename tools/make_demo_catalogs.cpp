// Writes the demo's catalogs into a sandbox directory:
//   DIR/T:/usr/share/locale/{de,fr}/LC_MESSAGES/demo.mo
// Both carry a header with their charset and plural rule, a greeting and
// one plural message; only the German one knows "Good morning", so that a
// LANGUAGE list shows the walk from one catalog to the next.
#include <cstdio>
#include <string>

#include "support/catalog_writer.h"

namespace {

using tolk_test::CatalogEntry;
using tolk_test::header_entry;
using tolk_test::plural_entry;

struct DemoCatalog {
  const char *locale;
  std::vector<CatalogEntry> entries;
};

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2 || argv[1][0] == '\0') {
    std::fprintf(stderr, "usage: tolk_demo_catalogs DIR\n");
    return 2;
  }
  const std::string root = std::string(argv[1]) + "/T:/usr/share/locale/";
  const DemoCatalog catalogs[] = {
      {"de",
       {header_entry("UTF-8", "nplurals=2; plural=(n != 1);"),
        {"Hello, world", "Hallo, Welt"},
        {"Good morning", "Guten Morgen"},
        plural_entry("%u file", "%u files", {"%u Datei", "%u Dateien"})}},
      // French takes the singular for 0 as well.
      {"fr",
       {header_entry("UTF-8", "nplurals=2; plural=(n > 1);"),
        {"Hello, world", "Bonjour, le monde"},
        plural_entry("%u file", "%u files", {"%u fichier", "%u fichiers"})}},
  };
  for (const DemoCatalog &c : catalogs) {
    const std::string path = root + c.locale + "/LC_MESSAGES/demo.mo";
    if (!tolk_test::write_catalog(path, c.entries)) {
      std::fprintf(stderr, "tolk_demo_catalogs: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
