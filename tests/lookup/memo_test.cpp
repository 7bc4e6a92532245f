// The memo of resolutions and the bindings index: what a repeat of a call
// is answered from, and what happens when either is evicted, refilled or
// cannot be built.  Every answer is checked against what the walk gives.
#include "support/open_counter.h"  // first: it defines open()

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/alloc.h"
#include "lookup/lookup.h"
#include "lookup/memo.h"
#include "lookup/recorder.h"
#include "support/catalog_file.h"
#include "support/fixture.h"
#include "support/shim.h"
#include "tolk.h"

namespace {

using Event = tolk::observe::Event;

class MemoTest : public tolk_test::TolkTest {
 protected:
  static std::string path(const std::string &locale, const std::string &domain = "app",
                          const std::string &root = kLocaleDir) {
    return root + "/" + locale + "/LC_MESSAGES/" + domain + ".mo";
  }
  static void catalog(const std::string &locale, std::vector<tolk_test::CatalogEntry> entries,
                      const std::string &domain = "app", const std::string &root = kLocaleDir) {
    entries.push_back(tolk_test::header_entry("UTF-8"));
    ASSERT_TRUE(tolk_test::write_catalog(path(locale, domain, root), entries));
  }
};

TEST_F(MemoTest, RepeatIsAnsweredThroughTheMemoAndSaysSo) {
  catalog("de", {{"Hello", "Hallo"}});
  setenv("LANG", "de_DE.UTF-8", 1);
  tolk_test::Recorder recorder;
  EXPECT_STREQ(shim::dgettext("app", "Hello"), "Hallo");
  EXPECT_EQ(recorder.last(Event::kMemo).a, "filled for later calls");
  EXPECT_TRUE(recorder.saw(Event::kLocaleName));
  recorder.clear();
  EXPECT_STREQ(shim::dgettext("app", "Hello"), "Hallo");
  EXPECT_EQ(recorder.last(Event::kMemo).a, "answered through the memo of an earlier call");
  EXPECT_FALSE(recorder.saw(Event::kLocaleName));
  EXPECT_EQ(recorder.last(Event::kMessageFound).a, path("de"));
  EXPECT_EQ(recorder.last(Event::kCategory).b, "LC_MESSAGES/app.mo");
  EXPECT_EQ(tolk::memo::TEST_entries(), 1u);
}

TEST_F(MemoTest, CandidatesNotLoadedYetLoadWhenTheSearchReachesThem) {
  // The first call finds its message in de_DE and never loads de; the memo
  // keeps de unloaded, and a later message loads it, once.
  std::map<std::string, int> opens;
  tolk_test::catalog_opens = &opens;
  catalog("de_DE", {{"Hello", "Hallo"}});
  catalog("de", {{"Hello", "Hallo (de)"}, {"Bye", "Tschuess"}});
  setenv("LANG", "de_DE", 1);
  EXPECT_STREQ(shim::dgettext("app", "Hello"), "Hallo");
  EXPECT_EQ(opens.count(path("de")), 0u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(shim::dgettext("app", "Bye"), "Tschuess");
    EXPECT_STREQ(shim::dgettext("app", "Hello"), "Hallo");
    EXPECT_STREQ(shim::dgettext("app", "Nowhere"), "Nowhere");
  }
  tolk_test::catalog_opens = nullptr;
  for (const auto &[file, count] : opens) EXPECT_EQ(count, 1) << file;
  EXPECT_EQ(opens.count(path("de")), 1u);
}

TEST_F(MemoTest, EvictedEntriesAreRefilledWithTheSameAnswers) {
  // Lists of one domain and category that begin with the same byte share a
  // set of the memo, which holds two: a third evicts the oldest, round after
  // round.  Once their blocks have grown, the refills allocate nothing (in
  // the thread-safe build, once the records replaced by calls that share
  // the lock have come back as spares).
  catalog("de", {{"Hello", "Hallo"}});
  catalog("fr", {{"Hello", "Bonjour"}});
  catalog("sv", {{"Hello", "Hej"}});
  catalog("fi", {{"Hello", "Moi"}});
  setenv("LANG", "de", 1);
  const struct {
    const char *language;
    const char *hello;
  } lists[] = {{"de", "Hallo"}, {"dx:fr", "Bonjour"}, {"dy:sv", "Hej"}, {"dz:fi", "Moi"}};
  for (int round = 0; round < 24; ++round) {
    if (round == 12) tolk::fault::reset();
    for (const auto &l : lists) {
      setenv("LANGUAGE", l.language, 1);
      SCOPED_TRACE(testing::Message() << "round " << round << ", " << l.language);
      EXPECT_STREQ(shim::dgettext("app", "Hello"), l.hello);
      EXPECT_STREQ(shim::dgettext("app", "Absent"), "Absent");
    }
  }
  EXPECT_EQ(tolk::fault::attempts(), 0u);
  EXPECT_LE(tolk::memo::TEST_entries(), 2u);
}

TEST_F(MemoTest, MemoryRunningOutWhileAnEntryIsMadeChangesNoAnswer) {
  catalog("de", {{"Hello", "Hallo"}});
  catalog("fr", {{"Hello", "Bonjour"}, {"Bye", "Au revoir"}});
  setenv("LANG", "de_DE", 1);
  setenv("LANGUAGE", "fr_FR:de", 1);
  // Every allocation of the first call refused in turn, and then all of
  // them from there on: each call answers as the walk does, and a later
  // call with memory at hand makes the entry.
  for (const bool persistent : {false, true}) {
    for (uint64_t n = 1;; ++n) {
      tolk::TEST_reset_caches(true);
      tolk::fault::fail_at(n, persistent);
      const std::string hello = shim::dgettext("app", "Hello");
      const std::string bye = shim::dgettext("app", "Bye");
      const bool fired = tolk::fault::fired();
      tolk::fault::reset();
      SCOPED_TRACE(testing::Message() << "allocation " << n << (persistent ? " on" : ""));
      // While memory is short a name whose node cannot be made is passed
      // over, as without a memo: the next name may answer, or none.
      EXPECT_TRUE(hello == "Bonjour" || hello == "Hallo" || hello == "Hello") << hello;
      EXPECT_TRUE(bye == "Au revoir" || bye == "Bye") << bye;
      EXPECT_STREQ(shim::dgettext("app", "Hello"), "Bonjour");
      EXPECT_STREQ(shim::dgettext("app", "Bye"), "Au revoir");
      EXPECT_STREQ(shim::dgettext("app", "Bye"), "Au revoir");
      if (!fired) break;
      ASSERT_LT(n, 200u);
    }
  }
  EXPECT_EQ(tolk::memo::TEST_entries(), 1u);
}

TEST_F(MemoTest, EntryThatCannotBeStoredLeavesTheCallToTheWalk) {
  catalog("de", {{"Hello", "Hallo"}});
  setenv("LANG", "de", 1);
  EXPECT_STREQ(shim::dgettext("app", "Hello"), "Hallo");  // the nodes are made
  tolk::TEST_reset_caches(true);
  tolk_test::Recorder recorder;
  // The only allocation of this call is the memo's block.
  tolk::fault::fail_at(1, true);
  EXPECT_STREQ(shim::dgettext("app", "Hello"), "Hallo");
  EXPECT_TRUE(tolk::fault::fired());
  EXPECT_EQ(recorder.last(Event::kMemo).a, "not filled");
  EXPECT_EQ(tolk::memo::TEST_entries(), 0u);
  recorder.clear();
  EXPECT_STREQ(shim::dgettext("app", "Hello"), "Hallo");
  EXPECT_TRUE(recorder.saw(Event::kLocaleName));
  tolk::fault::reset();
  EXPECT_STREQ(shim::dgettext("app", "Hello"), "Hallo");
  EXPECT_EQ(tolk::memo::TEST_entries(), 1u);
}

TEST_F(MemoTest, AliasNamesAreAnsweredThroughTheMemoAfterTheFirstCall) {
  // The memo keeps the nodes the first call's walk visited, the alias's
  // among them: no repeat expands the alias again.
  tolk_test::write_file(std::string(kLocaleDir) + "/locale.alias", "deutsch de_DE.UTF-8\n");
  catalog("de", {{"Hello", "Hallo"}});
  setenv("LANG", "deutsch", 1);
  tolk_test::Recorder recorder;
  for (int i = 0; i < 3; ++i) {
    recorder.clear();
    EXPECT_STREQ(shim::dgettext("app", "Hello"), "Hallo");
    EXPECT_EQ(recorder.saw(Event::kAlias), i == 0);
    EXPECT_EQ(recorder.last(Event::kMemo).a,
              i == 0 ? "filled for later calls" : "answered through the memo of an earlier call");
  }
  EXPECT_EQ(tolk::memo::TEST_entries(), 1u);
}

TEST_F(MemoTest, ListCutShortByAnAnswerIsWalkedOnFromWhereItStopped) {
  // The first call answers from fr and never reaches sv: the entry covers
  // fr alone, and a message that only sv holds walks on from there, once.
  catalog("fr", {{"Hello", "Bonjour"}});
  catalog("sv", {{"Hello", "Hej"}, {"Bye", "Hej da"}});
  setenv("LANG", "de", 1);
  setenv("LANGUAGE", "fr:sv", 1);
  tolk_test::Recorder recorder;
  EXPECT_STREQ(shim::dgettext("app", "Hello"), "Bonjour");
  EXPECT_EQ(recorder.firsts(Event::kLocaleName), (std::vector<std::string>{"fr"}));
  recorder.clear();
  EXPECT_STREQ(shim::dgettext("app", "Bye"), "Hej da");
  EXPECT_EQ(recorder.firsts(Event::kLocaleName), (std::vector<std::string>{"sv"}));
  EXPECT_TRUE(recorder.saw(Event::kMemo));
  recorder.clear();
  for (const char *absent : {"Absent", "Other"})
    EXPECT_STREQ(shim::dgettext("app", absent), absent);
  EXPECT_STREQ(shim::dgettext("app", "Bye"), "Hej da");
  EXPECT_STREQ(shim::dgettext("app", "Hello"), "Bonjour");
  EXPECT_FALSE(recorder.saw(Event::kLocaleName));
  EXPECT_EQ(tolk::memo::TEST_entries(), 1u);
}

// The memo must not be seen: the same sequence of calls and changes gives
// the same answers with it and without it.  Two processes run one sequence
// from the same start, the child with the memo off; every answer is
// compared.  The sequences change the environment, bindings, codesets and
// the working directory under a relative binding between calls, and meet
// names first as fallbacks (fr_FR@euro) and through aliases.
TEST_F(MemoTest, AnswersAreTheSameWithAndWithoutTheMemo) {
  const std::string top = sandbox();
  tolk_test::write_file(std::string(kLocaleDir) + "/locale.alias", "deutsch de_DE.UTF-8\n");
  const char *locales[] = {"de", "de_DE", "fr", "fr+euro", "fr_FR@euro", "sv", "de_AT.UTF-8"};
  for (const char *domain : {"app", "lib"}) {
    for (const char *locale : locales) {
      const std::string tag = std::string(locale) + " " + domain;
      catalog(locale, {{"Hello", "Hello " + tag}, {std::string("Only ") + locale, tag},
                       tolk_test::plural_entry("file", "files", {"1 " + tag, "n " + tag})},
              domain);
    }
  }
  for (const char *where : {"one", "two"})
    catalog("de", {{"Hello", std::string("Hello de rel ") + where}}, "rel",
            top + "/" + where + "/x11/XFree86/lib/X11/locale");
  tolk_test::make_dirs(top + "/three");
  setenv("X11ROOT", "x11", 1);
  ASSERT_NE(shim::bindtextdomain("rel", "/XFree86/lib/X11/locale"), nullptr);
  unsetenv("X11ROOT");

  const char *lists[] = {"fr_FR@euro", "sv:fr_FR@euro:de", "de_DE.UTF-8", "deutsch",
                         "xx:de_AT.UTF-8", "fr:C:de", "::sv::", "de_DE:fr", "POSIX", ""};
  const char *variables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG", "LC_TIME"};
  const char *messages[] = {"Hello", "Only de", "Only fr+euro", "Only fr", "Only sv",
                            "Only de_AT.UTF-8", "absent"};
  auto run = [&](uint32_t seed) {
    std::mt19937 random(seed);
    std::string answers;
    for (int step = 0; step < 400; ++step) {
      switch (random() % 8) {
        case 0:
        case 1: {
          const char *list = lists[random() % std::size(lists)];
          setenv(variables[random() % std::size(variables)], list, 1);
          break;
        }
        case 2:
          unsetenv(variables[random() % std::size(variables)]);
          break;
        case 3: {
          const char *directory = random() % 2 ? "/opt/locale" : "Q:/none";
          shim::bindtextdomain(random() % 2 ? "lib" : "zz", directory);
          break;
        }
        case 4:
          shim::bind_textdomain_codeset("app", random() % 2 ? "UTF-8" : "ISO-8859-1");
          break;
        case 5: {
          const char *where[] = {"one", "two", "three", "."};
          if (chdir((top + "/" + where[random() % 4]).c_str()) != 0) answers += "chdir failed";
          break;
        }
        default:
          break;
      }
      const char *domains[] = {"app", "lib", "rel", "none"};
      const char *domain = domains[random() % std::size(domains)];
      const char *message = messages[random() % std::size(messages)];
      const char *result;
      switch (random() % 3) {
        case 0:
          result = shim::dgettext(domain, message);
          break;
        case 1:
          result = shim::dcgettext(domain, message, TOLK_LC_TIME);
          break;
        default:
          result = shim::dngettext(domain, "file", "files", random() % 3);
          break;
      }
      answers += std::to_string(step) + " " + (result == message ? "(itself)" : result) + "\n";
      if (chdir(top.c_str()) != 0) answers += "chdir failed";
    }
    return answers;
  };

  for (const uint32_t seed : {1u, 2u, 3u}) {
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipe_ends[0]);
      tolk::TEST_reset_caches(false);
      const std::string answers = run(seed);
      const char *p = answers.data();
      size_t left = answers.size();
      while (left > 0) {
        const ssize_t n = write(pipe_ends[1], p, left);
        if (n <= 0) _exit(2);
        p += n;
        left -= static_cast<size_t>(n);
      }
      _exit(0);
    }
    close(pipe_ends[1]);
    std::string without;
    char buffer[4096];
    for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) without.append(buffer, n);
    close(pipe_ends[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string with = run(seed);
    ASSERT_FALSE(without.empty());
    EXPECT_EQ(with, without) << "seed " << seed;
    EXPECT_GT(tolk::memo::TEST_entries(), 0u);
  }
}

// The bindings index follows the list through the binding calls and
// through records the caller links.
class BindingsIndexTest : public MemoTest {
 protected:
  static std::string name(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "dom%02d", i);
    return text;
  }
};

TEST_F(BindingsIndexTest, EveryBoundDomainFindsItsDirectory) {
  // Without UNIXROOT a directory with a drive is bound as given; lookups run
  // with it set again.
  setenv("LANG", "de", 1);
  constexpr int kDomains = 24;
  for (int i = 0; i < kDomains; ++i)
    catalog("de", {{"Hello", "Hallo " + name(i)}}, name(i), "D:/" + name(i));
  // Bound in a scrambled order, with translations in between, so that the
  // index is rebuilt while it is in use.
  for (int k = 0; k < kDomains; ++k) {
    const int i = (k * 7) % kDomains;
    unsetenv("UNIXROOT");
    ASSERT_NE(shim::bindtextdomain(name(i).c_str(), ("D:/" + name(i)).c_str()), nullptr);
    setenv("UNIXROOT", kDrive, 1);
    for (int j = 0; j <= k; ++j) {
      const int d = (j * 7) % kDomains;
      EXPECT_EQ(std::string(shim::dgettext(name(d).c_str(), "Hello")), "Hallo " + name(d));
    }
    EXPECT_STREQ(shim::dgettext("unbound", "Hello"), "Hello");
  }
}

TEST_F(BindingsIndexTest, MemoryRunningOutWhileTheIndexIsBuiltLeavesTheWalk) {
  setenv("LANG", "de", 1);
  constexpr int kDomains = 12;
  for (int i = 0; i < kDomains; ++i) {
    catalog("de", {{"Hello", "Hallo " + name(i)}}, name(i), "D:/" + name(i));
    unsetenv("UNIXROOT");
    ASSERT_NE(shim::bindtextdomain(name(i).c_str(), ("D:/" + name(i)).c_str()), nullptr);
    setenv("UNIXROOT", kDrive, 1);
  }
  for (const bool persistent : {false, true}) {
    // A new binding makes the next lookup build the index again.
    unsetenv("UNIXROOT");
    ASSERT_NE(shim::bindtextdomain(persistent ? "zz1" : "zz0", "D:/none"), nullptr);
    setenv("UNIXROOT", kDrive, 1);
    tolk::fault::fail_at(1, persistent);
    for (int i = 0; i < kDomains; ++i)
      EXPECT_EQ(std::string(shim::dgettext(name(i).c_str(), "Hello")), "Hallo " + name(i));
    EXPECT_TRUE(tolk::fault::fired());
    tolk::fault::reset();
    for (int i = 0; i < kDomains; ++i)
      EXPECT_EQ(std::string(shim::dgettext(name(i).c_str(), "Hello")), "Hallo " + name(i));
  }
}

TEST_F(BindingsIndexTest, LongHandLinkedListsAnswerAsTheWalk) {
  // The walk stops at the first greater name: in an unsorted list a record
  // behind a greater one is not found, and of two records of one name the
  // first answers.  Long enough to be indexed.
  setenv("LANG", "de", 1);
  for (const char *d : {"A:", "B:", "C:"})
    catalog("de", {{"Hello", std::string("Hallo ") + d}}, "dup", std::string(d) + "/loc");
  std::vector<domain_binding *> records;
  auto record = [&](const std::string &domain, const char *directory) {
    const size_t n = domain.size() + 1, d = std::strlen(directory) + 1;
    auto *b = static_cast<domain_binding *>(std::calloc(1, sizeof(domain_binding) + n + d));
    std::memcpy(b->domain_name, domain.c_str(), n);
    b->directory = b->domain_name + n;
    std::memcpy(b->directory, directory, d);
    records.push_back(b);
    return b;
  };
  // a00 .. a09, dup (A:), dup (B:), x, b (behind x: unreachable), dup (C:) ...
  std::vector<domain_binding *> list;
  for (int i = 0; i < 10; ++i) list.push_back(record("a0" + std::to_string(i), "A:/loc"));
  list.push_back(record("dup", "A:/loc"));
  list.push_back(record("dup", "B:/loc"));
  list.push_back(record("x", "B:/loc"));
  list.push_back(record("b", "C:/loc"));
  for (size_t i = 0; i + 1 < list.size(); ++i) list[i]->next = list[i + 1];
  _nl_domain_bindings__ = list.front();
  tolk_test::Recorder recorder;
  EXPECT_STREQ(shim::dgettext("dup", "Hello"), "Hallo A:");
  EXPECT_EQ(recorder.last(Event::kDirectory).b, "A:/loc");
  shim::dgettext("b", "Hello");
  EXPECT_EQ(recorder.last(Event::kDirectory).a, "default");
  shim::dgettext("a05", "Hello");
  EXPECT_EQ(recorder.last(Event::kDirectory).b, "A:/loc");
  shim::dgettext("x", "Hello");
  EXPECT_EQ(recorder.last(Event::kDirectory).b, "B:/loc");
  // Relinked by the caller with a new head: followed at the next call.
  _nl_domain_bindings__ = list[11];  // dup (B:), x, b
  EXPECT_STREQ(shim::dgettext("dup", "Hello"), "Hallo B:");
  shim::dgettext("a05", "Hello");
  EXPECT_EQ(recorder.last(Event::kDirectory).a, "default");
  _nl_domain_bindings__ = nullptr;
  for (domain_binding *b : records) std::free(b);
}

}  // namespace
