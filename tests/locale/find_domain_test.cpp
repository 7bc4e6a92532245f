// Catalog location: the exact lookup for a name's own head, the alias
// step, the order in which candidates are tried, what later calls find
// again, and what running out of memory leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/alloc.h"
#include "common/observer.h"
#include "locale/locale.h"
#include "support/catalog_file.h"
#include "support/fixture.h"
#include "tolk.h"

namespace {

using tolk::observe::Event;

constexpr const char *kDirectory = "T:/usr/share/locale";
constexpr const char *kFile = "LC_MESSAGES/app.mo";

std::string path_of(const std::string &locale) {
  return std::string(kDirectory) + "/" + locale + "/" + kFile;
}

// The locale part of a node's file name under kDirectory.
std::string locale_of(const catalog_file *node) {
  const std::string name = node->file_name;
  const size_t head = std::strlen(kDirectory) + 1, tail = std::strlen(kFile) + 1;
  if (name.size() < head + tail) return "?" + name;
  return name.substr(head, name.size() - head - tail);
}

class FindDomainTest : public tolk_test::TolkTest {
 protected:
  using Seen = std::vector<std::pair<std::string, std::string>>;

  void SetUp() override {
    TolkTest::SetUp();
    observer_ = {&FindDomainTest::on_event, this};
    tolk::observe::install(&observer_);
  }
  void TearDown() override {
    tolk::observe::install(nullptr);
    TolkTest::TearDown();
  }

  void catalog(const std::string &locale, const std::string &translation) {
    ASSERT_TRUE(tolk_test::write_catalog(path_of(locale), {{"Hello", translation}}));
  }

  // One call with a private copy of LOCALE, as the driver makes it; the
  // candidates and aliases reported during the call land in candidates_
  // and aliases_.
  catalog_file *find(const std::string &locale) {
    candidates_.clear();
    aliases_.clear();
    buffer_ = locale;
    return _nl_find_domain(kDirectory, buffer_.data(), kFile, nullptr);
  }

  static size_t known_count() {
    size_t n = 0;
    for (const catalog_file *f = tolk::known_catalog_files; f != nullptr; f = f->next) ++n;
    return n;
  }

  // Releases every node (each one block); only for lists without catalogs.
  static void forget_known() { tolk::TEST_forget_catalog_files(); }

  static void expect_sorted_unique() {
    for (const catalog_file *f = tolk::known_catalog_files; f != nullptr && f->next != nullptr;
         f = f->next)
      EXPECT_GT(std::strcmp(f->file_name, f->next->file_name), 0);
  }

  Seen candidates_;
  Seen aliases_;
  std::string buffer_;

 private:
  static void on_event(void *context, Event event, const char *a, const char *b) {
    auto *self = static_cast<FindDomainTest *>(context);
    if (event == Event::kCandidate) {
      std::string name = a;
      const std::string prefix = std::string(kDirectory) + "/";
      const std::string suffix = std::string("/") + kFile;
      if (name.rfind(prefix, 0) == 0 && name.size() > prefix.size() + suffix.size())
        name = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
      self->candidates_.emplace_back(name, b);
    } else if (event == Event::kAlias) {
      self->aliases_.emplace_back(a, b);
    }
  }

  tolk::observe::Observer observer_{};
};

TEST_F(FindDomainTest, FallsBackAndFindsItAgainWithoutWork) {
  catalog("de", "Hallo");
  catalog_file *node = find("de_DE");
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(locale_of(node), "de_DE");
  EXPECT_EQ(candidates_, (Seen{{"de_DE", "absent"}, {"de", "found"}}));
  EXPECT_EQ(node->catalog, nullptr);
  ASSERT_NE(node->fallbacks[0], nullptr);
  EXPECT_NE(node->fallbacks[0]->catalog, nullptr);

  const size_t nodes = known_count();
  tolk::fault::reset();
  EXPECT_EQ(find("de_DE"), node);
  EXPECT_EQ(tolk::fault::attempts(), 0u);
  EXPECT_EQ(known_count(), nodes);
  EXPECT_EQ(candidates_, (Seen{{"de_DE", "already loaded"}, {"de", "already loaded"}}));
}

TEST_F(FindDomainTest, ModifierLocaleTriesEveryCandidateOnce) {
  catalog_file *head = find("de_DE@euro");
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(locale_of(head), "de_DE+euro");
  EXPECT_EQ(candidates_, (Seen{{"de_DE+euro", "absent"},
                               {"de_DE@euro", "absent"},
                               {"de@euro", "absent"},
                               {"de_DE+euro", "already loaded"},
                               {"de+euro", "absent"},
                               {"de_DE", "absent"},
                               {"de", "absent"}}));
  // The node named de_DE@euro, made as a fallback, is not this name's
  // head: the same head comes back, with the same candidates, none loaded
  // twice.
  EXPECT_EQ(find("de_DE@euro"), head);
  EXPECT_EQ(candidates_, (Seen{{"de_DE+euro", "already loaded"},
                               {"de_DE@euro", "already loaded"},
                               {"de@euro", "already loaded"},
                               {"de_DE+euro", "already loaded"},
                               {"de+euro", "already loaded"},
                               {"de_DE", "already loaded"},
                               {"de", "already loaded"}}));
}

// The exact lookup answers only for a node that a full lookup of the same
// name resolved to: a name whose node was made as another's fallback is
// parsed (its text cut) until then, and answered by name from then on.
TEST_F(FindDomainTest, OnlyTheNameOfItsOwnHeadIsAnsweredWithoutTheParser) {
  catalog("de", "Hallo");
  catalog_file *longer = find("de_DE.UTF-8");
  ASSERT_NE(longer, nullptr);
  catalog_file *de_DE = longer->fallbacks[2];
  ASSERT_EQ(locale_of(de_DE), "de_DE");
  const struct {
    const char *locale;
    catalog_file *head;
    std::string buffer_after;  // cut by the parser, or left whole
  } calls[] = {
      {"de_DE.UTF-8", longer, std::string("de\0DE\0UTF-8", 11)},
      {"de_DE", de_DE, std::string("de\0DE", 5)},
      {"de_DE", de_DE, "de_DE"},
      {"de_DE.UTF-8", longer, std::string("de\0DE\0UTF-8", 11)},
      {"de_DE", de_DE, "de_DE"},
  };
  for (const auto &c : calls) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(find(c.locale), c.head);
    EXPECT_EQ(buffer_, c.buffer_after);
  }
}

TEST_F(FindDomainTest, StopsAtTheFirstCatalogAndCutsTheName) {
  catalog("de_DE", "Hallo");
  catalog("de", "Hallo (de)");
  catalog_file *head = find("de_DE.UTF-8");
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(locale_of(head), "de_DE.UTF-8.utf8");
  EXPECT_NE(head->settled, 0);
  EXPECT_EQ(candidates_, (Seen{{"de_DE.UTF-8.utf8", "no real file"},
                               {"de_DE.UTF-8", "absent"},
                               {"de_DE.utf8", "absent"},
                               {"de_DE", "found"}}));
  // The less specific ones are left for the message search.
  for (catalog_file *const *f = head->fallbacks + 3; *f != nullptr; ++f)
    EXPECT_EQ((*f)->settled, 0) << (*f)->file_name;
  EXPECT_EQ(buffer_, std::string("de\0DE\0UTF-8", 11));

  // The node named de_DE.UTF-8 is a fallback, not this name's head: the
  // name is parsed again and gives the same head; nothing is made or kept.
  const size_t nodes = known_count();
  const int64_t live = tolk::fault::live_blocks();
  EXPECT_EQ(find("de_DE.UTF-8"), head);
  EXPECT_EQ(buffer_, std::string("de\0DE\0UTF-8", 11));
  EXPECT_EQ(known_count(), nodes);
  EXPECT_EQ(tolk::fault::live_blocks(), live);
}

TEST_F(FindDomainTest, AliasValueIsParsedFromACopy) {
  tolk_test::write_file("T:/usr/share/locale/locale.alias",
                        "german de_DE.ISO-8859-1\nde fr_FR\n");
  catalog("de_DE", "Hallo");
  catalog_file *node = find("german");
  EXPECT_EQ(buffer_, "german");
  EXPECT_EQ(aliases_, (Seen{{"german", "de_DE.ISO-8859-1"}}));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(locale_of(node), "de_DE.ISO-8859-1.iso88591");

  // No node has the alias's own text, so the alias is expanded again; the
  // nodes are found by name and nothing is made twice or left allocated.
  const size_t nodes = known_count();
  const int64_t live = tolk::fault::live_blocks();
  EXPECT_EQ(find("german"), node);
  EXPECT_EQ(aliases_.size(), 1u);
  EXPECT_EQ(known_count(), nodes);
  EXPECT_EQ(tolk::fault::live_blocks(), live);

  // "de" has a node since the first call, made as a fallback: the alias
  // entry still decides what the name stands for.
  catalog_file *de = find("de");
  ASSERT_NE(de, nullptr);
  EXPECT_EQ(locale_of(de), "fr_FR");
  EXPECT_EQ(aliases_, (Seen{{"de", "fr_FR"}}));
}

TEST_F(FindDomainTest, NameThatRecomposesDifferentlyIsParsedEachTime) {
  catalog_file *node = find("de_DE.");
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(locale_of(node), "de_DE");
  const size_t nodes = known_count();
  const int64_t live = tolk::fault::live_blocks();
  EXPECT_EQ(find("de_DE."), node);
  EXPECT_EQ(buffer_, std::string("de\0DE\0", 6));  // cut again: it was parsed
  EXPECT_EQ(known_count(), nodes);
  EXPECT_EQ(tolk::fault::live_blocks(), live);
}

TEST_F(FindDomainTest, BadLocaleNames) {
  std::string binary;
  for (int c = 1; c < 256; ++c) binary += static_cast<char>(c);
  const std::string megabytes(2u << 20, 'x');
  for (const std::string &name :
       {std::string(), std::string("_"), std::string("@+,._"), binary, megabytes,
        "de_" + megabytes + "." + megabytes, std::string("../../etc/passwd")}) {
    SCOPED_TRACE(name.substr(0, 30));
    catalog_file *node = find(name);
    ASSERT_NE(node, nullptr);
    EXPECT_NE(node->settled, 0);
    EXPECT_EQ(node->catalog, nullptr);
  }
  expect_sorted_unique();
}

// Each allocation of a first call fails in turn, once and then from there
// on: an alias copy or head node that cannot be made gives NULL with the
// list unchanged; otherwise a node comes back; the list stays sorted and
// holds exactly the blocks still allocated, and the caller's string is
// never changed by an alias.
TEST_F(FindDomainTest, AllocationFailures) {
  tolk_test::write_file("T:/usr/share/locale/locale.alias", "german de_DE.UTF-8@euro\n");
  // Reads the alias file once, so that the table is there before counting.
  ASSERT_STREQ(_nl_expand_alias("german"), "de_DE.UTF-8@euro");
  for (const char *locale : {"german", "de_DE.UTF-8@euro"}) {
    for (const bool persistent : {false, true}) {
      for (uint64_t n = 1;; ++n) {
        SCOPED_TRACE(testing::Message() << locale << " n " << n
                                        << (persistent ? " persistent" : ""));
        const int64_t live = tolk::fault::live_blocks();
        tolk::fault::fail_at(n, persistent);
        catalog_file *node = find(locale);
        const bool fired = tolk::fault::fired();
        tolk::fault::reset();
        // What stays is the nodes, each one block, and their index.
        EXPECT_EQ(tolk::fault::live_blocks() - live,
                  static_cast<int64_t>(known_count()) + (tolk::TEST_catalog_files_indexed() ? 1 : 0));
        expect_sorted_unique();
        if (std::strcmp(locale, "german") == 0) {
          EXPECT_EQ(buffer_, "german");
        }
        if (node == nullptr) {
          EXPECT_TRUE(fired);
          EXPECT_EQ(known_count(), 0u);
        } else {
          // Without the normalized codeset the name parses as a codeset
          // already normal.
          const std::string head = locale_of(node);
          EXPECT_TRUE(head == "de_DE.UTF-8.utf8+euro" || head == "de_DE.UTF-8+euro") << head;
        }
        if (!fired) {
          ASSERT_NE(node, nullptr);
          EXPECT_EQ(locale_of(node), "de_DE.UTF-8.utf8+euro");
        }
        forget_known();
        if (!fired) break;
      }
    }
  }
}

}  // namespace
