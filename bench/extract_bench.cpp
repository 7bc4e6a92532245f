// Extraction benchmark: a generated tree of C++ sources (about 200 MB in
// 2000 files by default: classes, loops, comments, logging strings, raw
// strings, character literals, numbers with separators, directives, and
// marked messages among them: three calls in 1.1 KB, one message of them
// new) through the real `tolk extract`.  Reports
// MB/s, the ratio to reading the same files with plain read() (goal: at
// most 4x, and at least 100 MB/s) and the peak memory against the input
// (goal: at most 4x), with what it is above the peak of an empty run (the
// program and its libraries, a fixed base that small trees feel).  Medians
// of five runs, the files in the page cache.
//   tolk_extract_bench [FILES [KB_PER_FILE [keep]]]
// TOLK_BENCH_PROGRAM names another tolk program to measure (an older
// build, to compare).
#include <dirent.h>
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

using tolk_bench::median;
using tolk_bench::now;


// One source file of about KB kilobytes; file N of the tree.
std::string make_file(size_t n, size_t kb) {
  std::string s =
      "// Generated for the extraction benchmark.\n#include <cstdio>\n#include <string>\n"
      "#include <vector>\n#include \"tolk.h\"\n\nnamespace app" + std::to_string(n) + " {\n\n";
  char block[2048];
  for (size_t i = 0; s.size() < kb * 1024; ++i) {
    std::snprintf(
        block, sizeof block,
        "/**\n * Keeps the state of widget %zu and draws it when asked.\n *\n"
        " * @param count how many items to lay out\n */\n"
        "class Widget%zu : public Base {\n public:\n"
        "  explicit Widget%zu(int count) : count_(count), limit_(1'000'000) {}\n"
        "  int layout(const std::vector<int> &items) const {\n"
        "    int total = 0;  // running width\n"
        "    for (size_t k = 0; k < items.size(); ++k) {\n"
        "      if (items[k] > limit_ || items[k] < 0x7F'FF) total += items[k] * 3 / 2;\n"
        "      else if (items[k] == '\\'') total -= 1;\n"
        "    }\n"
        "    log_debug(\"layout of %%zu items: %%d\", items.size(), total);\n"
        "    return total;\n  }\n"
        "  void report(FILE *out, unsigned long files) const {\n"
        "    /* TRANSLATORS: the window title of widget %zu */\n"
        "    std::fprintf(out, _(\"Widget %zu: %%d items\\n\"), count_);\n"
        "    std::fputs(tolk::ngettext(\"%%lu file\", \"%%lu files\", files), out);\n"
        "    std::puts(tolk::pgettext(\"menu\", \"Open the widget\"));\n"
        "    const char *pattern = R\"re((\\w+)=\"([^\"]*)\")re\";\n"
        "    (void)pattern;\n"
        "  }\n\n private:\n  int count_;\n  int limit_;\n};\n\n"
        "#if defined(APP_TRACE) && APP_TRACE > 2\n#define TRACE(x) std::fprintf(stderr, \"%%s\\n\", x)\n"
        "#else\n#define TRACE(x) ((void)0)\n#endif\n\n",
        i, i, i, i, n * 1000 + i);
    s += block;
  }
  s += "}  // namespace\n";
  return s;
}

struct Tree {
  std::vector<std::string> files;
  size_t bytes = 0;
  size_t largest = 0;  // the size of the largest file
};

Tree make_tree(const std::string &root, size_t files, size_t kb) {
  Tree t;
  for (size_t n = 0; n < files; ++n) {
    const std::string dir = root + "/m" + std::to_string(n % 40);
    mkdir(dir.c_str(), 0755);
    const std::string path = dir + "/f" + std::to_string(n) + ".cpp";
    const std::string text = make_file(n, kb);
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    t.files.push_back(path);
    t.bytes += text.size();
    t.largest = std::max(t.largest, text.size());
  }
  return t;
}

// Every file read whole with read() into one buffer: the floor.  The
// buffer is as large as the largest file and no larger: every run of the
// program starts as a copy of this process, and the peak it reports
// counts the pages it had before its exec.
double read_all(const Tree &t) {
  static std::vector<char> buffer(t.largest + 1);
  const double start = now();
  for (const std::string &path : t.files) {
    const int fd = open(path.c_str(), O_RDONLY);
    while (read(fd, buffer.data(), buffer.size()) > 0) {
    }
    close(fd);
  }
  return now() - start;
}

}  // namespace

int main(int argc, char **argv) {
  const size_t files = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 2000;
  const size_t kb = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 100;
  const bool keep = argc > 3;
  char dir[] = "/tmp/tolk-extract-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  const std::string base = dir, tree_dir = base + "/src", out = base + "/app.pot";
  mkdir(tree_dir.c_str(), 0755);
  const Tree tree = make_tree(tree_dir, files, kb);
  const double mb = static_cast<double>(tree.bytes) / 1e6;
  const char *other = std::getenv("TOLK_BENCH_PROGRAM");
  const std::string tolk = other != nullptr ? other : TOLK_BINARY_DIR "/tools/tolk";

  std::vector<double> extracts, reads;
  long peak_kb = 0;
  read_all(tree);  // into the page cache
  for (int round = 0; round < 5; ++round) {
    const tolk_bench::ToolRun r = tolk_bench::run_tool(
        {tolk, "extract", "--add-comments=TRANSLATORS", "-o", out, tree_dir});
    extracts.push_back(r.seconds);
    peak_kb = r.peak_kb;
    reads.push_back(read_all(tree));
  }
  // What a run takes before it reads anything: the program, its
  // libraries and the header of an empty template.
  const std::string empty = base + "/empty.cpp";
  std::fclose(std::fopen(empty.c_str(), "wb"));
  const long floor_kb =
      tolk_bench::run_tool({tolk, "extract", "-o", base + "/empty.pot", empty}).peak_kb;
  const double extract = median(extracts), plain = median(reads);
  struct stat st {};
  stat(out.c_str(), &st);
  std::printf("tree: %zu files, %.1f MB; template %.1f MB\n", files, mb,
              static_cast<double>(st.st_size) / 1e6);
  std::printf("extract: %.3f s, %.0f MB/s (goal >= 100)\n", extract, mb / extract);
  std::printf("read():  %.3f s, %.0f MB/s; extract / read = %.2fx (goal <= 4)\n", plain,
              mb / plain, extract / plain);
  std::printf("peak memory: %.1f MB = %.2fx the input (goal <= 4); %.1f MB above the %.1f MB "
              "of an empty run = %.2fx\n",
              static_cast<double>(peak_kb) / 1e3, static_cast<double>(peak_kb) / 1e3 / mb,
              static_cast<double>(peak_kb - floor_kb) / 1e3, static_cast<double>(floor_kb) / 1e3,
              static_cast<double>(peak_kb - floor_kb) / 1e3 / mb);
  if (!keep) {
    const std::string command = "rm -rf '" + base + "'";
    if (std::system(command.c_str()) != 0) return 1;
  } else {
    std::printf("kept in %s\n", base.c_str());
  }
  return 0;
}
