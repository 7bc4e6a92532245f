// The caches of the translation call filled by calls that share the lock:
// threads asking for messages of more domains than the memo of resolutions
// holds, so that its entries are replaced again and again on the shared
// side, while the table of recent results fills with messages each first
// asked after its catalog loaded.  Every answer must be the catalog's; the
// ThreadSanitizer build of this test also fails on any report of a race.
#include <stdlib.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/catalog_file.h"
#include "support/fixture.h"
#include "support/shim.h"
#include "tolk.h"

namespace {

// PREFIX followed by the number I (appended: GCC 12 at -O3 takes the insert
// of a prepended literal for an overlapping copy).
std::string numbered(std::string prefix, int i) {
  prefix += std::to_string(i);
  return prefix;
}

constexpr int kThreads = 8;
constexpr int kDomains = 300;  // more than the memo's entries
constexpr int kMessages = 16;
constexpr int kRounds = 40;

class CacheFill : public tolk_test::TolkTest {};

TEST_F(CacheFill, SharedSideFillsGiveTheCatalogsAnswers) {
  std::vector<std::string> domains, messages;
  for (int m = 0; m < kMessages; ++m) messages.push_back(numbered("message ", m));
  for (int d = 0; d < kDomains; ++d) {
    domains.push_back(numbered("d", d));
    std::vector<tolk_test::CatalogEntry> entries{tolk_test::header_entry("UTF-8")};
    for (int m = 0; m < kMessages; ++m)
      entries.push_back({messages[m], numbered(domains[d] + " ", m)});
    ASSERT_TRUE(tolk_test::write_catalog(
        std::string(kLocaleDir) + "/de/LC_MESSAGES/" + domains[d] + ".mo", entries));
  }
  setenv("LANG", "de_DE.UTF-8", 1);
  // Every catalog loaded, by another message: the threads' calls share the lock.
  for (const std::string &d : domains)
    ASSERT_STREQ(shim::dgettext(d.c_str(), "absent"), "absent");

  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        for (int k = 0; k < kDomains; ++k) {
          const int d = (k * 7 + t * 37 + round) % kDomains;
          const int m = (k + t + round) % kMessages;
          const std::string want = numbered(domains[d] + " ", m);
          if (want != shim::dgettext(domains[d].c_str(), messages[m].c_str())) ++wrong;
        }
      }
    });
  }
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
