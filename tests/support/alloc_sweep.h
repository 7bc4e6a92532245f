// An allocation-failure sweep of one command run in the test's process:
// every allocation the run makes through the library's allocator fails in
// turn, and every one after it too, as when memory is really gone.
#ifndef TOLK_TESTS_ALLOC_SWEEP_H
#define TOLK_TESTS_ALLOC_SWEEP_H

#include <gtest/gtest.h>

#include <string>

#include "common/alloc.h"

namespace tolk_test {

// What a run printed: its exit status and standard output and error.
struct SweptRun {
  int status;
  std::string out, err;
};

// Runs COMMAND (a callable returning an exit status) once unharmed, which
// must succeed, then once per allocation that run made with that one and
// all later ones failing, handing each result to CHECK.  Checks after each
// that the failure was reached and that the allocator got back every
// block.  Returns the unharmed run's result.
template <class Command, class Check>
SweptRun sweep_allocations(Command command, Check check) {
  const auto run = [&]() {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = command();
    SweptRun r{status, "", ""};
    r.err = testing::internal::GetCapturedStderr();
    r.out = testing::internal::GetCapturedStdout();
    return r;
  };
  tolk::fault::reset();
  const SweptRun good = run();
  const uint64_t needed = tolk::fault::attempts();
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_GT(needed, 0u);
  for (uint64_t n = 1; n <= needed; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    const int64_t live = tolk::fault::live_blocks();
    tolk::fault::fail_at(n, true);
    const SweptRun failed = run();
    const bool fired = tolk::fault::fired();
    tolk::fault::reset();
    EXPECT_TRUE(fired);
    check(failed);
    EXPECT_EQ(tolk::fault::live_blocks(), live);
  }
  return good;
}

}  // namespace tolk_test

#endif  // TOLK_TESTS_ALLOC_SWEEP_H
