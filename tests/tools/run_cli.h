// Runs the built tolk command-line tool in a child process, in the current
// working directory and environment, and captures what it prints.
#ifndef TOLK_TESTS_TOOLS_RUN_CLI_H
#define TOLK_TESTS_TOOLS_RUN_CLI_H

#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixture.h"

namespace tolk_test {

struct CliRun {
  int status = -1;     // exit status; 128 + N when killed by signal N
  std::string out;     // standard output
  std::string err;     // standard error

  bool crashed() const { return status >= 128; }
  // The lines of TEXT, without their line feeds.
  static std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
  }
};

// Whether the lines WANTED occur in OUT in this order (other lines may lie
// between them).
inline ::testing::AssertionResult lines_in_order(const std::string &out,
                                                 const std::vector<std::string> &wanted) {
  size_t next = 0;
  for (const std::string &line : CliRun::lines(out))
    if (next < wanted.size() && line == wanted[next]) ++next;
  if (next == wanted.size()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "missing (in order): \"" << wanted[next]
                                       << "\"\nin output:\n"
                                       << out;
}

inline CliRun run_tolk(const std::vector<std::string> &args) {
  const std::string binary = TOLK_BINARY_DIR "/tools/tolk";
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(binary.c_str()));
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);

  CliRun run;
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(".cli-out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(".cli-err", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  int wait_status = 0;
  if (pid < 0 || waitpid(pid, &wait_status, 0) != pid) return run;
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status)
                                      : 128 + WTERMSIG(wait_status);
  run.out = read_file(".cli-out");
  run.err = read_file(".cli-err");
  unlink(".cli-out");
  unlink(".cli-err");
  return run;
}

// Runs COMMAND with /bin/sh in the working directory, $TOLK naming the
// program, so that the commands meet real pipes; its standard output and
// error are captured (through .sh-out and .sh-err, removed after).
inline CliRun shell(const std::string &command) {
  setenv("TOLK", TOLK_BINARY_DIR "/tools/tolk", 1);
  const std::string full = "(" + command + ") >.sh-out 2>.sh-err </dev/null";
  CliRun run;
  const int status = std::system(full.c_str());
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = read_file(".sh-out");
  run.err = read_file(".sh-err");
  unlink(".sh-out");
  unlink(".sh-err");
  return run;
}

}  // namespace tolk_test

#endif  // TOLK_TESTS_TOOLS_RUN_CLI_H
