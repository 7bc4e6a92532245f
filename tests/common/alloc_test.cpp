/*
 * Exercises injected allocation failures, the count of live blocks and the growth of Scratch from
 * inline to heap storage. A failure is armed with fail_at() and disarmed with reset(); blocks
 * obtained must still be released for the count to return to its start.
 */
#include "common/alloc.h"

#include <gtest/gtest.h>

#include "common/scratch.h"

namespace {

TEST(AllocSeam, FailsTheNthAllocationOnceOrFromThenOn) {
  tolk::fault::fail_at(2, false);
  void *a = tolk::mem::alloc(8);
  void *b = tolk::mem::alloc(8);
  void *c = tolk::mem::alloc(8);
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_NE(c, nullptr);
  EXPECT_TRUE(tolk::fault::fired());
  tolk::mem::release(a);
  tolk::mem::release(c);

  // Counting starts over: the first allocation succeeds, then dup, zalloc and resize all fail
  // until reset().
  tolk::fault::fail_at(2, true);
  a = tolk::mem::alloc(8);
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(tolk::mem::dup("x"), nullptr);
  EXPECT_EQ(tolk::mem::zalloc(2, 2), nullptr);
  EXPECT_EQ(tolk::mem::resize(a, 64), nullptr);  // the old block survives
  tolk::fault::reset();
  tolk::mem::release(a);
  EXPECT_EQ(tolk::fault::live_blocks(), 0);
}

TEST(AllocSeam, CountsLiveBlocks) {
  int64_t before = tolk::fault::live_blocks();
  char *s = tolk::mem::dup_n("abcdef", 3);
  ASSERT_STREQ(s, "abc");
  s = static_cast<char *>(tolk::mem::resize(s, 100));
  // Only dup_n() added a block; growing it with resize() leaves the count alone.
  EXPECT_EQ(tolk::fault::live_blocks(), before + 1);
  tolk::mem::release(s);
  EXPECT_EQ(tolk::fault::live_blocks(), before);
}

TEST(Scratch, UsesTheHeapOnlyForLargeRequestsAndKeepsOldStorageOnFailure) {
  tolk::Scratch<16> s;
  char *inl = s.data();
  EXPECT_TRUE(s.ensure(16));
  EXPECT_EQ(s.data(), inl);
  tolk::fault::fail_at(1, false);
  EXPECT_FALSE(s.ensure(1 << 20));
  EXPECT_EQ(s.data(), inl);
  EXPECT_EQ(s.capacity(), 16u);
  tolk::fault::reset();
  EXPECT_TRUE(s.ensure(1 << 20));
  EXPECT_NE(s.data(), inl);
  EXPECT_GE(s.capacity(), size_t{1} << 20);
}

}  // namespace
