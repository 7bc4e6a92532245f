/*
 * Gives each test its own directory and environment, and offers helpers that write and read files
 * there. SetUp clears the variables, remembers the old working directory, moves into a new sandbox
 * and only then sets UNIXROOT, which the clearing would have removed. TearDown goes back before it
 * deletes the tree. Both the environment and the working directory belong to the whole process.
 */
#include "support/fixture.h"

#include <fcntl.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

extern char **environ;

namespace tolk_test {

void clear_locale_environment() {
  // Names are collected first, because unsetenv changes the array that the loop walks.
  std::vector<std::string> names;
  for (char **e = environ; e && *e; ++e) {
    const char *eq = std::strchr(*e, '=');
    if (!eq) continue;
    std::string name(*e, eq - *e);
    if (name.rfind("LC_", 0) == 0) names.push_back(name);
  }
  for (const auto &n : names) unsetenv(n.c_str());
  for (const char *n : {"LANGUAGE", "LANG", "OUTPUT_CHARSET", "UNIXROOT",
                        "HOME", "X11ROOT"})
    unsetenv(n);
}

void make_dirs(const std::string &path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      std::string part = path.substr(0, i);
      if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
        ADD_FAILURE() << "mkdir " << part << ": " << std::strerror(errno);
    }
  }
}

// A failed ASSERT returns from this function only; the calling test goes on unless it checks for
// the failure.
void write_file(const std::string &path, std::string_view data) {
  size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) make_dirs(path.substr(0, slash));
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << "cannot write " << path;
  if (!data.empty()) {
    EXPECT_EQ(std::fwrite(data.data(), 1, data.size(), f), data.size());
  }
  std::fclose(f);
}

std::string read_file(const std::string &path) {
  std::string out;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

namespace {
// Returning 0 keeps nftw walking, even when an entry could not be removed.
int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
  ::remove(path);
  return 0;
}
}  // namespace

void TolkTest::SetUp() {
  clear_locale_environment();
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd)) previous_cwd_ = cwd;
  const char *base = getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/tolk-test-XXXXXX";
  // mkdtemp overwrites the X's in place, so it needs a writable buffer ending in NUL.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  ASSERT_NE(mkdtemp(buf.data()), nullptr);
  sandbox_ = buf.data();
  ASSERT_EQ(chdir(sandbox_.c_str()), 0);
  setenv("UNIXROOT", kDrive, 1);
}

void TolkTest::TearDown() {
  if (!previous_cwd_.empty()) (void)chdir(previous_cwd_.c_str());
  // FTW_DEPTH visits a directory after its contents, when it can be removed, and FTW_PHYS keeps
  // the walk from following symbolic links out of the sandbox.
  if (!sandbox_.empty() && !getenv("TOLK_KEEP_SANDBOX"))
    nftw(sandbox_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace tolk_test
