// Decoding of a catalog's header entry: the charset and the plural pair
// that the loader, the conversion and `tolk inspect` read from it.
#include <gtest/gtest.h>

#include <string>

#include "catalog/catalog.h"
#include "common/alloc.h"
#include "helpers.h"

namespace {

using tolk_test::build_catalog;

class CatalogHeader : public tolk_test::CatalogTest {};

TEST_F(CatalogHeader, FieldsAreDecodedFromTheStoredHeader) {
  struct Case {
    const char *header;
    const char *charset;  // NULL: none
    const char *rule;     // NULL: the default rule applies
    uint32_t count;
  };
  const Case cases[] = {
      {"Content-Type: text/plain; charset=ISO-8859-1\n"
       "Plural-Forms: nplurals=3; plural=n%10==1 ? 0 : 1;\n",
       "ISO-8859-1", "n%10==1 ? 0 : 1;\n", 3},
      // Either order; "plural=" is not found inside "nplurals=".
      {"Plural-Forms: plural=(n != 1); nplurals=2;\n", nullptr, "(n != 1); nplurals=2;\n", 2},
      // White space before the number is skipped; the charset ends at a tab.
      {"charset=UTF-8\tx\nnplurals= \t4; plural=n;", "UTF-8", "n;", 4},
      // No number, or only one of the two keys: no pair.
      {"charset=KOI8-R\nnplurals=x; plural=n;\n", "KOI8-R", nullptr, 0},
      {"Plural-Forms: plural=n;\n", nullptr, nullptr, 0},
      {"Plural-Forms: nplurals=2;\n", nullptr, nullptr, 0},
      // An empty charset value is a value.
      {"charset=\n", "", nullptr, 0},
  };
  for (const Case &c : cases) {
    auto node = load(build_catalog({{"", c.header}, {"Hello", "Hallo"}}));
    ASSERT_NE(node->catalog(), nullptr) << c.header;
    const uint64_t before = tolk::fault::attempts();
    const tolk::HeaderEntry h = tolk::read_header_entry(node->catalog());
    EXPECT_EQ(tolk::fault::attempts(), before) << "decoding allocates nothing";
    EXPECT_STREQ(h.text, c.header);
    if (c.charset == nullptr) {
      EXPECT_EQ(h.charset, nullptr) << c.header;
    } else {
      ASSERT_NE(h.charset, nullptr) << c.header;
      EXPECT_EQ(std::string(h.charset, h.charset_length), c.charset) << c.header;
    }
    if (c.rule == nullptr) {
      EXPECT_EQ(h.plural_rule, nullptr) << c.header;
    } else {
      EXPECT_STREQ(h.plural_rule, c.rule) << c.header;
      EXPECT_EQ(h.plural_count, c.count) << c.header;
    }
  }
}

TEST_F(CatalogHeader, ACatalogWithoutHeaderOrWithABadOneDecodesToNothing) {
  auto plain = load(build_catalog({{"Hello", "Hallo"}}));
  ASSERT_NE(plain->catalog(), nullptr);
  const tolk::HeaderEntry none = tolk::read_header_entry(plain->catalog());
  EXPECT_EQ(none.text, nullptr);
  EXPECT_EQ(none.charset, nullptr);
  EXPECT_EQ(none.plural_rule, nullptr);

  // A header translation whose string runs past the image reads as absent.
  std::string bytes = build_catalog({{"", "charset=UTF-8\n"}, {"Hello", "Hallo"}});
  const tolk_test::CatalogShape shape = tolk_test::catalog_shape(bytes);
  tolk_test::set_word(bytes, shape.translation(0), static_cast<uint32_t>(bytes.size()));
  auto bad = load(bytes);
  ASSERT_NE(bad->catalog(), nullptr);
  EXPECT_EQ(tolk::read_header_entry(bad->catalog()).text, nullptr);
}

}  // namespace
