// Many threads at once in the thread-safe build: translators doing hits,
// misses, plural and converted calls while other threads bind domains,
// change a codeset and the default domain.  Every result must be one of the
// answers some order of the calls gives; the ThreadSanitizer build of this
// test also fails on any report of a data race.
//
// The environment is set before the threads start and left alone: changing
// it while other threads read it is unsafe in C itself (setenv may move the
// array getenv walks), whatever the library does.
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/call_lock.h"
#include "support/catalog_file.h"
#include "support/fixture.h"
#include "support/shim.h"
#include "tolk.h"

namespace {

using tolk_test::CatalogEntry;
using tolk_test::header_entry;

constexpr int kTranslators = 8;
constexpr int kConverted = 64;  // converted messages "c0".."c63"
constexpr const char kSizeUtf8[] = "Gr\xC3\xB6\xC3\x9F" "e";
constexpr const char kSizeLatin1[] = "Gr\xF6\xDF" "e";

// Seconds the threads run: a few, or TOLK_STRESS_SECONDS.
double stress_seconds() {
  const char *value = std::getenv("TOLK_STRESS_SECONDS");
  const double seconds = value ? std::atof(value) : 0;
  return seconds > 0 ? seconds : 3;
}

// PREFIX followed by the number I.  (Appended, not prepended: GCC 12 at -O3
// takes the insert of a prepended literal for an overlapping copy.)
std::string numbered(const char *prefix, int i) {
  std::string text = prefix;
  text += std::to_string(i);
  return text;
}
std::string converted_id(int i) { return numbered("c", i); }
// Translation I of the converted messages in UTF-8 and in ISO-8859-1.
std::string converted_utf8(int i) { return numbered("\xC3\xBC", i); }
std::string converted_latin1(int i) { return numbered("\xFC", i); }

// The first wrong answer any thread saw, and how many there were.
class Faults {
 public:
  void check(bool ok, const char *what, const char *got) {
    if (ok) return;
    if (count_.fetch_add(1) == 0) {
      std::lock_guard<std::mutex> hold(mutex_);
      first_ = std::string(what) + ": got \"" + (got ? got : "(null)") + "\"";
    }
  }
  int count() const { return count_.load(); }
  std::string first() {
    std::lock_guard<std::mutex> hold(mutex_);
    return first_;
  }

 private:
  std::atomic<int> count_{0};
  std::mutex mutex_;
  std::string first_;
};

// Between two changes: long enough for translators to run many calls in
// between, short enough for thousands of changes.
void pause() { std::this_thread::sleep_for(std::chrono::microseconds(50)); }

bool is(const char *got, const char *want) { return got != nullptr && std::strcmp(got, want) == 0; }
bool is(const char *got, const std::string &want) { return is(got, want.c_str()); }

class Stress : public tolk_test::TolkTest {
 protected:
  void SetUp() override {
    TolkTest::SetUp();
    setenv("LANG", "de_DE.UTF-8", 1);  // catalogs under "de"; output UTF-8
    std::vector<CatalogEntry> alpha = {
        header_entry("UTF-8", "nplurals=2; plural=n != 1;"),
        {"one", "eins"},
        {"size", kSizeUtf8},
        tolk_test::plural_entry("file", "files", {"Datei", "Dateien"}),
    };
    for (int i = 0; i < kConverted; ++i) alpha.push_back({converted_id(i), converted_utf8(i)});
    ASSERT_TRUE(tolk_test::write_catalog(std::string(kLocaleDir) + "/de/LC_MESSAGES/alpha.mo", alpha));
    ASSERT_TRUE(tolk_test::write_catalog(std::string(kLocaleDir) + "/de/LC_MESSAGES/beta.mo",
                                         {header_entry("UTF-8"), {"one", "uno"}}));
  }

  // Runs the threads, then checks every answer they saw.
  void run();

  Faults faults_;
  std::atomic<bool> stop_{false};
  std::atomic<long> calls_{0};
};

void Stress::run() {
  const char *const kMissing = "no such message";
  const char *const kOne = "one";
  const char *const kFile = "file";
  const char *const kFiles = "files";
  std::vector<std::string> ids;
  for (int i = 0; i < kConverted; ++i) ids.push_back(converted_id(i));

  auto translator = [&](int seed) {
    long n = 0;
    for (unsigned i = static_cast<unsigned>(seed); !stop_.load(std::memory_order_relaxed); ++i, ++n) {
      switch (i % 9) {
        case 0:
          faults_.check(is(shim::dgettext("alpha", kOne), "eins"), "hit", nullptr);
          break;
        case 1: {
          const char *got = shim::dgettext("alpha", kMissing);
          faults_.check(got == kMissing, "miss", got);
          break;
        }
        case 2: {
          const uint32_t count = i % 4;
          const char *got = shim::dngettext("alpha", kFile, kFiles, count);
          faults_.check(is(got, count == 1 ? "Datei" : "Dateien"), "plural", got);
          break;
        }
        case 3: {
          const char *got = shim::dgettext("alpha", "size");
          faults_.check(is(got, kSizeUtf8) || is(got, kSizeLatin1), "converted", got);
          break;
        }
        case 4: {
          const int k = static_cast<int>(i / 9 % kConverted);
          const char *got = shim::dgettext("alpha", ids[static_cast<size_t>(k)].c_str());
          faults_.check(is(got, converted_utf8(k)) || is(got, converted_latin1(k)),
                        "converted, one of many", got);
          break;
        }
        case 5: {
          // The default domain: alpha, beta or the initial one (no catalog).
          const char *got = shim::gettext(kOne);
          faults_.check(is(got, "eins") || is(got, "uno") || got == kOne, "default domain", got);
          break;
        }
        case 6: {
          const char *got = shim::dcgettext("beta", kOne, TOLK_LC_TIME);
          faults_.check(got == kOne, "other category", got);
          break;
        }
        case 7: {
          const char *got = shim::dgettext("unbound", kOne);
          faults_.check(got == kOne, "domain without a catalog", got);
          break;
        }
        default: {
          const char *got = shim::dngettext("beta", kFile, kFiles, i % 3);
          faults_.check(got == (i % 3 == 1 ? kFile : kFiles), "plural miss", got);
          break;
        }
      }
    }
    calls_.fetch_add(n);
  };

  // Binds fresh domains, and rebinds beta: every directory given becomes
  // the standard one on the drive of UNIXROOT.
  auto binder = [&] {
    char name[32];
    for (unsigned i = 0; !stop_.load(std::memory_order_relaxed); ++i) {
      std::snprintf(name, sizeof name, "extra%u", i % 200);
      const char *got = shim::bindtextdomain(name, i % 2 ? "/opt/app/locale" : "locale");
      faults_.check(is(got, kLocaleDir), "new binding", got);
      got = shim::bindtextdomain("beta", i % 2 ? "locale-b" : "/srv/locale");
      faults_.check(is(got, kLocaleDir), "rebinding", got);
      got = shim::dgettext(name, kOne);
      faults_.check(got == kOne, "bound domain without a catalog", got);
      pause();
    }
  };

  // Each change of alpha's codeset sets its conversion up again at the
  // next lookup and converts every message afresh.
  auto codesets = [&] {
    for (unsigned i = 0; !stop_.load(std::memory_order_relaxed); ++i) {
      const char *want = i % 2 ? "ISO-8859-1" : "UTF-8";
      const char *got = shim::bind_textdomain_codeset("alpha", want);
      faults_.check(is(got, want), "codeset", got);
      pause();
    }
  };

  auto default_domain = [&] {
    const char *const names[] = {"alpha", "beta", ""};
    for (unsigned i = 0; !stop_.load(std::memory_order_relaxed); ++i) {
      const char *name = names[i % 3];
      const char *got = shim::textdomain(name);
      faults_.check(is(got, *name ? name : "messages"), "textdomain", got);
      got = shim::textdomain(nullptr);
      faults_.check(is(got, *name ? name : "messages"), "textdomain query", got);
      pause();
    }
  };

  std::vector<std::thread> threads;
  for (int t = 0; t < kTranslators; ++t) threads.emplace_back(translator, t * 7);
  threads.emplace_back(binder);
  threads.emplace_back(codesets);
  threads.emplace_back(default_domain);
  std::this_thread::sleep_for(std::chrono::duration<double>(stress_seconds()));
  stop_.store(true);
  for (auto &t : threads) t.join();

  EXPECT_EQ(faults_.count(), 0) << faults_.first();
  EXPECT_GT(calls_.load(), 0);
  // After the threads: alpha in its last codeset, the default domain as the
  // changer left it.
  const char *codeset = shim::bind_textdomain_codeset("alpha", nullptr);
  ASSERT_NE(codeset, nullptr);
  EXPECT_STREQ(shim::dgettext("alpha", "size"),
               std::strcmp(codeset, "UTF-8") == 0 ? kSizeUtf8 : kSizeLatin1);
}

TEST_F(Stress, TranslatorsBindersAndDomainChangesTogether) { run(); }

// The same where readers mark their slot with an exchange (hosts without
// the process-wide barrier).
TEST_F(Stress, TranslatorsBindersAndDomainChangesTogetherWithExchangeMarks) {
  tolk::sync::TEST_refuse_process_barrier();
  run();
}

}  // namespace
