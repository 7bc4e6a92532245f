// Catalog toolchain benchmark: compiles a source of 200 000 entries (about
// 20 MB; plain, plural and context entries) and decompiles the catalog,
// with the real `tolk` program.  Reports MB/s of each (source megabytes),
// the ratio to reading the input and writing an output of the same size
// with plain read/write (goal: at most 3x), and each run's peak memory
// against the source size (goal: at most 3x).  Medians of seven runs (the
// machine may be shared: a best run flatters, a mean follows the noise).
//
// Then the inputs whose cost once grew faster than their size (see
// costs()), each at two sizes four times apart: the time should grow
// about four times too (goal: linear), the peak memory stay within 3x the
// source.
//   tolk_compile_bench [ENTRIES [keep]]
//   tolk_compile_bench costs          (those inputs alone)
//   tolk_compile_bench main           (the 200 000 entries alone)
// TOLK_BENCH_PROGRAM names another tolk program to measure (an older
// build, to compare).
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

#include "tool_run.h"

namespace {

using tolk_bench::file_size;
using tolk_bench::now;

// Runs ARGS; the seconds taken, with the child's peak memory in *PEAK_KB.
double run(const std::vector<std::string> &args, long *peak_kb, bool may_fail = false) {
  const tolk_bench::ToolRun r = tolk_bench::run_tool(args, may_fail);
  *peak_kb = r.peak_kb;
  return r.seconds;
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

// Writes MAKE(COUNT) to PATH from a child process: the memory of making
// it never becomes this process's, which every run starts as a copy of
// (the peak a run reports counts the pages it had before its exec).
void write_made(const std::string &path, std::string (*make)(size_t), size_t count) {
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string text = make(count);
    FILE *f = std::fopen(path.c_str(), "wb");
    const bool ok = f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    _exit(f != nullptr && std::fclose(f) == 0 && ok ? 0 : 1);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

constexpr const char kHeader[] =
    "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";

// The inputs of COUNT units that once cost more than linear time or many
// times their size in memory.
struct CostCase {
  const char *name;
  std::string (*make)(size_t count);
  size_t count;   // the smaller size; the larger is four times it
  bool decompile;  // compile it, then time the decompile of the catalog
};

const CostCase kCostCases[] = {
    // A c-format argument number far above NL_ARGMAX: once a list of
    // that many arguments for each message.
    {"c-format %999999$d", [](size_t n) {
       std::string s = kHeader;
       for (size_t i = 0; i < n; ++i)
         s += "#, c-format\nmsgid \"%999999$d " + std::to_string(i) + "\"\nmsgstr \"%999999$d\"\n\n";
       return s;
     }, 2000, false},
    // Identifiers holding \000 (each an error): once every key compared
    // with every other that shares its head.
    {"keys holding \\000", [](size_t n) {
       std::string s = kHeader;
       for (size_t i = 0; i < n; ++i)
         s += "msgid \"a\\000b" + std::to_string(i) + "\"\nmsgstr \"x\"\n\n";
       return s;
     }, 30000, false},
    // A bad line after another: once one stored diagnostic each.
    {"lines of 'x'", [](size_t n) {
       std::string s;
       for (size_t i = 0; i < n; ++i) s += "x\n";
       return s;
     }, 1250000, false},
    {"blank lines", [](size_t n) { return std::string(kHeader) + std::string(n, '\n'); },
     2500000, false},
    // The smallest entries a real source has: the per-entry records
    // against the bytes of each entry.
    {"short entries", [](size_t n) {
       std::string s = kHeader;
       for (size_t i = 0; i < n; ++i)
         s += "msgid \"m" + std::to_string(i) + "\"\nmsgstr \"t" + std::to_string(i) + "\"\n\n";
       return s;
     }, 250000, false},
    {"shortest entries", [](size_t n) {
       std::string s = kHeader;
       for (size_t i = 0; i < n; ++i)
         s += "msgid\"" + std::to_string(i) + "\"\nmsgstr\"" + std::to_string(i) + "\"\n";
       return s;
     }, 250000, false},
    // One long translation: once decompiled with a rescan per line.
    {"one long string (decompile)", [](size_t n) {
       std::string s = std::string(kHeader) + "msgid \"long\"\nmsgstr \"";
       for (size_t i = 0; i < n; ++i) s += "word ";
       return s + "\"\n";
     }, 100000, true},
};

void costs(const std::string &base, const std::string &tolk) {
  const std::string source = base + "/cost.po", catalog = base + "/cost.mo",
                    back = base + "/cost-back.po";
  // What a run of the program takes before it reads anything.
  write_made(source, [](size_t) { return std::string(kHeader); }, 0);
  long floor_kb = 0;
  run({tolk, "compile", "--check", source}, &floor_kb);
  std::printf("inputs whose cost once grew faster than their size (two sizes, 4x apart; "
              "peak memory above the %.1f MB of an empty run, against the source):\n",
              floor_kb / 1e3);
  for (const CostCase &c : kCostCases) {
    double seconds[2];
    long peak_kb[2];
    double mb[2];
    for (int k = 0; k < 2; ++k) {
      write_made(source, c.make, k == 0 ? c.count : 4 * c.count);
      mb[k] = static_cast<double>(file_size(source)) / 1e6;
      std::vector<double> times;
      for (int round = 0; round < 3; ++round) {
        if (c.decompile) {
          long ignored = 0;
          run({tolk, "compile", "-o", catalog, source}, &ignored);
          times.push_back(run({tolk, "decompile", "-o", back, catalog}, &peak_kb[k]));
        } else {
          times.push_back(run({tolk, "compile", "--check", source}, &peak_kb[k], true));
        }
      }
      seconds[k] = median(times);
    }
    const auto above = [&](int k) { return (peak_kb[k] - floor_kb) / 1e3; };
    std::printf("  %-28s %6.2f MB: %.3f s, +%5.1f MB (%.2fx)   %6.2f MB: %.3f s (%.1fx the "
                "time), +%5.1f MB (%.2fx)\n",
                c.name, mb[0], seconds[0], above(0), above(0) / mb[0], mb[1], seconds[1],
                seconds[1] / std::max(seconds[0], 1e-3), above(1), above(1) / mb[1]);
  }
  for (const std::string &p : {source, catalog, back}) unlink(p.c_str());
}

}  // namespace

int main(int argc, char **argv) {
  const bool costs_only = argc > 1 && std::strcmp(argv[1], "costs") == 0;
  const bool main_only = argc > 1 && std::strcmp(argv[1], "main") == 0;
  const size_t entries =
      argc > 1 && !costs_only && !main_only ? std::strtoul(argv[1], nullptr, 10) : 200000;
  const bool keep = argc > 2;  // keep the files (for profiling)
  char dir[] = "/tmp/tolk-compile-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  const std::string base = dir;
  const std::string source = base + "/big.po", catalog = base + "/big.mo",
                    back = base + "/back.po", copy = base + "/copy";
  const char *other = std::getenv("TOLK_BENCH_PROGRAM");
  const std::string tolk = other != nullptr ? other : TOLK_BINARY_DIR "/tools/tolk";
  if (costs_only) {
    costs(base, tolk);
    rmdir(dir);
    return 0;
  }
  write_made(source, make_source, entries);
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
  if (!main_only) costs(base, tolk);
  if (keep) {
    std::printf("files kept in %s\n", dir);
  } else {
    for (const std::string &p : {source, catalog, back, copy}) unlink(p.c_str());
    rmdir(dir);
  }
  return same ? 0 : 1;
}
