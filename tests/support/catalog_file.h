// Puts catalogs from the catalog writer (support/catalog_builder.h) on disk, for
// tests, benchmarks and fuzz seeds.
#ifndef TOLK_TESTS_CATALOG_FILE_H
#define TOLK_TESTS_CATALOG_FILE_H

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "support/catalog_builder.h"

namespace tolk_test {

// Writes BYTES to PATH, creating its directories.  False on failure.
inline bool write_catalog_bytes(const std::string &path, const std::string &bytes) {
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] == '/') {
      const std::string part = path.substr(0, i);
      if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
  }
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// Writes a catalog of ENTRIES to PATH, creating its directories.
inline bool write_catalog(const std::string &path,
                          const std::vector<tolk_test::CatalogEntry> &entries,
                          const tolk::writer::Options &options = {}) {
  return write_catalog_bytes(path, tolk_test::build_catalog(entries, options));
}

}  // namespace tolk_test

#endif  // TOLK_TESTS_CATALOG_FILE_H
