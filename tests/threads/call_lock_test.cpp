// The process-wide call lock of the thread-safe build: which side a call
// runs on, the repeat of a call that needed a change, nested entries, and
// reader slots that come back when their threads exit.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "common/call_lock.h"
#include "common/observer.h"

namespace {

using tolk::sync::Side;

TEST(CallLock, ACallThatMustChangeStateIsRepeatedAloneAndOnlyThatResultCounts) {
  std::vector<Side> sides;
  std::vector<bool> allowed;
  // The thread's first call claims its slot (on the exclusive side).
  tolk::sync::exclusive_call([] { return 0; });
  const int result = tolk::sync::shared_call([&] {
    sides.push_back(tolk::sync::current_side());
    allowed.push_back(tolk::sync::may_change_state());
    return static_cast<int>(sides.size());
  });
  EXPECT_EQ(sides, (std::vector<Side>{Side::kShared, Side::kExclusive}));
  EXPECT_EQ(allowed, (std::vector<bool>{false, true}));
  EXPECT_EQ(result, 2);
  EXPECT_EQ(tolk::sync::current_side(), Side::kNone);
  EXPECT_FALSE(tolk::sync::repeat_asked());

  // A call that changes nothing runs once, shared.
  sides.clear();
  tolk::sync::shared_call([&] {
    sides.push_back(tolk::sync::current_side());
    return 0;
  });
  EXPECT_EQ(sides, std::vector<Side>{Side::kShared});
}

// What a shared_call with two callables ran: "shared" or "alone", and on
// which side.
struct Ran {
  std::string which;
  Side side;
  bool operator==(const Ran &) const = default;
};

Ran two_sided_call() {
  return tolk::sync::shared_call([] { return Ran{"shared", tolk::sync::current_side()}; },
                                 [] { return Ran{"alone", tolk::sync::current_side()}; });
}

TEST(CallLock, NestedEntriesRunInsideTheOuterCall) {
  // Would deadlock if the inner entries took the lock again.
  const Side inner = tolk::sync::exclusive_call([] {
    return tolk::sync::shared_call([] {
      tolk::sync::ExclusiveSide again;
      return tolk::sync::current_side();
    });
  });
  EXPECT_EQ(inner, Side::kExclusive);
  EXPECT_EQ(tolk::sync::current_side(), Side::kNone);

  // A nested entry runs the callable that an observed call would run, as
  // part of the outer call, on either side.
  EXPECT_EQ(two_sided_call(), (Ran{"shared", Side::kShared}));
  EXPECT_EQ(tolk::sync::exclusive_call(two_sided_call), (Ran{"alone", Side::kExclusive}));
  EXPECT_EQ(tolk::sync::shared_call([] { return two_sided_call(); },
                                    [] { return Ran{"outer alone", Side::kNone}; }),
            (Ran{"alone", Side::kShared}));
}

TEST(CallLock, AnObservedCallRunsAloneAtOnce) {
  tolk::sync::exclusive_call([] { return 0; });
  tolk::observe::Observer observer = {[](void *, tolk::observe::Event, const char *,
                                         const char *) {},
                                      nullptr};
  tolk::observe::install(&observer);
  int runs = 0;
  const Side side = tolk::sync::shared_call([&] {
    ++runs;
    return tolk::sync::current_side();
  });
  const Ran observed = two_sided_call();
  tolk::observe::install(nullptr);
  EXPECT_EQ(side, Side::kExclusive);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(observed, (Ran{"alone", Side::kExclusive}));
  // Removing the observer opens the shared side again.
  EXPECT_EQ(two_sided_call(), (Ran{"shared", Side::kShared}));
}

// More threads, one after another, than there are reader slots: each gets
// the shared side, because each exiting thread gives its slot back.
TEST(CallLock, ReaderSlotsComeBackWhenThreadsExit) {
  int shared = 0;
  for (int t = 0; t < 600; ++t) {
    std::thread([&shared] {
      tolk::sync::exclusive_call([] { return 0; });
      if (tolk::sync::shared_call([] { return tolk::sync::current_side(); }) == Side::kShared) ++shared;
    }).join();
  }
  EXPECT_EQ(shared, 600);
}

}  // namespace
