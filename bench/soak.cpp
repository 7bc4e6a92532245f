// Soak run with a memory bound: ten million translation calls over 200
// domains with five locale names in LANGUAGE, hits and misses, plural
// calls, and a binding codeset that changes every 100 000 calls.  Reports
// resident memory and heap bytes in use after warm-up and at the end.
//
// After warm-up the heap must not grow, except for the converted texts that
// a changed codeset brings (the conversion pool keeps every converted text
// for the life of the process, on purpose: strings handed out stay valid);
// those are reported separately.
//
//   tolk_soak [CALLS]      (default 10000000)
// Exit status 1 when the heap grew beyond the conversion pool.
#include <malloc.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/alloc.h"
#include "support/catalog_file.h"
#include "tolk.h"

namespace {

constexpr int kDomains = 200;
constexpr int kMessages = 40;
constexpr uint64_t kCodesetPeriod = 100000;

long resident_kib() {
  FILE *f = std::fopen("/proc/self/statm", "r");
  if (!f) return -1;
  long pages = 0, resident = 0;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = -1;
  std::fclose(f);
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

size_t heap_in_use() { return mallinfo2().uordblks; }

std::string domain_name(int d) { return "dom" + std::to_string(d); }

void write_catalogs(const std::string &root) {
  for (int d = 0; d < kDomains; ++d) {
    for (const char *locale : {"de", "fr"}) {
      std::vector<tolk_test::CatalogEntry> entries;
      entries.push_back(tolk_test::header_entry("UTF-8", "nplurals=2; plural=n != 1;"));
      for (int m = 0; m < kMessages; ++m) {
        std::string id = "message " + std::to_string(m);
        std::string tr = std::string(locale) + " \xc3\xbc" "bersetzung " + std::to_string(m) +
                         " of " + domain_name(d);
        if (m % 4 == 0)
          entries.push_back(tolk_test::plural_entry(id, id + "s", {tr, tr + " (plural)"}));
        else
          entries.push_back({id, tr});
      }
      std::string path = root + "/" + locale + "/LC_MESSAGES/" + domain_name(d) + ".mo";
      if (!tolk_test::write_catalog(path, entries)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(2);
      }
    }
  }
}

struct Snapshot {
  long rss_kib;
  size_t heap;
  int64_t live_blocks;
};

Snapshot snapshot() { return {resident_kib(), heap_in_use(), tolk::fault::live_blocks()}; }

}  // namespace

int main(int argc, char **argv) {
  const uint64_t calls = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000000ull;
  char templ[] = "/tmp/tolk-soak-XXXXXX";
  if (!mkdtemp(templ) || chdir(templ) != 0) return 2;
  write_catalogs("T:/usr/share/locale");
  setenv("UNIXROOT", "T:", 1);
  setenv("LANG", "de_DE.UTF-8", 1);
  setenv("LANGUAGE", "xx_YY:de_AT:fr:de:sv", 1);
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");

  std::vector<std::string> domains, ids, plurals;
  for (int d = 0; d < kDomains; ++d) domains.push_back(domain_name(d));
  for (int m = 0; m < kMessages + 10; ++m) {  // the last ten are misses
    ids.push_back("message " + std::to_string(m));
    plurals.push_back(ids.back() + "s");
  }
  const char *codesets[] = {"UTF-8", "ISO-8859-1"};
  for (int d = 0; d < kDomains; d += 10) bind_textdomain_codeset__(domains[d].c_str(), "UTF-8");

  uint64_t hits = 0, codeset_changes = 0;
  auto run = [&](uint64_t from, uint64_t to) {
    for (uint64_t i = from; i < to; ++i) {
      if (i % kCodesetPeriod == kCodesetPeriod - 1) {
        // Rotate through the bound domains (every tenth); each round over
        // them flips their codeset, so every call really changes it.
        constexpr uint64_t kBound = kDomains / 10;
        const std::string &d = domains[(codeset_changes % kBound) * 10];
        bind_textdomain_codeset__(d.c_str(), codesets[(codeset_changes / kBound + 1) % 2]);
        ++codeset_changes;
      }
      const std::string &dom = domains[(i * 7) % kDomains];
      // Every domain sees every message over time (a plain i * 13 would tie
      // each domain to one message).
      size_t m = (i * 13 + i / kDomains) % ids.size();
      const char *r;
      if (m % 4 == 0)
        r = dngettext__(dom.c_str(), ids[m].c_str(), plurals[m].c_str(), i % 5);
      else
        r = dgettext__(dom.c_str(), ids[m].c_str());
      if (r != ids[m].c_str() && r != plurals[m].c_str()) ++hits;
    }
  };

  // Warm-up: every domain, message and codeset seen at least once.
  const uint64_t warmup = calls < 400000 ? calls / 4 : 400000;
  run(0, warmup);
  Snapshot after_warmup = snapshot();
  const uint64_t changes_at_warmup = codeset_changes;
  run(warmup, calls);
  Snapshot end = snapshot();

  const int64_t block_growth = end.live_blocks - after_warmup.live_blocks;
  const long long heap_growth =
      static_cast<long long>(end.heap) - static_cast<long long>(after_warmup.heap);
  // Converted texts live in pool blocks of 4080 bytes (larger ones are
  // multiples); each block is one live block of the library.
  const long long pool_growth = block_growth > 0 ? block_growth * 4080LL : 0;
  const long long other_growth = heap_growth - pool_growth;

  std::printf("calls                      %" PRIu64 " (%" PRIu64 " translated)\n", calls, hits);
  std::printf("codeset changes            %" PRIu64 " (%" PRIu64 " after warm-up)\n",
              codeset_changes, codeset_changes - changes_at_warmup);
  std::printf("resident after warm-up     %ld KiB\n", after_warmup.rss_kib);
  std::printf("resident at the end        %ld KiB\n", end.rss_kib);
  std::printf("heap in use after warm-up  %zu bytes\n", after_warmup.heap);
  std::printf("heap in use at the end     %zu bytes\n", end.heap);
  std::printf("  conversion pool growth   %lld bytes (%" PRId64 " blocks of converted texts)\n",
              pool_growth, block_growth);
  std::printf("  other heap growth        %lld bytes\n", other_growth);
  // A little slack for the allocator's own bookkeeping.
  const bool bounded = other_growth <= 64 * 1024;
  std::printf("%s\n", bounded ? "heap bounded: yes" : "heap bounded: NO");
  return bounded ? 0 : 1;
}
