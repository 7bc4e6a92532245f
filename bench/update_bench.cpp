// Update benchmark: a translated source of N entries against a template in
// which 10 % of the ids changed by a word, 5 % vanished and 5 % are new,
// run with the real `tolk update -o`.  Reported for 10 000, 100 000 and
// 400 000 entries (or the counts given):
//   - the time of the update against the time of reading the same two
//     files and writing the source back unchanged, through the same reader
//     and writer, in a process of its own (this program run as
//     "roundtrip"): goal at most 3x;
//   - the time per entry at each size: it must stay flat (never quadratic);
//   - the update's peak memory against the size of its two inputs: goal
//     at most 4x;
//   - for scale, the time of plain read() and write() of the same bytes;
//   - "found": the share of the messages changed by a word whose entry took
//     the translation of the message it was.
// Medians of five runs (the machine may be shared).
//   tolk_update_bench [once] [ENTRIES...]   (once: one run, not the median of five)
//   tolk_update_bench files ENTRIES SOURCE TEMPLATE   (only make the files, to profile)
//   tolk_update_bench roundtrip SOURCE TEMPLATE OUT
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "authoring/document.h"
#include "authoring/source.h"
#include "authoring/source_writer.h"

#include "tool_run.h"

namespace {

using tolk_bench::file_size;
using tolk_bench::median;
using tolk_bench::now;
using tolk_bench::slurp;
using tolk_bench::spill;


// The baseline: both files read as documents, the source written back
// unchanged (and flushed, as the update's rename is).
int roundtrip(const char *source_path, const char *template_path, const char *out_path) {
  const std::string source = slurp(source_path), templ = slurp(template_path);
  tolk::authoring::Document source_doc, template_doc;
  std::vector<tolk::authoring::Diagnostic> diagnostics;
  if (!tolk::authoring::read_document(source.data(), source.size(), &source_doc, &diagnostics) ||
      !tolk::authoring::read_document(templ.data(), templ.size(), &template_doc, &diagnostics))
    return 1;
  tolk::authoring::Text out;
  tolk::authoring::write_document(&out, source_doc);
  spill(out_path, out.data(), out.size());
  return 0;
}

double plain_copy(const std::string &source, const std::string &templ, const std::string &out) {
  const double start = now();
  const std::string a = slurp(source), b = slurp(templ);
  spill(out, a.data(), a.size());
  const double took = now() - start;
  return b.size() + a.size() > 0 ? took : 0;
}

// Deterministic numbers.
struct Random {
  uint64_t state;
  uint32_t next() {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<uint32_t>(state >> 33);
  }
};

// A vocabulary of made-up words of 2 to 11 letters.
std::vector<std::string> vocabulary(Random &r, size_t n) {
  std::vector<std::string> words;
  for (size_t i = 0; i < n; ++i) {
    std::string w;
    const size_t length = 2 + r.next() % 10;
    for (size_t k = 0; k < length; ++k) w.push_back(static_cast<char>('a' + r.next() % 26));
    words.push_back(w);
  }
  return words;
}

struct Message {
  std::vector<uint32_t> words;
  int kind;  // 0 plain, 1 plural, 2 with a context
  uint32_t context;
};

std::string text_of(const std::vector<std::string> &vocab, const std::vector<uint32_t> &words,
                    const char *tail = "") {
  std::string s;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) s.push_back(' ');
    s += vocab[words[i]];
  }
  if (!s.empty()) s[0] = static_cast<char>(s[0] - 0x20);
  return s + tail;
}

void put_entry(std::string *out, const std::vector<std::string> &vocab, const Message &m,
               size_t line, bool translated) {
  const std::string id = text_of(vocab, m.words);
  *out += "#: src/module" + std::to_string(line % 97) + ".c:" + std::to_string(line) + "\n";
  if (m.kind == 2) *out += "msgctxt \"context " + std::to_string(m.context) + "\"\n";
  *out += "msgid \"" + id + "\"\n";
  const std::string de = translated ? "De: " + id : "";
  if (m.kind == 1) {
    *out += "msgid_plural \"" + text_of(vocab, m.words, "s") + "\"\n";
    *out += "msgstr[0] \"" + de + "\"\nmsgstr[1] \"" + (translated ? de + "en" : "") + "\"\n\n";
  } else {
    *out += "msgstr \"" + de + "\"\n\n";
  }
}

// A message of the template changed by a word, and the translation its
// entry should take: that of the message it was.
struct Changed {
  std::string key;  // context, 0x04 and id; or the id alone
  std::string translation;
};

// Writes the source and the template of ENTRIES messages; *CHANGED, when
// not NULL, receives the messages changed by a word.
void make_files(size_t entries, const std::string &source_path, const std::string &template_path,
                std::vector<Changed> *changed) {
  Random r{entries};
  // The vocabulary grows with the text, as a language's does: about 40
  // times the square root of the number of words.
  const std::vector<std::string> vocab =
      vocabulary(r, std::max<size_t>(1000, static_cast<size_t>(40 * std::sqrt(7.0 * entries))));
  std::unordered_set<std::string> seen;
  // Words drawn as in the messages of a program: about four in ten from a
  // few dozen common ones (the first twice as often as the second, ...),
  // the rest from the whole vocabulary alike.
  constexpr size_t kCommon = 40;
  std::vector<double> cumulative;
  double total = 0;
  for (size_t k = 1; k <= kCommon; ++k) cumulative.push_back(total += 1.0 / static_cast<double>(k));
  const auto word = [&]() {
    if (r.next() % 10 >= 4)
      return static_cast<uint32_t>(kCommon + r.next() % (vocab.size() - kCommon));
    const double x = total * (r.next() / 4294967296.0);
    return static_cast<uint32_t>(std::lower_bound(cumulative.begin(), cumulative.end(), x) -
                                 cumulative.begin());
  };
  // The key of a message: its context (when it has one) and its id.
  const auto key_of = [&](const Message &m) {
    return (m.kind == 2 ? "context " + std::to_string(m.context) + "\x04" : std::string()) +
           text_of(vocab, m.words);
  };
  const auto make = [&]() {
    for (;;) {
      Message m;
      const size_t n = 4 + r.next() % 7;
      for (size_t k = 0; k < n; ++k) m.words.push_back(word());
      const uint32_t kind = r.next() % 20;
      m.kind = kind == 0 ? 1 : kind == 1 ? 2 : 0;
      m.context = r.next() % 50;
      if (seen.insert(key_of(m)).second) return m;
    }
  };
  std::string source =
      "# Benchmark translation.\nmsgid \"\"\nmsgstr \"\"\n\"Project-Id-Version: bench 1\\n\"\n"
      "\"POT-Creation-Date: 2024-01-01 10:00+0000\\n\"\n\"PO-Revision-Date: 2024-02-01 "
      "10:00+0000\\n\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\"Plural-Forms: "
      "nplurals=2; plural=(n != 1);\\n\"\n\n";
  std::string templ =
      "msgid \"\"\nmsgstr \"\"\n\"Project-Id-Version: bench 2\\n\"\n\"POT-Creation-Date: "
      "2024-06-01 12:00+0000\\n\"\n\"Content-Type: text/plain; charset=CHARSET\\n\"\n\n";
  for (size_t i = 0; i < entries; ++i) {
    Message m = make();
    put_entry(&source, vocab, m, i, true);
    const uint32_t fate = r.next() % 100;
    if (fate < 5) continue;  // vanished
    if (fate < 15) {         // one word changed
      const std::string was = "De: " + text_of(vocab, m.words);
      m.words[r.next() % m.words.size()] = word();
      if (!seen.insert(key_of(m)).second) continue;  // now the same as another: left out
      if (changed != nullptr) changed->push_back({key_of(m), was});
    }
    put_entry(&templ, vocab, m, i + 1, false);
    if (r.next() % 100 < 5) put_entry(&templ, vocab, make(), i + 2, false);  // new
  }
  spill(source_path, source.data(), source.size());
  spill(template_path, templ.data(), templ.size());
}

// The share of CHANGED whose entry in the update's result OUT holds the
// translation of the message it was.
double found_share(const std::string &out, const std::vector<Changed> &changed) {
  const std::string text = slurp(out);
  tolk::authoring::Document doc;
  std::vector<tolk::authoring::Diagnostic> diagnostics;
  tolk::authoring::read_document(text.data(), text.size(), &doc, &diagnostics);
  std::unordered_map<std::string, std::string> translations;
  for (const tolk::authoring::Entry &e : doc.entries) {
    if (!e.has_id || e.obsolete || e.form_count == 0) continue;
    const std::string key =
        (e.has_context ? std::string(e.context) + "\x04" : std::string()) + std::string(e.id);
    translations[key] = std::string(doc.forms_of(e)[0]);
  }
  size_t found = 0;
  for (const Changed &c : changed) found += translations[c.key] == c.translation;
  return changed.empty() ? 1.0 : static_cast<double>(found) / static_cast<double>(changed.size());
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 5 && std::strcmp(argv[1], "roundtrip") == 0)
    return roundtrip(argv[2], argv[3], argv[4]);
  if (argc == 5 && std::strcmp(argv[1], "files") == 0) {
    make_files(std::strtoul(argv[2], nullptr, 10), argv[3], argv[4], nullptr);
    return 0;
  }
  std::vector<size_t> sizes;
  int rounds = 5;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "once") == 0) rounds = 1;
    else sizes.push_back(std::strtoul(argv[i], nullptr, 10));
  }
  if (sizes.empty()) sizes = {10000, 100000, 400000};

  char dir[] = "/tmp/tolk-update-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  const std::string base = dir;
  const std::string source = base + "/de.po", templ = base + "/app.pot", out = base + "/out.po",
                    back = base + "/back.po", copy = base + "/copy";
  const std::string tolk = TOLK_BINARY_DIR "/tools/tolk";
  const std::string self = argv[0];

  std::printf("%9s %8s %8s %9s %9s %7s %9s %9s %8s %7s  %s\n", "entries", "in MB", "update",
              "roundtrip", "ratio", "us/entry", "plain io", "peak MB", "x input", "found",
              "result");
  bool ok = true;
  for (const size_t entries : sizes) {
    std::vector<Changed> changed;
    make_files(entries, source, templ, &changed);
    const double in_mb = static_cast<double>(file_size(source) + file_size(templ)) / 1e6;
    std::vector<double> updates, roundtrips, plains;
    long update_kb = 0;
    std::string summary;
    for (int round = 0; round < rounds; ++round) {
      const tolk_bench::ToolRun update_run =
          tolk_bench::run_tool({tolk, "update", "-o", out, source, templ}, false, true);
      const tolk_bench::ToolRun trip_run =
          tolk_bench::run_tool({self, "roundtrip", source, templ, back}, false, true);
      updates.push_back(update_run.seconds);
      update_kb = update_run.peak_kb;
      summary = update_run.err;
      roundtrips.push_back(trip_run.seconds);
      plains.push_back(plain_copy(source, templ, copy));
    }
    const double update = median(updates), trip = median(roundtrips), plain = median(plains);
    const double peak_mb = update_kb / 1e3;
    summary.erase(0, summary.rfind(": ", summary.size() - 2) + 2);
    if (!summary.empty() && summary.back() == '\n') summary.pop_back();
    std::printf("%9zu %8.1f %7.3fs %8.3fs %8.2fx %8.2f %8.3fs %9.1f %8.2fx %6.1f%%  %s\n",
                entries, in_mb, update, trip, update / trip,
                update * 1e6 / static_cast<double>(entries), plain, peak_mb, peak_mb / in_mb,
                100 * found_share(out, changed), summary.c_str());
    ok = ok && file_size(out) > 0;
  }
  for (const std::string &p : {source, templ, out, back, copy}) unlink(p.c_str());
  rmdir(dir);
  return ok ? 0 : 1;
}
