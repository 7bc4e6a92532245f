// The locale alias table: the line rules of "locale.alias", lookups without
// regard to letter case, the alias directory on the drive of UNIXROOT, the
// file read once per process however many lookups miss, and reading cut
// short by exhausted memory.
#include <stdlib.h>

#include <random>
#include <string>
#include <vector>

#include "common/alloc.h"
#include "locale/alias.h"
#include "support/fixture.h"
#include "tolk.h"

namespace {

class LocaleAlias : public tolk_test::TolkTest {
 protected:
  static constexpr const char *kFile = "T:/usr/share/locale/locale.alias";

  static void write_aliases(std::string_view text, const char *file = kFile) {
    tolk_test::write_file(file, text);
  }
  static std::string expand(const std::string &name) {
    const char *v = _nl_expand_alias(name.c_str());
    return v ? v : "<none>";
  }
  // Blocks held once the alias directory's value is stored (it lives for
  // the process) and the table is empty: what every test must come back to.
  static int64_t baseline_blocks() {
    expand("warm-up");
    tolk::TEST_forget_alias_table();
    return tolk::fault::live_blocks();
  }
};

struct Lookup {
  std::string name;
  std::string value;  // "<none>" when it is no alias
};

void expect_lookups(const std::vector<Lookup> &lookups) {
  for (const auto &l : lookups) {
    const char *v = _nl_expand_alias(l.name.c_str());
    EXPECT_EQ(v ? std::string(v) : "<none>", l.value) << "looking up " << l.name;
  }
}

TEST_F(LocaleAlias, FindsAliasesWhateverTheirLetterCase) {
  write_aliases("german de_DE.ISO-8859-1\nNorsk no_NO.ISO-8859-1\n");
  expect_lookups({{"german", "de_DE.ISO-8859-1"},
                  {"German", "de_DE.ISO-8859-1"},
                  {"GERMAN", "de_DE.ISO-8859-1"},
                  {"norsk", "no_NO.ISO-8859-1"},
                  {"germa", "<none>"},
                  {"germans", "<none>"},
                  {"de_DE.ISO-8859-1", "<none>"},
                  {"", "<none>"}});
}

TEST_F(LocaleAlias, LineRules) {
  write_aliases(
      "\n"
      "   \t  \n"
      "# comment one two\n"
      "   # indented comment two\n"
      "single\n"
      "  lonely   \n"
      "a#b xx yy\n"
      "tabbed\tvalue\n"
      "  lead \t value2   trailing words\n"
      "\v\f spaced \r value3\r\n"
      "dos value4\r\n"
      "'quoted' \"value5\"\n"
      "back\\ slash\n"
      "last value6");  // no newline at the end
  expect_lookups({{"a#b", "xx"},
                  {"yy", "<none>"},
                  {"#", "<none>"},
                  {"comment", "<none>"},
                  {"single", "<none>"},
                  {"lonely", "<none>"},
                  {"tabbed", "value"},
                  {"lead", "value2"},
                  {"trailing", "<none>"},
                  {"spaced", "value3"},
                  {"dos", "value4"},
                  {"'quoted'", "\"value5\""},
                  {"back\\", "slash"},
                  {"last", "value6"}});
  EXPECT_EQ(tolk::TEST_alias_table_size(), 8u);
}

TEST_F(LocaleAlias, OverLongLinesAreCutAtTheBuffer) {
  const size_t kept = 5119;  // bytes of a line looked at
  std::string text;
  // Value cut where the buffer ends; the rest through the newline goes.
  text += "cut " + std::string(6000, 'v') + " ignored\n";
  text += "after1 v1\n";
  // 5119 bytes and the newline: only the newline is left over.
  text += "exact " + std::string(kept - 6, 'e') + "\n";
  text += "after2 v2\n";
  // 5118 bytes and the newline fit whole.
  text += "fits " + std::string(kept - 6, 'f') + "\n";
  // 100 KB of blanks: the looked-at part is blank, the alias beyond it lost.
  text += std::string(100000, ' ') + "hidden value\n";
  text += "after3 v3\n";
  // 100 KB of one word, then a field nobody sees.
  text += std::string(100000, 'w') + " x\n";
  text += "huge " + std::string(100000, 'h') + "\n";
  text += "after4 v4";
  write_aliases(text);
  expect_lookups({{"cut", std::string(kept - 4, 'v')},
                  {"after1", "v1"},
                  {"exact", std::string(kept - 6, 'e')},
                  {"after2", "v2"},
                  {"fits", std::string(kept - 6, 'f')},
                  {"hidden", "<none>"},
                  {"after3", "v3"},
                  {"huge", std::string(kept - 5, 'h')},
                  {"after4", "v4"}});
  EXPECT_EQ(tolk::TEST_alias_table_size(), 8u);
}

TEST_F(LocaleAlias, BinaryBytesNeitherHideLinesNorCrash) {
  std::string text;
  text += std::string("bin\0ary value\n", 14);  // the line ends at its NUL
  text += "after1 v1\n";
  text += "\xff\xfe \x01\x02\n";
  text += std::string("nul\0\n", 5);
  // Random bytes, then a line that must still be found.
  std::mt19937 random(42);
  std::string noise(65536, '\0');
  for (char &c : noise) c = static_cast<char>(random());
  text += noise + "\nafter2 v2\n";
  write_aliases(text);
  const int64_t before = baseline_blocks();
  expect_lookups({{"bin", "<none>"},
                  {"after1", "v1"},
                  {"\xff\xfe", "\x01\x02"},
                  {"\xff\xfe", "\x01\x02"},
                  {"nul", "<none>"},
                  {"after2", "v2"}});
  tolk::TEST_forget_alias_table();
  EXPECT_EQ(tolk::fault::live_blocks(), before);
}

TEST_F(LocaleAlias, AThousandMissesReadTheFileOnce) {
  write_aliases("german de_DE.ISO-8859-1\nfrench fr_FR.ISO-8859-1\nswedish sv_SE.ISO-8859-1\n");
  ASSERT_EQ(expand("de_DE."), "<none>");
  const size_t size = tolk::TEST_alias_table_size();
  EXPECT_EQ(size, 3u);
  tolk::fault::reset();
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(_nl_expand_alias(i % 2 ? "de_DE." : "klingon"), nullptr);
  }
  EXPECT_EQ(tolk::fault::attempts(), 0u);  // a miss allocates nothing either
  EXPECT_EQ(tolk::TEST_alias_file_reads(), 1u);
  EXPECT_EQ(tolk::TEST_alias_table_size(), size);
  EXPECT_EQ(expand("French"), "fr_FR.ISO-8859-1");
  // The file is not read again even when it changes.
  write_aliases("klingon tlh\n");
  EXPECT_EQ(expand("klingon"), "<none>");
  EXPECT_EQ(tolk::TEST_alias_file_reads(), 1u);
}

TEST_F(LocaleAlias, AMissingFileIsTriedOnce) {
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(_nl_expand_alias("german"), nullptr);
  EXPECT_EQ(tolk::TEST_alias_file_reads(), 1u);
  EXPECT_EQ(tolk::TEST_alias_table_size(), 0u);
}

TEST_F(LocaleAlias, ValuesAreNotExpandedAgainAndDuplicatesFindOne) {
  write_aliases("a b\nb c\ndup one\nDUP two\n");
  expect_lookups({{"a", "b"}, {"b", "c"}});
  const std::string dup = expand("Dup");
  EXPECT_TRUE(dup == "one" || dup == "two") << dup;
  EXPECT_EQ(tolk::TEST_alias_table_size(), 4u);
}

TEST_F(LocaleAlias, DirectoryTakesOnlyTheDriveOfUnixroot) {
  write_aliases("german from-t\n");
  write_aliases("german from-d\n", "D:/usr/share/locale/locale.alias");
  write_aliases("german from-unix\n", "D:/unix/usr/share/locale/locale.alias");
  setenv("UNIXROOT", "D:/unix", 1);
  setenv("HOME", "T:/home", 1);
  EXPECT_EQ(expand("german"), "from-d");
}

TEST_F(LocaleAlias, EachDriveIsReadOnceAsUnixrootChanges) {
  write_aliases("german from-t\n");
  write_aliases("french from-e\n", "E:/usr/share/locale/locale.alias");
  EXPECT_EQ(expand("german"), "from-t");
  setenv("UNIXROOT", ("E:" + std::string(1 << 20, 'x')).c_str(), 1);  // a long value
  EXPECT_EQ(expand("french"), "from-e");
  EXPECT_EQ(expand("german"), "from-t");  // entries stay in the one table
  for (const char *root : {"T:", "E:/", "T:"}) {
    setenv("UNIXROOT", root, 1);
    EXPECT_EQ(expand("spanish"), "<none>") << root;
  }
  EXPECT_EQ(tolk::TEST_alias_file_reads(), 2u);
  // A name found in the table needs no file, whatever UNIXROOT holds.
  for (const char *root : {"", "T", ":", "/unix"}) {
    setenv("UNIXROOT", root, 1);
    EXPECT_EQ(expand("GERMAN"), "from-t") << "UNIXROOT=" << root;
  }
}

TEST_F(LocaleAlias, ManyEntriesSurviveTheMovesOfTableAndPool) {
  std::string text;
  const int count = 3000;
  for (int i = 0; i < count; ++i)
    text += "alias" + std::to_string(i) + std::string(i % 37, 'x') + " locale" +
            std::to_string(i) + "\n";
  write_aliases(text);
  ASSERT_EQ(expand("ALIAS0"), "locale0");
  EXPECT_EQ(tolk::TEST_alias_table_size(), static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    ASSERT_EQ(expand("alias" + std::to_string(i) + std::string(i % 37, 'X')),
              "locale" + std::to_string(i));
}

// Fails the K-th allocation (or every one from the K-th on) while the alias
// file is first read, for K = 1, 2, ... until the read completes without a
// failure.  A lookup during the failure finds the alias or nothing; once
// memory is back the next lookup reads on and finds it; no entry is ever
// added twice; nothing leaks.
TEST_F(LocaleAlias, ExhaustedMemoryCutsAReadShortAndTheNextMissReadsOn) {
  std::string text;
  const size_t count = 450;  // the table grows 100, 200, 400, 800
  for (size_t i = 0; i < count; ++i)
    text += "alias" + std::to_string(i) + " " + std::string(40, 'l') + std::to_string(i) + "\n";
  write_aliases(text);
  const std::string last = std::string(40, 'l') + std::to_string(count - 1);
  const int64_t before = baseline_blocks();

  for (bool persistent : {false, true}) {
    for (uint64_t k = 1;; ++k) {
      ASSERT_LT(k, 1000u);
      tolk::fault::fail_at(k, persistent);
      const std::string during = expand("alias449");
      const bool fired = tolk::fault::fired();
      tolk::fault::reset();
      EXPECT_TRUE(during == last || during == "<none>") << k << ": " << during;
      EXPECT_EQ(expand("alias449"), last) << k;
      EXPECT_EQ(tolk::TEST_alias_table_size(), count) << k;
      const size_t reads = tolk::TEST_alias_file_reads();
      EXPECT_LE(reads, 3u) << k;
      EXPECT_EQ(expand("nothing"), "<none>");
      EXPECT_EQ(tolk::TEST_alias_file_reads(), reads) << k;
      tolk::TEST_forget_alias_table();
      EXPECT_EQ(tolk::fault::live_blocks(), before) << k;
      if (!fired) break;
    }
  }
}

TEST_F(LocaleAlias, GrowingTheTableFailsCleanly) {
  write_aliases("german de\n");
  ASSERT_EQ(tolk::grow_alias_table(), 0);
  tolk::fault::fail_at(1, false);
  EXPECT_EQ(tolk::grow_alias_table(), -1);
  tolk::fault::reset();
  EXPECT_EQ(expand("german"), "de");
}

TEST_F(LocaleAlias, LoadAliasFileReadsTheDirectoryGivenByLength) {
  write_aliases("german de\nfrench fr\n");
  const char *dir = "T:/usr/share/localeXYZ";
  EXPECT_EQ(tolk::TEST_load_alias_file(dir, 19), 2u);
  EXPECT_EQ(tolk::TEST_load_alias_file(dir, 22), 0u);  // no such directory
  EXPECT_EQ(tolk::TEST_load_alias_file(dir, 19), 2u);  // appended once more
  EXPECT_EQ(tolk::TEST_alias_table_size(), 4u);
  EXPECT_EQ(expand("FRENCH"), "fr");
}

struct CompareCase {
  const char *first;
  const char *second;
  int sign;
};

TEST_F(LocaleAlias, NameComparisonFoldsCaseAndComparesUnsignedBytes) {
  const std::vector<CompareCase> cases = {
      {"abc", "ABC", 0},  {"German", "gERMAN", 0}, {"", "", 0},
      {"a", "ab", -1},    {"ab", "a", 1},          {"Z", "a", 1},
      {"a", "Z", -1},     {"\xe9", "a", 1},        {"a", "\xe9", -1},
      {"de_DE", "de-DE", 1}, {"[", "A", -1},  // '[' is 0x5b, below 'a' after folding
  };
  for (const auto &c : cases) {
    tolk::locale_alias a{c.first, nullptr};
    tolk::locale_alias b{c.second, nullptr};
    int r = tolk::compare_alias_names(&a, &b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.first << " vs " << c.second;
  }
  tolk::locale_alias a{"a", nullptr};
  tolk::locale_alias ab{"ab", nullptr};
  EXPECT_EQ(tolk::compare_alias_names(&a, &ab), -'b');
}

}  // namespace
