// Fixed work for instruction counts of the translation call: each run_*
// function makes the same 20000 calls on every build, so that callgrind
// counts (stable where timings are not) compare one tree with another:
//
//   valgrind --tool=callgrind --toggle-collect=run_hit build/release/bench/tolk_instruction_counts
//
// Scenarios: a miss without catalogs, hits in the default directory (plain,
// converted, plural, in a context joined at each call or by the compiler,
// and the plain hit of that literal), a binding query, and hits through a
// binding with a drive and one beginning with '/' (rewritten at every call).
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/catalog_file.h"
#include "tolk.h"

namespace {

constexpr int kCalls = 20000;
std::vector<std::string> g_ids;
volatile const char *g_sink;

}  // namespace

extern "C" {
__attribute__((noinline)) void run_miss() {
  for (int i = 0; i < kCalls; ++i) g_sink = gettext__("Hello, world");
}
__attribute__((noinline)) void run_hit() {
  for (int i = 0; i < kCalls; ++i) g_sink = dgettext__("app", g_ids[i % g_ids.size()].c_str());
}
__attribute__((noinline)) void run_convert() {
  for (int i = 0; i < kCalls; ++i) g_sink = dgettext__("conv", g_ids[i % g_ids.size()].c_str());
}
__attribute__((noinline)) void run_plural() {
  for (int i = 0; i < kCalls; ++i) g_sink = dngettext__("app", "%u file", "%u files", i & 7);
}
__attribute__((noinline)) void run_bind() {
  for (int i = 0; i < kCalls; ++i) g_sink = bindtextdomain__("other", nullptr);
}
__attribute__((noinline)) void run_bound() {
  for (int i = 0; i < kCalls; ++i) g_sink = dgettext__("app", g_ids[i % g_ids.size()].c_str());
}
// The same hits in context "menu": joined at every call, and joined by the
// compiler.
__attribute__((noinline)) void run_context() {
  for (int i = 0; i < kCalls; ++i) g_sink = tolk_dpgettext("ctx", "menu", g_ids[i % g_ids.size()].c_str());
}
__attribute__((noinline)) void run_context_literal() {
  for (int i = 0; i < kCalls; ++i) g_sink = TOLK_DPGETTEXT("ctx", "menu", "message number 7");
}
__attribute__((noinline)) void run_hit_literal() {
  for (int i = 0; i < kCalls; ++i) g_sink = dgettext__("ctx", "message number 7");
}
__attribute__((noinline)) void run_slash() {
  for (int i = 0; i < kCalls; ++i) g_sink = dgettext__("slash", g_ids[i % g_ids.size()].c_str());
}
}  // extern "C"

namespace {

bool is(const char *text, const char *expected) {
  return text != nullptr && std::string(text) == expected;
}

int run() {
  for (const char *v : {"LC_ALL", "LC_MESSAGES", "LANGUAGE", "OUTPUT_CHARSET", "HOME"}) unsetenv(v);
  setenv("UNIXROOT", "T:", 1);
  setenv("LANG", "de", 1);
  std::vector<tolk_test::CatalogEntry> plain, latin1, context;
  plain.push_back(tolk_test::header_entry("UTF-8", "nplurals=2; plural=n != 1;"));
  latin1.push_back(tolk_test::header_entry("ISO-8859-1", "nplurals=2; plural=n != 1;"));
  for (int i = 0; i < 100; ++i) {
    g_ids.push_back("message number " + std::to_string(i));
    plain.push_back({g_ids.back(), "Nachricht " + std::to_string(i)});
    context.push_back({g_ids.back(), "Nachricht " + std::to_string(i)});
    context.push_back({"menu\x04" + g_ids.back(), "Kontext " + std::to_string(i)});
    latin1.push_back({g_ids.back(), "Nachricht \xe4 " + std::to_string(i)});
  }
  plain.push_back(tolk_test::plural_entry("%u file", "%u files", {"%u Datei", "%u Dateien"}));
  const std::string dir = "T:/usr/share/locale/de/LC_MESSAGES/";
  if (!tolk_test::write_catalog(dir + "app.mo", plain) ||
      !tolk_test::write_catalog(dir + "conv.mo", latin1) ||
      !tolk_test::write_catalog(dir + "slash.mo", plain) ||
      !tolk_test::write_catalog(dir + "ctx.mo", context))
    return 2;
  setenv("OUTPUT_CHARSET", "UTF-8", 1);

  // Warm-up: whatever lasts for the process is made before the counts.
  g_sink = gettext__("Hello, world");
  if (!is(dgettext__("app", g_ids[0].c_str()), "Nachricht 0")) return 3;
  for (const std::string &id : g_ids) g_sink = dgettext__("conv", id.c_str());
  if (!is(dngettext__("app", "%u file", "%u files", 2), "%u Dateien")) return 4;
  run_miss();
  run_hit();
  run_convert();
  run_plural();
  run_bind();
  if (!is(tolk_dpgettext("ctx", "menu", g_ids[0].c_str()), "Kontext 0")) return 7;
  if (!is(TOLK_DPGETTEXT("ctx", "menu", "message number 7"), "Kontext 7")) return 8;
  run_context();
  run_context_literal();
  run_hit_literal();

  for (const char *d : {"a1", "b2", "c3", "d4", "e5", "f6"}) bindtextdomain__(d, "T:/elsewhere");
  bindtextdomain__("app", "T:/usr/share/locale");
  bindtextdomain__("slash", "/somewhere");
  if (!is(dgettext__("app", g_ids[0].c_str()), "Nachricht 0")) return 5;
  if (!is(dgettext__("slash", g_ids[0].c_str()), "Nachricht 0")) return 6;
  run_bound();
  run_slash();
  return 0;
}

}  // namespace

int main() {
  char dir[] = "/tmp/tolk-counts-XXXXXX";
  if (mkdtemp(dir) == nullptr || chdir(dir) != 0) return 1;
  const int status = run();
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  if (status != 0) std::fprintf(stderr, "setup failed (%d)\n", status);
  return status;
}
