// Setting and querying the default domain, with the change counter and the
// release of replaced copies.
#include <gtest/gtest.h>

#include <string>

#include "common/alloc.h"
#include "lookup/recorder.h"
#include "support/fixture.h"
#include "support/shim.h"
#include "tolk.h"

namespace {

// Drives textdomain through the shim and compares the result with the library's globals: the
// current and initial domain pointers and the message counter. The fault layer counts live blocks
// and allocation attempts, which shows when a copy of a name is made or freed. The exact counter
// values rely on each test starting at zero with the initial domain selected.
class TextdomainTest : public tolk_test::TolkTest {};

TEST_F(TextdomainTest, QueryAtStartGivesMessagesAndCountsNothing) {
  // This compares addresses, not text: the query hands out the library's own initial string.
  EXPECT_EQ(shim::textdomain(nullptr), _nl_default_default_domain__);
  EXPECT_EQ(textdomain__(nullptr), _nl_default_default_domain__);
  EXPECT_STREQ(_nl_default_default_domain__, "messages");
  EXPECT_EQ(_nl_msg_cat_cntr, 0);
}

TEST_F(TextdomainTest, EmptyAndMessagesSelectTheInitialDomainWithoutACopy) {
  ASSERT_NE(shim::textdomain("app"), nullptr);
  const int64_t live = tolk::fault::live_blocks();
  const int32_t counter = _nl_msg_cat_cntr;
  tolk::fault::reset();
  EXPECT_EQ(shim::textdomain(""), _nl_default_default_domain__);
  EXPECT_EQ(_nl_msg_cat_cntr, counter + 1);
  // The baseline was taken with the copy of app alive, so going back to the initial domain leaves
  // one block fewer.
  EXPECT_EQ(tolk::fault::live_blocks(), live - 1);  // the copy of app is gone
  EXPECT_EQ(shim::textdomain("messages"), _nl_default_default_domain__);
  EXPECT_EQ(_nl_msg_cat_cntr, counter + 2);
  EXPECT_EQ(tolk::fault::attempts(), 0u);
  EXPECT_EQ(_nl_current_default_domain__, _nl_default_default_domain__);
}

TEST_F(TextdomainTest, SettingTheSameNameAgainKeepsTheCopyAndCountsEachTime) {
  char *first = shim::textdomain("app");
  ASSERT_STREQ(first, "app");
  tolk::fault::reset();
  char *second = shim::textdomain("app");
  EXPECT_EQ(second, first);
  EXPECT_EQ(tolk::fault::attempts(), 0u);
  EXPECT_EQ(_nl_msg_cat_cntr, 2);
  // The library's own string passed back in is not released under itself.
  EXPECT_EQ(shim::textdomain(shim::textdomain(nullptr)), first);
  EXPECT_STREQ(first, "app");
  EXPECT_EQ(_nl_msg_cat_cntr, 3);
}

TEST_F(TextdomainTest, ReplacedCopiesAreReleased) {
  const int64_t live = tolk::fault::live_blocks();
  std::string name = "app";
  char *app = shim::textdomain(name.c_str());
  name = "zzz";  // the library holds a copy, not the caller's string
  EXPECT_STREQ(app, "app");
  EXPECT_EQ(tolk::fault::live_blocks(), live + 1);
  char *other = shim::textdomain("other");
  EXPECT_STREQ(other, "other");
  // One copy came and one went, so the total stays at one above the start.
  EXPECT_EQ(tolk::fault::live_blocks(), live + 1);
  EXPECT_STREQ(shim::textdomain(nullptr), "other");
  shim::textdomain("");
  EXPECT_EQ(tolk::fault::live_blocks(), live);
  // Three settings were made: app, other and the empty name. The query with null in between adds
  // nothing.
  EXPECT_EQ(_nl_msg_cat_cntr, 3);
}

TEST_F(TextdomainTest, CopyThatCannotBeMadeChangesNothing) {
  char *app = shim::textdomain("app");
  const int32_t counter = _nl_msg_cat_cntr;
  const int64_t live = tolk::fault::live_blocks();
  // Each round fails the nth allocation of one call. The first round in which nothing fires has
  // passed them all, so it must succeed and ends the loop.
  for (uint64_t n = 1;; ++n) {
    tolk::fault::fail_at(n, false);
    char *result = shim::textdomain("other");
    const bool fired = tolk::fault::fired();
    tolk::fault::reset();
    if (!fired) {
      EXPECT_STREQ(result, "other");
      EXPECT_EQ(_nl_msg_cat_cntr, counter + 1);
      break;
    }
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(_nl_current_default_domain__, app);
    EXPECT_STREQ(app, "app");
    EXPECT_EQ(_nl_msg_cat_cntr, counter);
    EXPECT_EQ(tolk::fault::live_blocks(), live);
    ASSERT_LT(n, 10u);
  }
}

TEST_F(TextdomainTest, TranslationsWithoutADomainUseTheDefaultDomain) {
  setenv("LANG", "de", 1);
  tolk_test::Recorder recorder;
  shim::textdomain("app");
  shim::gettext("Hello");
  // The test writes no catalog, so it checks the file name that the lookup reports.
  EXPECT_EQ(recorder.last(tolk::observe::Event::kCategory).b, "LC_MESSAGES/app.mo");
  shim::textdomain("");
  shim::ngettext("file", "files", 2);
  EXPECT_EQ(recorder.last(tolk::observe::Event::kCategory).b, "LC_MESSAGES/messages.mo");
}

}  // namespace
