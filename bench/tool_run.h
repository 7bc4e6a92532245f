// What the benchmarks of the tolk commands share: the clock, whole-file
// reads and writes, and a run of the program in a child process with its
// time and peak memory.
#ifndef TOLK_BENCH_TOOL_RUN_H
#define TOLK_BENCH_TOOL_RUN_H

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace tolk_bench {

inline double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

inline size_t file_size(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
}

// The bytes of PATH (as many as could be read).
inline std::string slurp(const std::string &path) {
  std::string data(file_size(path), '\0');
  const int fd = open(path.c_str(), O_RDONLY);
  size_t done = 0;
  while (fd >= 0 && done < data.size()) {
    const ssize_t n = read(fd, data.data() + done, data.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (fd >= 0) close(fd);
  data.resize(done);
  return data;
}

// Writes SIZE bytes at DATA to PATH and flushes them to the disk, as a
// command's rename of a finished file does.
inline void spill(const std::string &path, const char *data, size_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  for (size_t done = 0; done < size;) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  fsync(fd);
  close(fd);
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct ToolRun {
  double seconds = 0;
  long peak_kb = 0;  // the child's peak resident memory
  std::string err;   // what it printed on standard error (when captured)
};

// Runs ARGS (ARGS[0] the program) with standard output thrown away.
// CAPTURE_ERR keeps standard error in the result, else it goes where ours
// does (to /dev/null with MAY_FAIL).  A failed run ends the benchmark
// unless MAY_FAIL.
inline ToolRun run_tool(const std::vector<std::string> &args, bool may_fail = false,
                        bool capture_err = false) {
  std::vector<char *> argv;
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  char err_path[] = "/tmp/tolk-bench-err-XXXXXX";
  const int err_fd = capture_err ? mkstemp(err_path) : -1;
  ToolRun result;
  const double start = now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    if (err_fd >= 0) dup2(err_fd, 2);
    else if (may_fail) dup2(null, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  result.seconds = now() - start;
  result.peak_kb = usage.ru_maxrss;
  if (err_fd >= 0) {
    close(err_fd);
    result.err = slurp(err_path);
    unlink(err_path);
  }
  if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && !may_fail)) {
    std::fprintf(stderr, "%s %s failed%s%s\n", args[0].c_str(),
                 args.size() > 1 ? args[1].c_str() : "", result.err.empty() ? "" : ": ",
                 result.err.c_str());
    std::exit(1);
  }
  return result;
}

}  // namespace tolk_bench

#endif  // TOLK_BENCH_TOOL_RUN_H
