// Candidate nodes: composed names, the order of fallbacks, one node per name
// on a sorted list, and what allocation failures leave behind.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "common/alloc.h"
#include "locale/locale.h"
#include "support/fixture.h"
#include "tolk.h"

namespace {

constexpr const char *kFile = "LC_MESSAGES/app.mo";

// A list of our own (the library's list stays untouched); its nodes are
// released at the end, each being one block.
class CandidateTest : public tolk_test::TolkTest {
 protected:
  void TearDown() override {
    forget();
    TolkTest::TearDown();
  }

  void forget() {
    while (list_ != nullptr) {
      catalog_file *next = list_->next;
      tolk::mem::release(list_);
      list_ = next;
    }
  }

  // The node for LOCALE, split by the parser, under the directory list.
  catalog_file *make(const std::string &locale, int create = 1,
                     const std::string &directories = std::string("d", 2)) {
    std::string name = locale;
    const char *language, *modifier, *territory, *codeset, *normal, *special, *sponsor,
        *revision;
    const int mask = _nl_explode_name(name.data(), &language, &modifier, &territory,
                                      &codeset, &normal, &special, &sponsor, &revision);
    catalog_file *node = _nl_make_l10nflist(
        &list_, directories.data(), directories.size(), mask, language, territory,
        codeset, normal, modifier, special, sponsor, revision, kFile, create);
    tolk::mem::release(const_cast<char *>(normal));
    return node;
  }

  // The whole text as the language, as the exact lookup of a locale name does.
  catalog_file *exact(const std::string &text, int create = 0) {
    return _nl_make_l10nflist(&list_, "d", 2, 0, text.c_str(), nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, kFile, create);
  }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const catalog_file *n = list_; n != nullptr; n = n->next) out.push_back(n->file_name);
    return out;
  }

  size_t size() const { return names().size(); }

  // Descending strcmp order without duplicates.
  void expect_sorted() const {
    const std::vector<std::string> all = names();
    for (size_t i = 1; i < all.size(); ++i)
      EXPECT_GT(std::strcmp(all[i - 1].c_str(), all[i].c_str()), 0)
          << all[i - 1] << " / " << all[i];
  }

  catalog_file *list_ = nullptr;
};

// The locale part of a one-directory name d/LOCALE/LC_MESSAGES/app.mo.
std::string locale_of(const catalog_file *node) {
  std::string name = node->file_name;
  const std::string tail = std::string("/") + kFile;
  if (name.rfind("d/", 0) != 0 || name.size() < 2 + tail.size() ||
      name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
    return "?" + name;
  return name.substr(2, name.size() - 2 - tail.size());
}

std::vector<std::string> fallbacks_of(const catalog_file *node) {
  std::vector<std::string> out;
  for (catalog_file *const *f = node->fallbacks; *f != nullptr; ++f)
    out.push_back(*f == node ? "(self)" : locale_of(*f));
  return out;
}

TEST_F(CandidateTest, NodesAndFallbackOrder) {
  const struct {
    const char *locale;
    const char *node;
    bool settled;
    std::vector<std::string> fallbacks;
  } cases[] = {
      {"de", "de", false, {}},
      {"de_DE", "de_DE", false, {"de"}},
      {"de_DE.ISO-8859-1", "de_DE.ISO-8859-1.iso88591", true,
       {"de_DE.ISO-8859-1", "de_DE.iso88591", "de_DE", "de.ISO-8859-1", "de.iso88591", "de"}},
      {"de_DE@euro", "de_DE+euro", false,
       {"de_DE@euro", "de@euro", "(self)", "de+euro", "de_DE", "de"}},
      {"de_DE.UTF-8@euro", "de_DE.UTF-8.utf8+euro", true,
       {"de_DE.UTF-8@euro", "de_DE.utf8@euro", "de_DE@euro", "de.UTF-8@euro", "de.utf8@euro",
        "de@euro", "de_DE+euro", "de+euro", "de_DE.UTF-8", "de_DE.utf8", "de_DE", "de.UTF-8",
        "de.utf8", "de"}},
      {"de+aud+spcl,spon_rev", "de+aud+spcl,spon_rev", false,
       {"de@aud", "(self)", "de+aud+spcl,spon", "de+aud+spcl,_rev", "de+aud+spcl",
        "de+aud,spon_rev", "de+aud,spon", "de+aud,_rev", "de+aud", "de+spcl,spon_rev",
        "de+spcl,spon", "de+spcl,_rev", "de+spcl", "de,spon_rev", "de,spon", "de,_rev", "de"}},
      // An empty part still brings its leading character.
      {"de_DE+", "de_DE+", false, {"de_DE@", "de@", "(self)", "de+", "de_DE", "de"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.locale);
    catalog_file *node = make(c.locale);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(locale_of(node), c.node);
    EXPECT_EQ(node->settled != 0, c.settled);
    EXPECT_EQ(node->catalog, nullptr);
    EXPECT_EQ(fallbacks_of(node), c.fallbacks);
    for (catalog_file *const *f = node->fallbacks; *f != nullptr; ++f)
      EXPECT_EQ((*f)->settled, 0) << (*f)->file_name;
  }
  // All these names share their less specific nodes: still one per name.
  expect_sorted();
  const std::vector<std::string> all = names();
  EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), all.size());
}

// A node found again keeps the fallbacks it was made with.
TEST_F(CandidateTest, FallbackNodeFoundByItsOwnNameKeepsItsFallbacks) {
  catalog_file *head = make("de_DE@euro");
  ASSERT_NE(head, nullptr);
  catalog_file *own = exact("de_DE@euro");
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own, head->fallbacks[0]);
  EXPECT_EQ(fallbacks_of(own), (std::vector<std::string>{"de@euro", "de_DE", "de"}));
}

TEST_F(CandidateTest, RepeatedLookupAllocatesNothing) {
  catalog_file *node = make("de_DE.UTF-8@euro");
  ASSERT_NE(node, nullptr);
  const std::vector<std::string> before = names();
  const int64_t live = tolk::fault::live_blocks();
  tolk::fault::reset();
  EXPECT_EQ(make("de_DE.UTF-8@euro", 1), node);
  EXPECT_EQ(make("de_DE.UTF-8@euro", 0), node);
  // The explode of the helper allocates the normalized codeset; the exact
  // lookups below make no allocation at all.
  tolk::fault::reset();
  EXPECT_EQ(exact("de_DE@euro", 1), node->fallbacks[2]);
  EXPECT_EQ(exact("de", 0), node->fallbacks[13]);
  EXPECT_EQ(tolk::fault::attempts(), 0u);
  EXPECT_EQ(names(), before);
  EXPECT_EQ(tolk::fault::live_blocks(), live);
}

TEST_F(CandidateTest, LookupOnlyChangesNothing) {
  make("de_DE");
  const std::vector<std::string> before = names();
  const int64_t live = tolk::fault::live_blocks();
  EXPECT_EQ(make("fr_FR", 0), nullptr);
  EXPECT_EQ(exact("de_AT"), nullptr);
  // Byte for byte: another letter case is another name.
  EXPECT_EQ(exact("de_de"), nullptr);
  EXPECT_EQ(names(), before);
  EXPECT_EQ(tolk::fault::live_blocks(), live);
  catalog_file *lower = make("de_de");
  ASSERT_NE(lower, nullptr);
  EXPECT_NE(lower, exact("de_DE"));
}

TEST_F(CandidateTest, SeveralDirectories) {
  using namespace std::string_literals;
  catalog_file *node = make("de_DE", 1, "d1\0d2\0"s);
  ASSERT_NE(node, nullptr);
  EXPECT_STREQ(node->file_name, "d1;d2/de_DE/LC_MESSAGES/app.mo");
  EXPECT_NE(node->settled, 0);  // no file has a joined name
  std::vector<std::string> fallbacks;
  for (catalog_file *const *f = node->fallbacks; *f != nullptr; ++f) {
    fallbacks.push_back((*f)->file_name);
    EXPECT_EQ((*f)->settled, 0);
  }
  EXPECT_EQ(fallbacks, (std::vector<std::string>{
                           "d1/de_DE/LC_MESSAGES/app.mo", "d2/de_DE/LC_MESSAGES/app.mo",
                           "d1/de/LC_MESSAGES/app.mo", "d2/de/LC_MESSAGES/app.mo"}));
  // Each fallback is a one-directory node with its own fallbacks.
  ASSERT_NE(node->fallbacks[0]->fallbacks[0], nullptr);
  EXPECT_EQ(node->fallbacks[0]->fallbacks[0], node->fallbacks[2]);
  expect_sorted();
}

TEST_F(CandidateTest, LongNamesUseTheHeapOnlyWhileLookingUp) {
  const std::string directory(5000, 'x');
  const std::string list = directory + '\0';
  catalog_file *node = make("de_DE", 1, list);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(std::string(node->file_name), directory + "/de_DE/" + kFile);
  const int64_t live = tolk::fault::live_blocks();
  tolk::fault::reset();
  EXPECT_EQ(make("de_DE", 0, list), node);
  EXPECT_EQ(tolk::fault::attempts(), 1u);
  EXPECT_EQ(tolk::fault::live_blocks(), live);
}

TEST_F(CandidateTest, RejectsMalformedInput) {
  EXPECT_EQ(_nl_make_l10nflist(&list_, "d", 0, 0, "de", nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, kFile, 1),
            nullptr);
  // A length that does not end on a NUL.
  EXPECT_EQ(_nl_make_l10nflist(&list_, "dd", 1, 0, "de", nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, kFile, 1),
            nullptr);
  EXPECT_EQ(list_, nullptr);
  // Bits beyond the eight parts name nothing and must not widen the array.
  catalog_file *node = _nl_make_l10nflist(&list_, "d", 2, 0x7fffff20, "de", "DE", nullptr,
                                          nullptr, nullptr, nullptr, nullptr, nullptr,
                                          kFile, 1);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(locale_of(node), "de_DE");
  EXPECT_EQ(fallbacks_of(node), std::vector<std::string>{"de"});
}

// Every allocation of a creation fails in turn (once, then from there on):
// a failed head gives NULL and an unchanged list, a failed fallback a null
// slot; the list stays sorted without duplicates and holds exactly the
// blocks still allocated.
TEST_F(CandidateTest, AllocationFailures) {
  const std::vector<std::string> full = {
      "de_DE.UTF-8@euro", "de_DE.utf8@euro", "de_DE@euro", "de.UTF-8@euro", "de.utf8@euro",
      "de@euro",          "de_DE+euro",      "de+euro",    "de_DE.UTF-8",   "de_DE.utf8",
      "de_DE",            "de.UTF-8",        "de.utf8",    "de"};
  // A long directory puts the composed names on the heap too.
  for (const std::string &directory : {std::string("d"), std::string(700, 'd')}) {
    const std::string list = directory + '\0';
    for (const bool persistent : {false, true}) {
      for (uint64_t n = 1;; ++n) {
        SCOPED_TRACE(testing::Message() << "dir " << directory.size() << " n " << n
                                        << (persistent ? " persistent" : ""));
        const int64_t live = tolk::fault::live_blocks();
        std::string name = "de_DE.UTF-8@euro";
        const char *language, *modifier, *territory, *codeset, *normal, *special, *sponsor,
            *revision;
        const int mask = _nl_explode_name(name.data(), &language, &modifier, &territory,
                                          &codeset, &normal, &special, &sponsor, &revision);
        ASSERT_EQ(mask, 0xf8);
        tolk::fault::fail_at(n, persistent);
        catalog_file *node = _nl_make_l10nflist(
            &list_, list.data(), list.size(), mask, language, territory, codeset, normal,
            modifier, special, sponsor, revision, kFile, 1);
        const bool fired = tolk::fault::fired();
        tolk::fault::reset();
        tolk::mem::release(const_cast<char *>(normal));

        EXPECT_EQ(tolk::fault::live_blocks() - live, static_cast<int64_t>(size()));
        expect_sorted();
        if (node == nullptr) {
          EXPECT_TRUE(fired);
          EXPECT_EQ(list_, nullptr);
        } else {
          // What the head holds is the order it should have, cut short.
          std::vector<std::string> got;
          for (catalog_file *const *f = node->fallbacks; *f != nullptr; ++f) {
            std::string s = (*f)->file_name;
            got.push_back(s.substr(directory.size() + 1,
                                   s.size() - directory.size() - 2 - std::strlen(kFile)));
          }
          ASSERT_LE(got.size(), full.size());
          EXPECT_EQ(got, std::vector<std::string>(full.begin(), full.begin() + got.size()));
          if (!fired) {
            EXPECT_EQ(got.size(), full.size());
          }
        }
        forget();
        if (!fired) break;
      }
    }
  }
}

}  // namespace
