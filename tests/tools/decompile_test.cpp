// tolk decompile: what it writes compiles back to the same messages; for a
// catalog tolk wrote, to the same bytes.  Also on the catalogs other
// programs installed on this machine.
#include <glob.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "catalog/catalog.h"
#include "support/catalog_builder.h"
#include "support/catalog_file.h"
#include "support/catalog_node.h"
#include "support/fixture.h"
#include "tools/commands.h"
#include "tools/run_cli.h"

namespace tolk_test {
namespace {

using DecompileTest = TolkTest;
using tolk_test::CatalogEntry;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Every (identifier, translation) of a catalog image, in its order.
Pairs entries_of(const std::string &bytes) {
  const tolk_test::CatalogShape s = tolk_test::catalog_shape(bytes);
  Pairs out;
  for (uint32_t i = 0; i < s.count; ++i) {
    const auto text = [&](uint32_t at) {
      return bytes.substr(tolk_test::get_word(bytes, at + 4, s.swapped),
                          tolk_test::get_word(bytes, at, s.swapped));
    };
    out.emplace_back(text(s.identifier(i)), text(s.translation(i)));
  }
  return out;
}

int run_in_process(int (*command)(int, char **), std::vector<std::string> args) {
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return command(static_cast<int>(args.size()), argv.data());
}

// Messages whose bytes are hard to write back: escapes, control bytes,
// long lines, line feeds inside, NUL inside a translation, context, many
// forms.
std::vector<CatalogEntry> hard_entries() {
  std::string long_text;
  for (int i = 0; i < 30; ++i) long_text += "word" + std::to_string(i) + " ";
  std::string no_spaces(200, 'x');
  no_spaces[77] = '\\';
  no_spaces[150] = '\x01';
  return {
      tolk_test::header_entry("UTF-8", "nplurals=3; plural=n==1 ? 0 : n==2 ? 1 : 2;"),
      {"tab\there \"quoted\" back\\slash", "Tab\tda"},
      {"controls \x01\x02\x1f\x7f and digits after \x01" "7", "\a\b\f\v\r"},
      {long_text, long_text + "(de)"},
      {no_spaces, no_spaces},
      {"two\nlines\n", "zwei\nZeilen\n"},
      {"trailing newline\n", "no newline"},
      {"nul inside", std::string("a\0b", 3)},
      {"menu\x04Open", "\xc3\x96" "ffnen"},
      {"latin1 caf\xe9", "Caf\xe9"},
      tolk_test::plural_entry("one", "many", {"eins", "zwei", "viele"}),
      tolk_test::plural_entry("ctx\x04item", "items", {"", "zwei", ""}),
  };
}

TEST_F(DecompileTest, TolkCatalogsRoundTripByteForByte) {
  const struct {
    const char *name;
    std::vector<std::string> options;
  } cases[] = {{"default", {}},
               {"big-endian", {"--big-endian"}},
               {"signed hash", {"--signed-hash"}},
               {"both", {"--big-endian", "--signed-hash"}}};
  write_catalog("seed.mo", hard_entries());
  ASSERT_EQ(run_tolk({"decompile", "-o", "seed.po", "seed.mo"}).status, 0);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> compile = {"compile", "-o", "a.mo"};
    compile.insert(compile.end(), c.options.begin(), c.options.end());
    compile.push_back("seed.po");
    const CliRun first = run_tolk(compile);
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(run_tolk({"decompile", "-o", "a.po", "a.mo"}).status, 0);
    compile[2] = "b.mo";
    compile.back() = "a.po";
    ASSERT_EQ(run_tolk(compile).status, 0);
    EXPECT_EQ(read_file("a.mo"), read_file("b.mo"));
    EXPECT_EQ(read_file("a.po"), read_file("seed.po"));
  }
  // Every line fits the width, the header comes first as "" plus lines.
  const std::string source = read_file("seed.po");
  for (const std::string &line : CliRun::lines(source)) EXPECT_LE(line.size(), 79u) << line;
  EXPECT_EQ(source.rfind("msgid \"\"\nmsgstr \"\"\n\"Project-Id-Version: test\\n\"\n", 0), 0u)
      << source;
  for (const char *part : {"msgctxt \"menu\"\nmsgid \"Open\"\n",
                           "\\001\\002\\037\\177 and digits after \\0017",
                           "msgstr \"a\\000b\"\n", "msgstr[2] \"viele\"\n",
                           "msgid \"\"\n\"two\\n\"\n\"lines\\n\"\n"})
    EXPECT_NE(source.find(part), std::string::npos) << part << "\n" << source;
}

// Catalogs another writer made (unsorted, without hash table, header not
// first, the other hash): every message comes back, in sorted order.
TEST_F(DecompileTest, ForeignLayoutsKeepEveryMessage) {
  std::vector<CatalogEntry> entries = hard_entries();
  std::swap(entries[0], entries[3]);
  const struct {
    const char *name;
    tolk::writer::Options options;
  } cases[] = {
      {"unsorted, no hash", [] { tolk::writer::Options o; o.sort = false; o.hash = false; return o; }()},
      {"signed hash, other order", [] { tolk::writer::Options o; o.signed_hash = true; o.swapped = true; return o; }()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(write_catalog("in.mo", entries, c.options));
    ASSERT_EQ(run_tolk({"decompile", "-o", "in.po", "in.mo"}).status, 0);
    const CliRun compiled = run_tolk({"compile", "-o", "out.mo", "in.po"});
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    Pairs want = entries_of(read_file("in.mo"));
    std::sort(want.begin(), want.end());
    // Entries whose forms are all empty too (decompile flags them keep-empty).
    EXPECT_EQ(entries_of(read_file("out.mo")), want);
  }
  // Not a catalog: one line, status 1, nothing written.
  write_file("junk.mo", "not a catalog at all, just text");
  const CliRun junk = run_tolk({"decompile", "-o", "junk.po", "junk.mo"});
  EXPECT_EQ(junk.status, 1);
  EXPECT_EQ(CliRun::lines(junk.err).size(), 1u) << junk.err;
  EXPECT_EQ(read_file("junk.po"), "");
}

// Catalogs the library reads that a plain source form would not give
// back: each compiles back to the same entries (an empty translation
// through the keep-empty flag), or, when the catalog's plural rule is one
// the compiler refuses, decompile says so and compile names the rule.
TEST_F(DecompileTest, HardHeadersAndEmptyTranslationsRoundTripOrAreNamed) {
  const auto with_header = [](const std::string &text, std::vector<CatalogEntry> rest) {
    rest.insert(rest.begin(), CatalogEntry{"", text});
    return rest;
  };
  const std::vector<CatalogEntry> messages = {{"a", "b"}, plural_entry("one", "many", {"x", "y"})};
  const struct {
    const char *name;
    std::vector<CatalogEntry> entries;
    const char *refused;  // part of decompile's warning and compile's error, or NULL
  } cases[] = {
      {"a header without a charset", with_header("Project-Id-Version: x\n", messages), nullptr},
      {"charset= empty", with_header("Content-Type: text/plain; charset=\n", messages), nullptr},
      {"no header", messages, nullptr},
      {"a plural entry with fewer forms than nplurals",
       with_header("Content-Type: text/plain; charset=UTF-8\n"
                   "Plural-Forms: nplurals=3; plural=n==1 ? 0 : n==2 ? 1 : 2;\n",
                   {{"a", "b"}, plural_entry("one", "many", {"x", "y"})}),
       nullptr},
      {"empty translations", with_header("Content-Type: text/plain; charset=UTF-8\n",
                                         {{"blank", ""}, plural_entry("none", "nones", {"", ""}),
                                          {"menu\x04" "blank", ""}}),
       nullptr},
      {"an empty header", {{"", ""}, {"a", "b"}}, nullptr},
      {"a rule that does not parse",
       with_header("Content-Type: text/plain; charset=UTF-8\n"
                   "Plural-Forms: nplurals=2; plural=n !! 1;\n", messages),
       "the plural rule does not parse"},
      {"a rule that ends in a carriage return",
       with_header("Content-Type: text/plain; charset=UTF-8\r\n"
                   "Plural-Forms: nplurals=2; plural=n != 1\r\n", messages),
       "found a carriage return"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(write_catalog("in.mo", c.entries));
    const CliRun decompiled = run_tolk({"decompile", "-o", "in.po", "in.mo"});
    ASSERT_EQ(decompiled.status, 0) << decompiled.err;
    const CliRun compiled = run_tolk({"compile", "-o", "out.mo", "in.po"});
    if (c.refused != nullptr) {
      ASSERT_EQ(CliRun::lines(decompiled.err).size(), 1u) << decompiled.err;
      EXPECT_NE(decompiled.err.find("tolk decompile: in.mo: warning: "), std::string::npos);
      EXPECT_NE(decompiled.err.find(c.refused), std::string::npos) << decompiled.err;
      EXPECT_EQ(compiled.status, 1);
      EXPECT_NE(compiled.err.find(c.refused), std::string::npos) << compiled.err;
      continue;
    }
    EXPECT_EQ(decompiled.err, "");
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    EXPECT_EQ(compiled.err.find("error"), std::string::npos) << compiled.err;
    EXPECT_EQ(entries_of(read_file("out.mo")), entries_of(read_file("in.mo")));
  }
}

// The catalogs that other programs installed: decompiled, compiled again
// and every message looked up through the library, with the same bytes.
TEST_F(DecompileTest, InstalledCatalogsRoundTrip) {
  std::ifstream domains("/work/shared/corpus/domains.txt");
  std::vector<std::string> files;
  for (std::string domain; std::getline(domains, domain);) {
    if (domain.empty() || domain[0] == '#') continue;
    glob_t found{};
    const std::string pattern = "/usr/share/locale/*/LC_MESSAGES/" + domain + ".mo";
    if (glob(pattern.c_str(), 0, nullptr, &found) == 0)
      for (size_t i = 0; i < found.gl_pathc; ++i) files.push_back(found.gl_pathv[i]);
    globfree(&found);
  }
  const auto started = std::chrono::steady_clock::now();
  size_t round_trips = 0, messages = 0, refused = 0;
  for (const std::string &file : files) {
    const std::string original = read_file(file);
    if (original.size() < 28 || tolk_test::get_word(original, 4,
                                    tolk_test::catalog_shape(original).swapped) != 0)
      continue;  // revision 0 only
    SCOPED_TRACE(file);
    testing::internal::CaptureStderr();
    const int decompiled = run_in_process(tolk_decompile, {"decompile", "-o", "r.po", file});
    const int compiled =
        decompiled == 0 ? run_in_process(tolk_compile, {"compile", "-o", "r.mo", "r.po"}) : -1;
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(decompiled, 0) << err;
    if (compiled != 0) {
      // Only a plural rule the library cannot use is refused, and
      // decompile said so first.
      ASSERT_NE(err.find("tolk decompile: " + file + ": warning: "), std::string::npos) << err;
      for (const std::string &line : CliRun::lines(err))
        ASSERT_TRUE(line.find(": error: ") == std::string::npos ||
                    line.find("plural") != std::string::npos)
            << err;
      ++refused;
      continue;
    }

    OwnedNode node("r.mo");
    _nl_load_domain(node.get(), nullptr);
    ASSERT_NE(node.catalog(), nullptr);
    for (const auto &[id, translation] : entries_of(original)) {
      const std::string key = id.substr(0, id.find('\0'));
      const int64_t index = tolk::catalog_find_index(node.catalog(), key.c_str());
      ASSERT_GE(index, 0) << key;
      size_t length = 0;
      const char *text =
          tolk::catalog_translation(node.catalog(), static_cast<uint32_t>(index), &length);
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(std::string(text, length - 1), translation) << key;
      ++messages;
    }
    ++round_trips;
  }
  if (round_trips == 0) GTEST_SKIP() << "no installed catalogs of the listed domains";
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("round trip: %zu catalogs, %zu messages, %.2f s; %zu refused for their plural "
              "rule\n",
              round_trips, messages, seconds, refused);
}

}  // namespace
}  // namespace tolk_test
