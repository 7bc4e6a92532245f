// Runs the built tolk command-line tool in a child process, in the current
// working directory and environment, and captures what it prints.
#ifndef TOLK_TESTS_TOOLS_RUN_CLI_H
#define TOLK_TESTS_TOOLS_RUN_CLI_H

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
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

// The names in the working directory, hidden ones too, sorted (the
// fixture's own and the captured output of run_tolk aside): to see that a
// command left nothing behind.
inline std::vector<std::string> files_here() {
  std::vector<std::string> names;
  DIR *d = opendir(".");
  while (dirent *e = d ? readdir(d) : nullptr) {
    const std::string name = e->d_name;
    if (name != "." && name != ".." && name != "T:" && name.rfind(".cli-", 0) != 0)
      names.push_back(name);
  }
  if (d) closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// Whether a temporary file of a command that writes is in the working
// directory.
inline bool temporary_here() {
  for (const std::string &name : files_here())
    if (name.rfind(".tolk-", 0) == 0) return true;
  return false;
}

// Runs the tolk program with ARGS, its output thrown away and no core
// dump, and returns its wait status.  With SIGNAL_NUMBER SIGTERM, sends it
// as soon as the command's temporary file appears; with SIGXFSZ, limits
// the size of files it writes to FILE_LIMIT bytes, so that the signal
// comes at the first write past it.  A command still running after a
// minute is killed.
inline int run_tolk_signalled(const std::vector<std::string> &args, int signal_number,
                              rlim_t file_limit = 64 * 1024) {
  const std::string binary = TOLK_BINARY_DIR "/tools/tolk";
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(binary.c_str()));
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (signal_number == SIGXFSZ) {
      const rlimit small{file_limit, file_limit};
      setrlimit(RLIMIT_FSIZE, &small);
    }
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  bool reaped = false;
  if (signal_number == SIGTERM) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(reaped = waitpid(pid, &status, WNOHANG) == pid)) {
      if (temporary_here()) {
        kill(pid, SIGTERM);
        break;
      }
      if (std::chrono::steady_clock::now() > give_up) kill(pid, SIGKILL);
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }
  if (!reaped && waitpid(pid, &status, 0) != pid) return -1;
  return status;
}

}  // namespace tolk_test

#endif  // TOLK_TESTS_TOOLS_RUN_CLI_H
