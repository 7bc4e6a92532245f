// A message asked for again at the same address is answered from the table
// of recent results: it must give what a fresh search of the text now at
// that address gives, whatever the text was before, whichever catalog
// answered before, and however many other messages went through the table.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "lookup/lookup.h"
#include "support/catalog_file.h"
#include "support/fixture.h"
#include "support/shim.h"
#include "tolk.h"

namespace {

using tolk_test::CatalogEntry;
using tolk_test::header_entry;

class RepeatedMessageTest : public tolk_test::TolkTest {
 protected:
  static void catalog(const std::string &locale, std::vector<CatalogEntry> entries,
                      const std::string &domain = "app") {
    entries.push_back(header_entry("UTF-8"));
    ASSERT_TRUE(tolk_test::write_catalog(
        std::string(kLocaleDir) + "/" + locale + "/LC_MESSAGES/" + domain + ".mo", entries));
  }
  // What the call gives for BUFFER: its translation, or "=" when the buffer
  // itself comes back.
  static std::string ask(const char *domain, const char *buffer) {
    const char *r = shim::dgettext(domain, buffer);
    return r == buffer ? std::string("=") : std::string(r);
  }
};

TEST_F(RepeatedMessageTest, TextRewrittenInPlaceIsSearchedAfresh) {
  catalog("de", {{"Hello", "Hallo"}, {"Hello, world", "Hallo, Welt"}, {"Help", "Hilfe"},
                 {std::string("ab\0cd", 5), "mit NUL"}});
  setenv("LANG", "de", 1);
  char buffer[32];
  const struct {
    const char *text;
    const char *expected;
  } steps[] = {
      {"Hello", "Hallo"},       {"Hello", "Hallo"},       {"Help", "Hilfe"},
      {"Hello, world", "Hallo, Welt"}, {"Hell", "="},      {"Hello", "Hallo"},
      {"Hello!", "="},          {"", nullptr},            {"Hello", "Hallo"},
      {"ab", nullptr},          {"Help", "Hilfe"},        {"Help", "Hilfe"},
  };
  // Where no answer is written ("", the header's key; "ab", before a NUL
  // inside an identifier) the answer is whatever the plain search gives,
  // taken with the table off.
  for (const auto &step : steps) {
    std::strcpy(buffer, step.text);
    std::string expected = step.expected ? step.expected : "";
    if (!step.expected) {
      tolk::TEST_reset_caches(false);
      expected = ask("app", buffer);
      tolk::TEST_reset_caches(true);
    }
    EXPECT_EQ(ask("app", buffer), expected) << step.text;
    EXPECT_EQ(ask("app", buffer), expected) << step.text;
  }
}

TEST_F(RepeatedMessageTest, SameAddressInAnotherCatalogOrLocale) {
  catalog("de", {{"Hello", "Hallo"}});
  catalog("fr", {{"Hello", "Bonjour"}});
  catalog("de", {{"Hello", "Servus"}}, "other");
  catalog("sv", {{"Goodbye", "Hej då"}});
  static const char kHello[] = "Hello";
  const struct {
    const char *lang;
    const char *domain;
    const char *expected;
  } steps[] = {
      {"de", "app", "Hallo"},  {"de", "other", "Servus"}, {"fr", "app", "Bonjour"},
      {"de", "app", "Hallo"},  {"sv", "app", "="},        {"fr", "other", "="},
      {"de", "other", "Servus"}, {"fr", "app", "Bonjour"},
  };
  for (const auto &step : steps) {
    setenv("LANG", step.lang, 1);
    EXPECT_EQ(ask(step.domain, kHello), step.expected) << step.lang << " " << step.domain;
  }
}

// More messages than the table holds, each at an address of its own and
// several sharing slots, asked in a shuffled order with texts swapped
// between addresses and freed addresses reused: every answer is the one
// the table-less search gives.
TEST_F(RepeatedMessageTest, ManyMessagesAndReusedAddressesAgreeWithThePlainSearch) {
  constexpr int kMessages = 6000;
  std::vector<CatalogEntry> entries;
  for (int i = 0; i < kMessages; i += 2)  // every other message has a translation
    entries.push_back({"message " + std::to_string(i), "Nachricht " + std::to_string(i)});
  catalog("de", entries);
  setenv("LANG", "de", 1);

  std::mt19937 random(7);
  std::vector<std::string> texts;
  for (int i = 0; i < kMessages; ++i) texts.push_back("message " + std::to_string(i));
  std::vector<char *> buffers;
  constexpr size_t kBuffer = 16;  // room for every text
  for (int i = 0; i < kMessages; ++i) {
    buffers.push_back(static_cast<char *>(malloc(kBuffer)));
    std::strcpy(buffers.back(), texts[i].c_str());
  }

  struct Call {
    size_t buffer;
    std::string text;
  };
  std::vector<Call> calls;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 2 * kMessages; ++i) {
      const size_t b = random() % kMessages;
      calls.push_back({b, texts[random() % kMessages]});
    }
  }
  auto run = [&] {
    std::vector<std::string> answers;
    for (const Call &call : calls) {
      char *&buffer = buffers[call.buffer];
      if (random() % 8 == 0) {  // free and allocate anew: often the same address
        free(buffer);
        buffer = static_cast<char *>(malloc(kBuffer));
      }
      std::strcpy(buffer, call.text.c_str());
      answers.push_back(ask("app", buffer));
    }
    return answers;
  };
  const std::vector<std::string> with_table = run();
  tolk::TEST_reset_caches(false);
  const std::vector<std::string> without = run();
  ASSERT_EQ(with_table.size(), without.size());
  size_t translated = 0;
  for (size_t i = 0; i < with_table.size(); ++i) {
    ASSERT_EQ(with_table[i], without[i]) << "call " << i << ": " << calls[i].text;
    translated += with_table[i] != "=";
  }
  EXPECT_GT(translated, calls.size() / 3);
  for (char *b : buffers) free(b);
}

// The plural and the converted forms take the index the table gives.
TEST_F(RepeatedMessageTest, PluralAndConvertedFormsThroughTheTable) {
  std::vector<CatalogEntry> entries{
      {"Gr\xc3\xbc\xc3\x9f" "e", "Gr\xc3\xbc\xc3\x9f" "e!"},
      {std::string("file\0files", 10), std::string("Datei\0Dateien", 14)}};
  entries.push_back({"", "Content-Type: text/plain; charset=UTF-8\n"
                         "Plural-Forms: nplurals=2; plural=n != 1;\n"});
  ASSERT_TRUE(tolk_test::write_catalog(std::string(kLocaleDir) + "/de/LC_MESSAGES/app.mo",
                                       entries));
  setenv("LANG", "de_DE.UTF-8", 1);
  static const char kFile[] = "file";
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(shim::dngettext("app", kFile, "files", 1), "Datei");
    EXPECT_STREQ(shim::dngettext("app", kFile, "files", 5), "Dateien");
  }
  static const char kGreeting[] = "Gr\xc3\xbc\xc3\x9f" "e";
  EXPECT_STREQ(shim::dgettext("app", kGreeting), "Gr\xc3\xbc\xc3\x9f" "e!");
  ASSERT_NE(shim::bind_textdomain_codeset("app", "ISO-8859-1"), nullptr);
  for (int i = 0; i < 2; ++i) EXPECT_STREQ(shim::dgettext("app", kGreeting), "Gr\xfc\xdf" "e!");
  ASSERT_NE(shim::bind_textdomain_codeset("app", "UTF-8"), nullptr);
  EXPECT_STREQ(shim::dgettext("app", kGreeting), "Gr\xc3\xbc\xc3\x9f" "e!");
}

}  // namespace
