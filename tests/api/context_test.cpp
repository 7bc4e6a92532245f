// Messages with a context: the inline calls of tolk.h (tolk_pgettext, ...),
// their literal forms (TOLK_PGETTEXT, ...) and the C++ calls of tolk.hpp
// find CONTEXT 0x04 MSGID, and without a translation give the caller's own
// text, never the joined key.
//
// The long-key path allocates through TOLK_CONTEXT_MALLOC: this file gives
// its own allocator, which counts and can refuse.
#include <cerrno>
#include <cstddef>
#include <cstdlib>

namespace {
size_t g_allocations = 0;
long g_live_blocks = 0;
bool g_refuse = false;
}  // namespace

static void *context_test_malloc(size_t size) {
  ++g_allocations;
  if (g_refuse) {
    errno = ENOMEM;
    return nullptr;
  }
  ++g_live_blocks;
  return std::malloc(size);
}

static void context_test_free(void *block) {
  if (block != nullptr) --g_live_blocks;
  errno = EBADF;  // a release that touches errno must not leak it
  std::free(block);
}

#define TOLK_CONTEXT_MALLOC(size) context_test_malloc(size)
#define TOLK_CONTEXT_FREE(block) context_test_free(block)
#include "tolk.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "support/catalog_file.h"
#include "support/fixture.h"

namespace {

using tolk_test::CatalogEntry;
using tolk_test::header_entry;
using tolk_test::plural_entry;

// A three-form rule that looks at the remainders by 10 and 100, so that a
// count which wrapped to a small number would show.
constexpr const char kRule[] =
    "nplurals=3; plural=n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2;";

// The form kRule gives for N, in 64 bits.
const char *akte_form(uint64_t n) {
  if (n == 1) return "Akte";
  if (n % 10 >= 2 && n % 10 <= 4 && (n % 100 < 10 || n % 100 >= 20)) return "Akten";
  return "Akten!";
}

// Context and message of a key that fills the stack buffer exactly
// (context, 0x04, msgid and the NUL), and of one a byte longer.
const std::string kLongContext(120, 'c');
const std::string kFitsId(TOLK_CONTEXT_KEY_STACK - 122, 'i');
const std::string kLongerId(TOLK_CONTEXT_KEY_STACK - 121, 'i');
const std::string kLongerPluralId(TOLK_CONTEXT_KEY_STACK - 121, 'p');

std::string key(const std::string &context, const std::string &id) {
  return context + '\x04' + id;
}

class ContextTest : public tolk_test::TolkTest {
 protected:
  void SetUp() override {
    TolkTest::SetUp();
    g_allocations = 0;
    g_live_blocks = 0;
    g_refuse = false;
    ASSERT_TRUE(tolk_test::write_catalog(
        std::string(kLocaleDir) + "/de/LC_MESSAGES/app.mo",
        {header_entry("UTF-8", kRule),
         {"Open", "Offen"},
         {key("menu", "Open"), "\xc3\x96" "ffnen"},
         {key("", "Open"), "Auf"},
         plural_entry("file", "files", {"Datei", "Dateien", "Dateien!"}),
         plural_entry(key("noun", "file"), "files", {"Akte", "Akten", "Akten!"}),
         {key(kLongContext, kFitsId), "passt"},
         {key(kLongContext, kLongerId), "lang"},
         plural_entry(key(kLongContext, kLongerPluralId), "more", {"eins", "zwei", "viele"})}));
    setenv("LANG", "de_DE.UTF-8", 1);
  }
  void TearDown() override {
    EXPECT_EQ(g_live_blocks, 0) << "a key block was not released";
    TolkTest::TearDown();
  }
};

// The singular calls, each over domain "app" (the default domain where the
// call takes none: the fixture's tests set it).
struct SingularCall {
  const char *name;
  std::function<const char *(const char *context, const char *msgid)> call;
};

std::vector<SingularCall> singular_calls() {
  return {
      {"tolk_pgettext", [](auto c, auto m) { return tolk_pgettext(c, m); }},
      {"tolk_dpgettext", [](auto c, auto m) { return tolk_dpgettext("app", c, m); }},
      {"tolk_dcpgettext",
       [](auto c, auto m) { return tolk_dcpgettext("app", c, m, TOLK_LC_MESSAGES); }},
      {"tolk::pgettext", [](auto c, auto m) { return tolk::pgettext(c, m); }},
      {"tolk::dpgettext", [](auto c, auto m) { return tolk::dpgettext("app", c, m); }},
      {"tolk::domain::pgettext",
       [](auto c, auto m) { return tolk::domain("app").pgettext(c, m); }},
  };
}

struct PluralCall {
  const char *name;
  std::function<const char *(const char *context, const char *msgid, const char *plural,
                             uint32_t count)>
      call;
};

std::vector<PluralCall> plural_calls() {
  return {
      {"tolk_npgettext", [](auto c, auto m, auto p, uint32_t n) { return tolk_npgettext(c, m, p, n); }},
      {"tolk_dnpgettext",
       [](auto c, auto m, auto p, uint32_t n) { return tolk_dnpgettext("app", c, m, p, n); }},
      {"tolk_dcnpgettext",
       [](auto c, auto m, auto p, uint32_t n) {
         return tolk_dcnpgettext("app", c, m, p, n, TOLK_LC_MESSAGES);
       }},
      {"tolk::npgettext", [](auto c, auto m, auto p, uint32_t n) { return tolk::npgettext(c, m, p, n); }},
      {"tolk::dnpgettext",
       [](auto c, auto m, auto p, uint32_t n) { return tolk::dnpgettext("app", c, m, p, n); }},
      {"tolk::domain::npgettext",
       [](auto c, auto m, auto p, uint32_t n) { return tolk::domain("app").npgettext(c, m, p, n); }},
  };
}

TEST_F(ContextTest, SingularLookupsFindTheContextOrGiveTheCallersMessage) {
  ASSERT_NE(textdomain__("app"), nullptr);
  static const char kOpen[] = "Open", kClose[] = "Close", kFile[] = "file";
  const struct {
    const char *context;
    const char *msgid;
    const char *translation;  // NULL: untranslated, the caller's MSGID itself
  } cases[] = {
      {"menu", kOpen, "\xc3\x96" "ffnen"},
      {"", kOpen, "Auf"},  // the empty context is a context
      {nullptr, kOpen, "Offen"},  // no context: the plain entry
      {"verb", kOpen, nullptr},
      {"men", kOpen, nullptr},
      {"menu", kClose, nullptr},
      {"", kClose, nullptr},
      {nullptr, kClose, nullptr},
      {"noun", kFile, "Akte"},  // a plural entry gives its first form
      {"verb", kFile, nullptr},
  };
  for (const SingularCall &form : singular_calls()) {
    for (const auto &c : cases) {
      const std::string what = std::string(form.name) + " " +
                               (c.context != nullptr ? c.context : "(null)") + " " + c.msgid;
      const char *got = form.call(c.context, c.msgid);
      if (c.translation == nullptr)
        EXPECT_EQ(got, c.msgid) << what << ": " << (got != nullptr ? got : "(null)");
      else
        EXPECT_STREQ(got, c.translation) << what;
    }
  }
}

TEST_F(ContextTest, PluralLookupsChooseByCountOrGiveTheCallersText) {
  ASSERT_NE(textdomain__("app"), nullptr);
  static const char kFile[] = "file", kFiles[] = "files";
  const struct {
    const char *context;
    uint32_t count;
    const char *translation;  // NULL: untranslated
  } cases[] = {
      {"noun", 1, "Akte"},    {"noun", 2, "Akten"},   {"noun", 5, "Akten!"},
      {"noun", 0, "Akten!"},  {"noun", 22, "Akten"},  {"noun", 12, "Akten!"},
      {nullptr, 1, "Datei"},  {nullptr, 3, "Dateien"}, {"verb", 1, nullptr},
      {"verb", 0, nullptr},   {"verb", 2, nullptr},   {"", 1, nullptr},
      {"", 4294967295u, nullptr},
  };
  for (const PluralCall &form : plural_calls()) {
    for (const auto &c : cases) {
      const std::string what = std::string(form.name) + " " +
                               (c.context != nullptr ? c.context : "(null)") + " " +
                               std::to_string(c.count);
      const char *got = form.call(c.context, kFile, kFiles, c.count);
      if (c.translation == nullptr)
        EXPECT_EQ(got, c.count == 1 ? kFile : kFiles) << what;
      else
        EXPECT_STREQ(got, c.translation) << what;
    }
  }
}

TEST_F(ContextTest, LiteralFormsGiveTheResultsOfTheCalls) {
  ASSERT_NE(textdomain__("app"), nullptr);
  const struct {
    const char *got;
    const char *want;
  } cases[] = {
      {TOLK_PGETTEXT("menu", "Open"), "\xc3\x96" "ffnen"},
      {TOLK_PGETTEXT("", "Open"), "Auf"},
      {TOLK_PGETTEXT("verb", "Open"), "Open"},
      {TOLK_DPGETTEXT("app", "menu", "Open"), "\xc3\x96" "ffnen"},
      {TOLK_DPGETTEXT("other", "menu", "Open"), "Open"},
      {TOLK_DCPGETTEXT("app", "menu", "Open", TOLK_LC_MESSAGES), "\xc3\x96" "ffnen"},
      {TOLK_DCPGETTEXT("app", "menu", "Open", TOLK_LC_TIME), "Open"},
      {TOLK_NPGETTEXT("noun", "file", "files", 1), "Akte"},
      {TOLK_NPGETTEXT("noun", "file", "files", 3), "Akten"},
      {TOLK_DNPGETTEXT("app", "noun", "file", "files", 7), "Akten!"},
      {TOLK_DNPGETTEXT("app", "verb", "file", "files", 1), "file"},
      {TOLK_DCNPGETTEXT("app", "verb", "file", "files", 0, TOLK_LC_MESSAGES), "files"},
      {TOLK_DCNPGETTEXT("app", "noun", "file", "files", 2, TOLK_LC_MESSAGES), "Akten"},
  };
  for (const auto &c : cases) EXPECT_STREQ(c.got, c.want);
  // The joined key never leaks, and the other arguments are evaluated once.
  uint32_t count = 0;
  int domains = 0;
  const char *untranslated = TOLK_DNPGETTEXT((++domains, "app"), "verb", "file", "files", ++count);
  EXPECT_STREQ(untranslated, "file");
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(domains, 1);
}

TEST_F(ContextTest, NullMessageGivesNullAndNullContextIsThePlainCall) {
  EXPECT_EQ(tolk_dpgettext("app", "menu", nullptr), nullptr);
  EXPECT_EQ(tolk_dnpgettext("app", "menu", nullptr, "files", 2), nullptr);
  EXPECT_EQ(tolk::pgettext(nullptr, nullptr), nullptr);
  EXPECT_EQ(tolk_dpgettext("app", nullptr, "Open"), dgettext__("app", "Open"));
  EXPECT_EQ(tolk_dnpgettext("app", nullptr, "file", "files", 3),
            dngettext__("app", "file", "files", 3));
  EXPECT_EQ(g_allocations, 0u);
}

TEST_F(ContextTest, KeysAtAndBeyondTheStackBuffer) {
  // At the size of the buffer no allocation; a byte more, one, released.
  EXPECT_STREQ(tolk_dpgettext("app", kLongContext.c_str(), kFitsId.c_str()), "passt");
  EXPECT_EQ(g_allocations, 0u);
  EXPECT_STREQ(tolk_dpgettext("app", kLongContext.c_str(), kLongerId.c_str()), "lang");
  EXPECT_EQ(g_allocations, 1u);
  EXPECT_STREQ(tolk_dnpgettext("app", kLongContext.c_str(), kLongerPluralId.c_str(), "more", 5),
               "viele");
  EXPECT_STREQ(
      tolk::dnpgettext("app", kLongContext.c_str(), kLongerPluralId.c_str(), "more", 1), "eins");

  // A long key without a translation: the caller's own text.
  const std::string long_missing(5000, 'm');
  EXPECT_EQ(tolk_dpgettext("app", "menu", long_missing.c_str()), long_missing.c_str());
  EXPECT_EQ(tolk_dnpgettext("app", long_missing.c_str(), "x", "xs", 2), std::string("xs"));
  EXPECT_EQ(g_live_blocks, 0);
}

// Where a key is joined in the stack buffer depends on the message's
// address: the longest key that fits, and a short one, from every address
// of a block (so at every place the buffer can give), asked in turn with
// another message so that each call finds another key than the last.
TEST_F(ContextTest, KeysJoinedAtEveryPlaceOfTheBuffer) {
  std::vector<char> block(kFitsId.size() + 600, 'x');
  for (size_t at = 0; at < 300; ++at) {
    char *const id = block.data() + at;
    std::memcpy(id, kFitsId.c_str(), kFitsId.size() + 1);
    EXPECT_STREQ(tolk_dpgettext("app", kLongContext.c_str(), id), "passt") << at;
    std::memcpy(id, "Open", 5);
    EXPECT_STREQ(tolk_dpgettext("app", "menu", id), "\xc3\x96" "ffnen") << at;
    EXPECT_STREQ(tolk_dpgettext("app", "", id), "Auf") << at;
    std::memcpy(id, "Shut", 5);
    EXPECT_EQ(tolk_dpgettext("app", "menu", id), id) << at;
    block[at] = 'x';
  }
  EXPECT_EQ(g_allocations, 0u);
}

TEST_F(ContextTest, RefusedKeyBlockGivesTheUntranslatedTextAndKeepsErrno) {
  g_refuse = true;
  const char *id = kLongerId.c_str();
  const struct {
    const char *name;
    std::function<const char *()> call;
    const char *want;
  } cases[] = {
      {"dpgettext", [&] { return tolk_dpgettext("app", kLongContext.c_str(), id); }, id},
      {"dnpgettext 1",
       [&] { return tolk_dnpgettext("app", kLongContext.c_str(), id, "more", 1); }, id},
      {"dnpgettext 2",
       [&] { return tolk_dnpgettext("app", kLongContext.c_str(), id, "more", 2); }, nullptr},
      {"tolk::dpgettext", [&] { return tolk::dpgettext("app", kLongContext.c_str(), id); }, id},
  };
  for (const auto &c : cases) {
    errno = EDOM;
    const size_t before = g_allocations;
    const char *got = c.call();
    EXPECT_EQ(g_allocations, before + 1) << c.name;
    EXPECT_EQ(errno, EDOM) << c.name;
    if (c.want != nullptr)
      EXPECT_EQ(got, c.want) << c.name;
    else
      EXPECT_STREQ(got, "more") << c.name;
  }
  // The stack path needs no block and still translates.
  EXPECT_STREQ(tolk_dpgettext("app", "menu", "Open"), "\xc3\x96" "ffnen");
  g_refuse = false;
  EXPECT_STREQ(tolk_dpgettext("app", kLongContext.c_str(), id), "lang");
}

TEST_F(ContextTest, ErrnoIsKeptOnEveryPath) {
  const std::string long_missing(600, 'x');
  const std::function<const char *()> calls[] = {
      [] { return tolk_dpgettext("app", "menu", "Open"); },
      [] { return tolk_dpgettext("app", "verb", "Open"); },
      [] { return tolk_dnpgettext("missing", "noun", "file", "files", 2); },
      [] { return tolk_dpgettext("app", kLongContext.c_str(), kLongerId.c_str()); },
      [&] { return tolk_dpgettext("app", "menu", long_missing.c_str()); },
  };
  for (const auto &call : calls) {
    errno = ERANGE;
    call();
    EXPECT_EQ(errno, ERANGE);
  }
}

// tolk.hpp: a count of any integer type, mapped to the library's 32 bits so
// that no wide count wraps to a small one.
TEST(ContextCounts, WideAndNegativeCountsMapToTheLibrarysCount) {
  constexpr uint64_t k2to32 = uint64_t{1} << 32;
  EXPECT_EQ(tolk::count_of(int8_t{-128}), 128u);
  EXPECT_EQ(tolk::count_of(uint8_t{255}), 255u);
  EXPECT_EQ(tolk::count_of(int16_t{-32768}), 32768u);
  EXPECT_EQ(tolk::count_of(std::numeric_limits<int32_t>::min()), 2147483648u);
  EXPECT_EQ(tolk::count_of(-1), 1u);
  EXPECT_EQ(tolk::count_of(0), 0u);
  EXPECT_EQ(tolk::count_of(uint32_t{4294967295u}), 4294967295u);
  EXPECT_EQ(tolk::count_of(int64_t{4294967295}), 4294967295u);
  EXPECT_EQ(tolk::count_of(k2to32), 1967296u);
  EXPECT_EQ(tolk::count_of(k2to32 + 1), 1967297u);
  EXPECT_EQ(tolk::count_of(-static_cast<int64_t>(k2to32) - 1), 1967297u);
  EXPECT_EQ(tolk::count_of(std::numeric_limits<uint64_t>::max()), 1551615u);
  EXPECT_EQ(tolk::count_of(std::numeric_limits<int64_t>::min()), 1775808u);
  EXPECT_EQ(tolk::count_of(static_cast<unsigned long long>(3000000000000ull)), 1000000u);
  static_assert(tolk::count_of(-7L) == 7u, "usable in constant expressions");
  static_assert(!tolk::is_count_v<bool> && !tolk::is_count_v<double> && tolk::is_count_v<char>);
}

TEST_F(ContextTest, WideCountsChooseTheFormOfTheirTrueValue) {
  // 2^32 + 1 would wrap to 1 (the form of one), 2^32 + 8 to 8.
  const uint64_t counts[] = {(uint64_t{1} << 32) + 1, (uint64_t{1} << 32) + 8,
                             (uint64_t{1} << 32) + 22, 5000000002ull,
                             std::numeric_limits<uint64_t>::max()};
  for (uint64_t n : counts) {
    EXPECT_STREQ(tolk::dnpgettext("app", "noun", "file", "files", n), akte_form(n)) << n;
    EXPECT_STREQ(tolk::domain("app").npgettext("noun", "file", "files", n), akte_form(n)) << n;
    if (n <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      EXPECT_STREQ(tolk::dnpgettext("app", "noun", "file", "files", -static_cast<int64_t>(n)),
                   akte_form(n))
          << "-" << n;
    }
  }
  for (int n : {-1, -2, -5, -22})
    EXPECT_STREQ(tolk::dnpgettext("app", "noun", "file", "files", n),
                 akte_form(static_cast<uint64_t>(-n)));
  EXPECT_STREQ(tolk::dngettext("app", "file", "files", (uint64_t{1} << 32) + 1), "Dateien!");
  EXPECT_STREQ(tolk::dngettext("app", "file", "files", short{-1}), "Datei");
}

TEST_F(ContextTest, CppCallsAreTheInnerLayer) {
  ASSERT_NE(textdomain__("app"), nullptr);
  static const char kHello[] = "Hello";
  EXPECT_EQ(tolk::gettext("Open"), gettext__("Open"));
  EXPECT_STREQ(tolk::gettext("Open"), "Offen");
  EXPECT_EQ(tolk::gettext(kHello), kHello);
  EXPECT_EQ(tolk::dgettext("other", "Open"), std::string("Open"));
  EXPECT_STREQ(tolk::dcgettext("app", "Open", TOLK_LC_MESSAGES), "Offen");
  EXPECT_STREQ(tolk::dcgettext("app", "Open", TOLK_LC_TIME), "Open");
  EXPECT_STREQ(tolk::ngettext("file", "files", 4L), "Dateien");
  EXPECT_STREQ(tolk::dngettext("app", "file", "files", 1u), "Datei");
  EXPECT_EQ(tolk::gettext(nullptr), nullptr);
}

TEST_F(ContextTest, DomainObjectKeepsItsOwnDomainAndBindings) {
  ASSERT_TRUE(tolk_test::write_catalog(
      std::string(kLocaleDir) + "/de/LC_MESSAGES/lib.mo",
      {header_entry("UTF-8", kRule), {key("menu", "Open"), "\xc3\x96" "ffnen (lib)"},
       {"Ready", "Bereit"}, plural_entry("page", "pages", {"Seite", "Seiten", "Seiten!"}),
       plural_entry(key("print", "page"), "pages", {"Blatt", "Bl\xc3\xa4tter", "Bl\xc3\xa4tter!"})}));
  // The directory rules put every binding in the standard directory of the
  // drive, where the catalog lies.
  const tolk::domain lib("lib", "/opt/lib/locale");
  EXPECT_TRUE(lib.bound());
  EXPECT_STREQ(lib.name(), "lib");
  EXPECT_STREQ(lib.gettext("Ready"), "Bereit");
  EXPECT_STREQ(lib.ngettext("page", "pages", 3), "Seiten");
  EXPECT_STREQ(lib.pgettext("menu", "Open"), "\xc3\x96" "ffnen (lib)");
  EXPECT_STREQ(lib.npgettext("print", "page", "pages", 25LL), "Bl\xc3\xa4tter!");
  EXPECT_STREQ(lib.pgettext("verb", "Open"), "Open");
  // The program's default domain is untouched.
  EXPECT_STREQ(textdomain__(nullptr), "messages");
  EXPECT_STREQ(tolk::gettext("Ready"), "Ready");

  // A codeset bound on construction converts the domain's translations.
  const tolk::domain latin1("lib", "/opt/lib/locale", "ISO-8859-1");
  EXPECT_TRUE(latin1.bound());
  EXPECT_STREQ(latin1.pgettext("menu", "Open"), "\xd6" "ffnen (lib)");

  // A binding that cannot be made is told; the calls still answer.
  const tolk::domain unnamed("", "/opt/lib/locale");
  EXPECT_FALSE(unnamed.bound());
  EXPECT_STREQ(unnamed.gettext("Ready"), "Ready");
  EXPECT_TRUE(tolk::domain("lib").bound());
}

}  // namespace
