// fork() in a threaded process of the thread-safe build: the child, which
// has only the forking thread, must still be able to translate, bind and
// change the default domain, also when another thread was inside a call of
// the library when fork() was called.  A child that hangs on the lock is
// killed after a generous wait and counts as a failure.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/observer.h"
#include "support/catalog_file.h"
#include "support/fixture.h"
#include "support/shim.h"
#include "tolk.h"

namespace {

using tolk::observe::Event;

enum ChildResult { kChildOk = 0, kChildWrong = 1 };

// What the child does: the calls of each kind, in a process whose other
// threads are gone.  Only async-signal-safe exits; no test macros here.
[[noreturn]] void child_calls() {
  tolk::observe::install(nullptr);
  bool ok = std::strcmp(shim::dgettext("alpha", "one"), "eins") == 0;
  ok = ok && shim::bindtextdomain("fresh", "locale") != nullptr;
  ok = ok && shim::textdomain("alpha") != nullptr;
  ok = ok && std::strcmp(shim::gettext("one"), "eins") == 0;
  _exit(ok ? kChildOk : kChildWrong);
}

// Waits for PID; -1 when it has not exited within SECONDS (then killed).
int wait_child(pid_t pid, int seconds = 20) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (std::chrono::steady_clock::now() < until) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

// The catalog the calls find, written without a call into the library.
class WithCatalog : public tolk_test::TolkTest {
 protected:
  void SetUp() override {
    TolkTest::SetUp();
    setenv("LANG", "de", 1);
    ASSERT_TRUE(tolk_test::write_catalog(std::string(kLocaleDir) + "/de/LC_MESSAGES/alpha.mo",
                                         {tolk_test::header_entry(""), {"one", "eins"}}));
  }
};

class Fork : public WithCatalog {
 protected:
  void SetUp() override {
    WithCatalog::SetUp();
    ASSERT_STREQ(shim::dgettext("alpha", "one"), "eins");
  }
  void TearDown() override {
    tolk::observe::install(nullptr);
    WithCatalog::TearDown();
  }
};

// Another thread is stopped inside a lookup (in the observer, which runs
// with the lock held) at the moment of fork().
std::atomic<bool> held_inside{false};
std::atomic<bool> held_once{false};

void hold_inside(void *, Event event, const char *, const char *) {
  if (event != Event::kLookup || held_once.exchange(true)) return;
  held_inside.store(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

TEST_F(Fork, ChildTranslatesWhenAnotherThreadHeldTheLock) {
  tolk::observe::Observer observer = {hold_inside, nullptr};
  tolk::observe::install(&observer);
  // Detached, and waited for through a flag: the child must not inherit an
  // unjoined thread that has finished (ThreadSanitizer reports it there).
  static std::atomic<bool> done{false};
  std::thread([] {
    EXPECT_STREQ(shim::dgettext("alpha", "one"), "eins");
    done.store(true);
  }).detach();
  while (!held_inside.load()) std::this_thread::yield();

  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) child_calls();
  while (!done.load()) std::this_thread::yield();
  tolk::observe::install(nullptr);
  EXPECT_EQ(wait_child(pid), kChildOk) << "-1: the child hung";
  // The parent goes on as before.
  EXPECT_STREQ(shim::dgettext("alpha", "one"), "eins");
  EXPECT_NE(shim::bindtextdomain("after", "locale"), nullptr);
}

TEST_F(Fork, ChildrenOfABusyProcessTranslate) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> busy;
  for (int t = 0; t < 4; ++t) {
    busy.emplace_back([&stop, t] {
      std::string domain = "busy";
      domain += std::to_string(t);
      for (unsigned i = 0; !stop.load(std::memory_order_relaxed); ++i) {
        (void)shim::dgettext("alpha", "one");
        if (i % 16 == 0) (void)shim::bindtextdomain(domain.c_str(), "locale");
      }
    });
  }
  for (int round = 0; round < 20; ++round) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) child_calls();
    const int result = wait_child(pid);
    EXPECT_EQ(result, kChildOk) << "round " << round << " (-1: the child hung)";
    if (result != kChildOk) break;
  }
  stop.store(true);
  for (auto &t : busy) t.join();
}

// fork() while four other threads make the first calls of the process:
// the lock is taken for the first time while the copy is made, so the
// child is only sound when the fork handlers were there before.  Each round
// needs a process that has not called the library yet: a runner, forked
// from the test before any call, starts the threads and forks the child.
using ForkDuringFirstCalls = WithCatalog;

enum RunnerResult { kRunnerOk = 0, kRunnerChildWrong = 1, kRunnerChildHung = 2 };

[[noreturn]] void run_first_calls_and_fork() {
  // The threads start their calls together and live on until the fork is
  // made: the child must not inherit threads that ended unjoined
  // (ThreadSanitizer reports them there).
  std::atomic<bool> go{false};
  std::atomic<bool> forked{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&go, &forked] {
      while (!go.load()) {
      }
      (void)shim::dgettext("alpha", "one");
      while (!forked.load()) std::this_thread::yield();
    });
  }
  go.store(true);
  const pid_t pid = fork();
  if (pid == 0) child_calls();
  forked.store(true);
  for (auto &t : threads) t.join();
  const int result = pid < 0 ? kChildWrong : wait_child(pid, 10);
  _exit(result == kChildOk ? kRunnerOk : result == -1 ? kRunnerChildHung : kRunnerChildWrong);
}

TEST_F(ForkDuringFirstCalls, ChildTranslatesAndExits) {
  for (int round = 0; round < 20; ++round) {
    const pid_t runner = fork();
    ASSERT_GE(runner, 0);
    if (runner == 0) run_first_calls_and_fork();
    const int result = wait_child(runner, 30);
    EXPECT_EQ(result, kRunnerOk) << "round " << round << " (2: the child hung)";
    if (result != kRunnerOk) break;
  }
}

}  // namespace
