// A candidate node made by hand for tests, benchmarks and fuzzers: it
// stands for one catalog file and, when it goes away, releases the catalog
// with everything the catalog keeps (the library itself never releases
// one), so that leak checkers and live_blocks() see a clean state.
#ifndef TOLK_TESTS_CATALOG_NODE_H
#define TOLK_TESTS_CATALOG_NODE_H

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/alloc.h"
#include "plural/plural.h"
#include "tolk.h"

namespace tolk_test {

// Releases CATALOG and what it owns: its conversion state, its plural tree
// (unless it is the shared default rule), its image and the record.
inline void discard_catalog(domain_catalog *catalog) {
  if (catalog == nullptr) return;
  _nl_free_domain_conv(catalog);
  if (catalog->plural_rule != nullptr && catalog->plural_rule != tolk::plural_default_rule())
    gettext_free_exp__(const_cast<plural_expr *>(catalog->plural_rule));
  tolk::mem::release(const_cast<char *>(catalog->image));
  tolk::mem::release(catalog);
}

// A node with FILE_NAME (NULL allowed), unsettled, with no fallbacks.  Made
// with malloc, outside the library's allocation seam.
class OwnedNode {
 public:
  explicit OwnedNode(const char *file_name) {
    node_ = static_cast<catalog_file *>(std::calloc(1, sizeof(catalog_file) + sizeof(void *)));
    if (file_name != nullptr) node_->file_name = strdup(file_name);
  }
  explicit OwnedNode(const std::string &file_name) : OwnedNode(file_name.c_str()) {}
  OwnedNode(const OwnedNode &) = delete;
  OwnedNode &operator=(const OwnedNode &) = delete;
  ~OwnedNode() {
    discard();
    std::free(const_cast<char *>(node_->file_name));
    std::free(node_);
  }

  catalog_file *get() const { return node_; }
  domain_catalog *catalog() const { return node_->catalog; }

  // Releases the loaded catalog and makes the node unsettled again.
  void discard() {
    discard_catalog(node_->catalog);
    node_->catalog = nullptr;
    node_->settled = 0;
  }

 private:
  catalog_file *node_;
};

}  // namespace tolk_test

#endif  // TOLK_TESTS_CATALOG_NODE_H
