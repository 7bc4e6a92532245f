// Catalog toolchain benchmark: compiles a source of 200 000 entries (about
// 20 MB; plain, plural and context entries) and decompiles the catalog,
// with the real `tolk` program.  Reports MB/s of each (source megabytes),
// the ratio to reading the input and writing an output of the same size
// with plain read/write (goal: at most 3x), and each run's peak memory
// against the source size (goal: at most 3x).  Medians of seven runs (the
// machine may be shared: a best run flatters, a mean follows the noise).
//   tolk_compile_bench [ENTRIES [keep]]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

size_t file_size(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
}

// Runs ARGS; returns seconds taken and sets *PEAK_KB to the child's peak
// resident memory.
double run(const std::vector<std::string> &args, long *peak_kb) {
  std::vector<char *> argv;
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  const double start = now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  const double took = now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", args[1].c_str());
    std::exit(1);
  }
  *peak_kb = usage.ru_maxrss;
  return took;
}

// Reads IN whole and writes OUT_SIZE bytes of it (repeated) to OUT with
// plain read/write: the floor for a tool that reads one file and writes
// another.
double plain_copy(const std::string &in, const std::string &out, size_t out_size) {
  const double start = now();
  const int fd = open(in.c_str(), O_RDONLY);
  std::vector<char> buffer(file_size(in));
  size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t n = read(fd, buffer.data() + done, buffer.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  for (size_t written = 0; written < out_size;) {
    const size_t chunk = std::min(out_size - written, buffer.size());
    const ssize_t n = write(o, buffer.data(), chunk);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  fsync(o);
  close(o);
  return now() - start;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string make_source(size_t entries) {
  std::string s =
      "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
      "\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n\n";
  char line[512];
  for (size_t i = 0; i < entries; ++i) {
    if (i % 10 == 0) {
      std::snprintf(line, sizeof line,
                    "#, c-format\nmsgid \"%%u file in folder %zu\"\nmsgid_plural \"%%u files "
                    "in folder %zu\"\nmsgstr[0] \"%%u Datei im Ordner %zu\"\nmsgstr[1] \"%%u "
                    "Dateien im Ordner %zu\"\n\n",
                    i, i, i, i);
    } else if (i % 10 == 1) {
      std::snprintf(line, sizeof line,
                    "msgctxt \"menu %zu\"\nmsgid \"Open the document\"\nmsgstr \"\\303\\226ffne "
                    "das Dokument\"\n\n",
                    i);
    } else {
      std::snprintf(line, sizeof line,
                    "#: src/m%zu.c:%zu\nmsgid \"Message %zu, \\\"quoted\\\"\"\n"
                    "msgstr \"Nachricht %zu, \\\"zitiert\\\"\\n\"\n\n",
                    i % 97, i, i, i);
    }
    s += line;
  }
  return s;
}

}  // namespace

int main(int argc, char **argv) {
  const size_t entries = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200000;
  const bool keep = argc > 2;  // keep the files (for profiling)
  char dir[] = "/tmp/tolk-compile-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  const std::string base = dir;
  const std::string source = base + "/big.po", catalog = base + "/big.mo",
                    back = base + "/back.po", copy = base + "/copy";
  {
    const std::string text = make_source(entries);
    FILE *f = std::fopen(source.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  const std::string tolk = TOLK_BINARY_DIR "/tools/tolk";
  const double mb = static_cast<double>(file_size(source)) / 1e6;

  std::vector<double> compiles, decompiles, copies_in, copies_out;
  long compile_kb = 0, decompile_kb = 0;
  for (int round = 0; round < 7; ++round) {
    compiles.push_back(run({tolk, "compile", "-o", catalog, source}, &compile_kb));
    decompiles.push_back(run({tolk, "decompile", "-o", back, catalog}, &decompile_kb));
    copies_in.push_back(plain_copy(source, copy, file_size(catalog)));
    copies_out.push_back(plain_copy(catalog, copy, file_size(back)));
  }
  const double compile = median(compiles), decompile = median(decompiles),
               copy_in = median(copies_in), copy_out = median(copies_out);
  std::printf("source: %zu entries, %.1f MB; catalog %.1f MB\n", entries, mb,
              static_cast<double>(file_size(catalog)) / 1e6);
  std::printf("compile:   %7.1f MB/s  %.3f s  plain read+write %.3f s  ratio %.2fx  peak "
              "memory %.1f MB (%.2fx source)\n",
              mb / compile, compile, copy_in, compile / copy_in, compile_kb / 1e3,
              compile_kb / 1e3 / mb);
  std::printf("decompile: %7.1f MB/s  %.3f s  plain read+write %.3f s  ratio %.2fx  peak "
              "memory %.1f MB (%.2fx source)\n",
              mb / decompile, decompile, copy_out, decompile / copy_out,
              decompile_kb / 1e3, decompile_kb / 1e3 / mb);
  const bool same = file_size(back) > 0;
  if (keep) {
    std::printf("files kept in %s\n", dir);
  } else {
    for (const std::string &p : {source, catalog, back, copy}) unlink(p.c_str());
    rmdir(dir);
  }
  return same ? 0 : 1;
}
