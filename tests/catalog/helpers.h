// Shared by the catalog tests: a fixture that writes catalog images into the
// sandbox and loads them on nodes of its own, and records what the loader
// reports to the observer.
#ifndef TOLK_TESTS_CATALOG_HELPERS_H
#define TOLK_TESTS_CATALOG_HELPERS_H

#include <memory>
#include <string>
#include <vector>

#include "common/observer.h"
#include "support/catalog_node.h"
#include "support/catalog_file.h"
#include "support/fixture.h"

namespace tolk_test {

class CatalogTest : public TolkTest {
 protected:
  void SetUp() override {
    TolkTest::SetUp();
    observer_ = {&CatalogTest::record, this};
    tolk::observe::install(&observer_);
  }
  void TearDown() override {
    tolk::observe::install(nullptr);
    TolkTest::TearDown();
  }

  // Writes BYTES to a fresh file in the sandbox; its name.
  std::string put(const std::string &bytes) {
    std::string path = "catalog" + std::to_string(files_++) + ".mo";
    EXPECT_TRUE(write_catalog_bytes(path, bytes));
    return path;
  }

  // A node for a fresh file holding BYTES, loaded.
  std::unique_ptr<OwnedNode> load(const std::string &bytes) {
    auto node = std::make_unique<OwnedNode>(put(bytes));
    _nl_load_domain(node->get(), nullptr);
    return node;
  }

  // What the loader said about each candidate, in order.
  std::vector<std::string> candidate_reports;

 private:
  static void record(void *self, tolk::observe::Event event, const char *, const char *b) {
    if (event == tolk::observe::Event::kCandidate)
      static_cast<CatalogTest *>(self)->candidate_reports.emplace_back(b ? b : "(null)");
  }

  tolk::observe::Observer observer_{};
  int files_ = 0;
};

// The translation of MESSAGE in NODE as a string, or "(none)".
inline std::string find(const OwnedNode &node, const char *message, size_t *length = nullptr) {
  size_t len = 0;
  const char *t = _nl_find_msg(node.get(), nullptr, message, &len);
  if (length) *length = len;
  return t ? std::string(t, len ? len - 1 : 0) : std::string("(none)");
}

}  // namespace tolk_test

#endif  // TOLK_TESTS_CATALOG_HELPERS_H
