// The steady-state translation call against what it cannot beat, side by
// side in one run, printed as ratios:
//
//   hit                 dgettext finding a message in a catalog of 10 000
//                       (LANG=de_DE.UTF-8, the catalog under "de"), against
//                       the ideal probe: one hash probe and strcmp over the
//                       same image (ideal_probe.h);
//   untranslated        five locale names in LANGUAGE, none with a catalog,
//                       against one pass over the environment reading the
//                       variables such a call reads (and the five getenv
//                       calls, for reference);
//   1 000 domains       the hit in the last (and the first) of 1 000 bound
//                       domains against the same hit with one bound domain;
//   1 000 locales       the hit after catalogs of 1 000 other locales of the
//                       domain were loaded, against the plain hit;
//   asked later, 1 / 1 000 domains: the hit on messages first asked after
//                       their catalog loaded (a call that loads is alone;
//                       later ones share the thread-safe build's lock, as
//                       nearly every call of a threaded program does), in
//                       the one domain and in the last of 1 000, against
//                       the plain hit;
//   rewritten           the hit with each message copied into one buffer
//                       first, so that no call finds its message at the
//                       address of the call before (literals are asked for
//                       at the same address), against the ideal probe;
//   relative, plural, converted: the hit through a relative binding, a
//                       plural call, a converted translation, each against
//                       the plain hit;
//   context             tolk_dpgettext (context "menu", the key joined on
//                       the stack at every call) against the plain hit of
//                       the same messages in the same catalog, and against
//                       that plain hit with each message copied into one
//                       buffer first (the joined key, too, lies at one
//                       address);
//   context, repeated   tolk_dpgettext asked for one message again and
//                       again (as a call site in a loop), against the plain
//                       hit of that message repeated;
//   literal context     the same with string literals: TOLK_DPGETTEXT
//                       (joined by the compiler) and tolk_dpgettext of the
//                       literals, against the plain hit of those literals;
//   first lookup        loading a 10 MB catalog and finding one message,
//                       against a plain read() of the file.
//
// Every case runs with an environment of 30 and of 48 variables, LANG the
// 14th.  What a process binds and loads lasts for its life, so each state
// (one domain bound, 1 000 domains bound, 1 000 locales loaded) lives in a
// worker process of its own, all on one core; the parent interleaves the
// cases round by round, takes the median of each round's samples and reports the minimum
// of the medians.  Each tolk case also reports its heap allocations per call
// after warm-up, which must be 0.
//
//   tolk_steady_state [--rounds N]      the ratios (default 21 rounds)
//   tolk_steady_state --prepare DIR     writes the catalogs into DIR
//   tolk_steady_state --count CASE VARS CALLS [DIR]
//        runs CASE CALLS times inside measured_calls() after warm-up, for
//        an instruction count (scripts/steady-state-instructions.sh); DIR
//        is a tree made with --prepare (else one is made and removed).
//   tolk_steady_state --list            the case names
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "common/alloc.h"
#include "ideal_probe.h"
#include "support/catalog_node.h"
#include "support/catalog_file.h"
#include "tolk.h"

extern char **environ;

namespace {

constexpr int kMessages = 10000;
constexpr size_t kIds = 1024;  // ids spread over the catalog, cycled through
constexpr int kDomains = 1000;
constexpr int kLocales = 1000;
constexpr const char kLocaleDir[] = "T:/usr/share/locale";
constexpr const char kLanguageList[] = "xx_YY.UTF-8:yy:zz_ZZ@euro:ww_WW:vv";
constexpr const char kMissMessage[] = "Hello, world";

// ---------------------------------------------------------------------------
// The catalogs.

std::string message_id(int i) {
  char text[64];
  std::snprintf(text, sizeof text, "Message number %d of the catalog", i);
  return text;
}

// The ids of the cases, and (SHIFTED) those of the cases asked later:
// others of the same catalog, which no other case and no set-up asks for
// (ids lie at least 9 apart, the set-up asks for message 1).
std::vector<std::string> make_ids(int shift) {
  std::vector<std::string> out;
  for (size_t k = 0; k < kIds; ++k)
    out.push_back(message_id(static_cast<int>(k * kMessages / kIds) + shift));
  return out;
}
const std::vector<std::string> &ids() {
  static const std::vector<std::string> v = make_ids(0);
  return v;
}
const std::vector<std::string> &later_ids() {
  static const std::vector<std::string> v = make_ids(5);
  return v;
}

std::string domain_name(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "d%04d", i);
  return text;
}

// Four-letter language names, one per locale: "laaa", "laab", ...
std::string locale_name(int i) {
  return std::string("l") + static_cast<char>('a' + i / 676 % 26) +
         static_cast<char>('a' + i / 26 % 26) + static_cast<char>('a' + i % 26);
}

std::string big_catalog(const char *charset, const char *tail) {
  std::vector<tolk_test::CatalogEntry> entries;
  entries.push_back(tolk_test::header_entry(charset, "nplurals=2; plural=n != 1;"));
  for (int i = 0; i < kMessages; ++i)
    entries.push_back({message_id(i), "Nachricht Nummer " + std::to_string(i) + tail});
  return tolk_test::build_catalog(entries);
}

std::string small_catalog(const std::string &owner) {
  std::vector<tolk_test::CatalogEntry> entries{tolk_test::header_entry("")};
  for (int i = 0; i < 8; ++i) entries.push_back({message_id(i), owner + " " + std::to_string(i)});
  return tolk_test::build_catalog(entries);
}

std::string read_whole_file(const std::string &path) {
  std::string out;
  if (FILE *f = std::fopen(path.c_str(), "rb")) {
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    std::fclose(f);
  }
  return out;
}

// The context of the context cases.
constexpr const char kContext[] = "menu";

// Every message plain and in context "menu", with different translations.
std::string context_catalog() {
  std::vector<tolk_test::CatalogEntry> entries;
  entries.push_back(tolk_test::header_entry("", "nplurals=2; plural=n != 1;"));
  for (int i = 0; i < kMessages; ++i) {
    entries.push_back({message_id(i), "Nachricht Nummer " + std::to_string(i)});
    entries.push_back({std::string(kContext) + '\x04' + message_id(i),
                       "Kontextnachricht Nummer " + std::to_string(i)});
  }
  return tolk_test::build_catalog(entries);
}

std::string de_path(const std::string &root, const std::string &domain) {
  return root + "/" + kLocaleDir + "/de/LC_MESSAGES/" + domain + ".mo";
}

// Writes every catalog the states below use under ROOT.
bool prepare(const std::string &root) {
  const std::string plain = big_catalog("", "");
  bool ok = true;
  for (const char *domain : {"app", "bound"}) ok &= tolk_test::write_catalog_bytes(de_path(root, domain), plain);
  ok &= tolk_test::write_catalog_bytes(de_path(root, "conv"), big_catalog("UTF-8", " \xc3\xbc"));
  ok &= tolk_test::write_catalog_bytes(de_path(root, "ctx"), context_catalog());
  ok &= tolk_test::write_catalog_bytes(
      root + "/rel/XFree86/lib/X11/locale/de/LC_MESSAGES/relative.mo", plain);
  for (int d = 0; d < kDomains; ++d) {
    const std::string name = domain_name(d);
    ok &= tolk_test::write_catalog_bytes(de_path(root, name),
                                         d == 0 || d == kDomains - 1 ? plain : small_catalog(name));
  }
  for (int l = 0; l < kLocales; ++l)
    ok &= tolk_test::write_catalog_bytes(
        root + "/" + kLocaleDir + "/" + locale_name(l) + "/LC_MESSAGES/app.mo",
        small_catalog(locale_name(l)));
  return ok;
}

// ---------------------------------------------------------------------------
// The environments: 30 or 48 variables, LANG the 14th; with LANGUAGE (the
// untranslated case) or without.

constexpr const char *kFiller[] = {
    "SHELL=/bin/bash", "USER=bench", "LOGNAME=bench", "HOME=/home/bench",
    "UNIXROOT=T:", "TERM=xterm-256color", "PATH=/usr/local/bin:/usr/bin:/bin",
    "PWD=/home/bench/src", "EDITOR=vi", "PAGER=less", "HOSTNAME=build-7",
    "MAIL=/var/mail/bench", "SHLVL=2", "LANG=de_DE.UTF-8", "OLDPWD=/home/bench",
    "XDG_RUNTIME_DIR=/run/user/1000", "XDG_SESSION_TYPE=tty", "HISTSIZE=10000",
    "LESS=-R", "SSH_TTY=/dev/pts/3", "COLORTERM=truecolor", "TZ=Europe/Berlin",
    "MANPATH=/usr/share/man", "INFOPATH=/usr/share/info", "CC=cc", "CXX=c++",
    "MAKEFLAGS=-j4", "GPG_TTY=/dev/pts/3", "DISPLAY=:0", "VISUAL=vi",
    "XDG_CONFIG_HOME=/home/bench/.config", "XDG_CACHE_HOME=/home/bench/.cache",
    "XDG_DATA_HOME=/home/bench/.local/share", "PYTHONDONTWRITEBYTECODE=1",
    "GOPATH=/home/bench/go", "CARGO_HOME=/home/bench/.cargo", "NODE_ENV=production",
    "JAVA_HOME=/usr/lib/jvm/default", "PKG_CONFIG_PATH=/usr/local/lib/pkgconfig",
    "LD_LIBRARY_PATH=/usr/local/lib", "SSH_AUTH_SOCK=/tmp/ssh-agent.sock",
    "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus", "CFLAGS=-O2",
    "CXXFLAGS=-O2", "LDFLAGS=-Wl,-O1", "TMPDIR=/tmp", "BROWSER=none", "WINDOWID=1",
};
static_assert(sizeof kFiller / sizeof kFiller[0] >= 48);
constexpr size_t kLanguagePosition = 20;  // where LANGUAGE replaces a filler

struct Environment {
  std::vector<std::string> text;
  std::vector<char *> pointers;
};

Environment make_environment(size_t size, bool with_language) {
  Environment e;
  for (size_t i = 0; i < size; ++i) e.text.emplace_back(kFiller[i]);
  if (with_language) e.text[kLanguagePosition] = std::string("LANGUAGE=") + kLanguageList;
  for (std::string &s : e.text) e.pointers.push_back(s.data());
  e.pointers.push_back(nullptr);
  return e;
}

// The two sizes, each with and without LANGUAGE; made once, before the
// measurements, and never changed.
Environment &environment(size_t size, bool with_language) {
  static Environment made[2][2] = {{make_environment(30, false), make_environment(30, true)},
                                   {make_environment(48, false), make_environment(48, true)}};
  return made[size == 48 ? 1 : 0][with_language ? 1 : 0];
}

// ---------------------------------------------------------------------------
// The floors.

// The variables an untranslated call reads, in one pass, the first entry of
// each name winning as with getenv.
struct LocaleVariables {
  const char *unixroot, *language, *lc_all, *lc_messages, *lang;
};

bool take(const char *entry, const char *name, size_t length, const char **slot) {
  if (*slot != nullptr || std::memcmp(entry, name, length) != 0 || entry[length] != '=') return false;
  *slot = entry + length + 1;
  return true;
}

__attribute__((noinline)) LocaleVariables one_environment_pass() {
  LocaleVariables v{};
  for (char **e = environ; *e != nullptr; ++e) {
    const char *s = *e;
    if (s[0] == 'L') {
      take(s, "LANG", 4, &v.lang) || take(s, "LANGUAGE", 8, &v.language) ||
          take(s, "LC_ALL", 6, &v.lc_all) || take(s, "LC_MESSAGES", 11, &v.lc_messages);
    } else if (s[0] == 'U') {
      take(s, "UNIXROOT", 8, &v.unixroot);
    }
  }
  return v;
}

__attribute__((noinline)) LocaleVariables five_getenv() {
  return {std::getenv("UNIXROOT"), std::getenv("LANGUAGE"), std::getenv("LC_ALL"),
          std::getenv("LC_MESSAGES"), std::getenv("LANG")};
}

// ---------------------------------------------------------------------------
// The cases.

enum class State { kOneDomain, kThousandDomains, kThousandLocales };

struct Case {
  const char *name;
  State state;
  bool with_language;
  bool is_tolk;  // counts allocations
};

const Case kCases[] = {
    {"ideal", State::kOneDomain, false, false},
    {"env-pass", State::kOneDomain, true, false},
    {"getenv5", State::kOneDomain, true, false},
    {"hit", State::kOneDomain, false, true},
    {"untranslated5", State::kOneDomain, true, true},
    {"bound1", State::kOneDomain, false, true},
    {"relative", State::kOneDomain, false, true},
    {"plural", State::kOneDomain, false, true},
    {"converted", State::kOneDomain, false, true},
    {"domains-last", State::kThousandDomains, false, true},
    {"domains-first", State::kThousandDomains, false, true},
    {"locales", State::kThousandLocales, false, true},
    {"rewritten", State::kOneDomain, false, true},
    {"later1", State::kOneDomain, false, true},
    {"later-domains", State::kThousandDomains, false, true},
    {"ctx-plain", State::kOneDomain, false, true},
    {"ctx-rewritten", State::kOneDomain, false, true},
    {"context", State::kOneDomain, false, true},
    {"literal-plain", State::kOneDomain, false, true},
    {"literal-macro", State::kOneDomain, false, true},
    {"literal-call", State::kOneDomain, false, true},
    {"plain-repeat", State::kOneDomain, false, true},
    {"context-repeat", State::kOneDomain, false, true},
};
constexpr int kCaseCount = sizeof kCases / sizeof kCases[0];

int case_index(const char *name) {
  for (int i = 0; i < kCaseCount; ++i)
    if (std::strcmp(kCases[i].name, name) == 0) return i;
  return -1;
}

// Eight messages of the context catalog as literals, called in turn: the
// plain call (FORM 0), TOLK_DPGETTEXT (1) and tolk_dpgettext (2).
#define TOLK_BENCH_MESSAGE(n) "Message number " #n " of the catalog"
#define TOLK_BENCH_LITERAL_CASE(n)                                             \
  case n:                                                                      \
    return form == 0   ? dgettext__("ctx", TOLK_BENCH_MESSAGE(n))              \
           : form == 1 ? TOLK_DPGETTEXT("ctx", "menu", TOLK_BENCH_MESSAGE(n))  \
                       : tolk_dpgettext("ctx", "menu", TOLK_BENCH_MESSAGE(n));
inline const char *literal_call(int form, size_t i) {
  switch (i & 7) {
    TOLK_BENCH_LITERAL_CASE(0)
    TOLK_BENCH_LITERAL_CASE(1)
    TOLK_BENCH_LITERAL_CASE(2)
    TOLK_BENCH_LITERAL_CASE(3)
    TOLK_BENCH_LITERAL_CASE(4)
    TOLK_BENCH_LITERAL_CASE(5)
    TOLK_BENCH_LITERAL_CASE(6)
    TOLK_BENCH_LITERAL_CASE(7)
  }
  return nullptr;
}

const tolk_bench::IdealProbe *g_ideal = nullptr;
volatile uintptr_t g_sink;

// The context cases and the plain calls they are compared with, in a frame
// of their own: a context call inlined here takes a larger stack frame and
// more registers, which the other cases should not pay.
__attribute__((noinline)) const void *context_case(int c, const char *id, size_t i) {
  const void *r = nullptr;
  switch (c) {
    case 15: r = dgettext__("ctx", id); break;
    case 16: {
      static char buffer[64];
      std::strcpy(buffer, id);
      r = dgettext__("ctx", buffer);
      if (r == buffer) r = id;
      break;
    }
    case 17: r = tolk_dpgettext("ctx", kContext, id); break;
    case 18: case 19: case 20: r = literal_call(c - 18, i); break;
    case 21: r = dgettext__("ctx", ids()[1].c_str()); break;
    case 22: r = tolk_dpgettext("ctx", kContext, ids()[1].c_str()); break;
  }
  return r;
}

// One call of case C with the I-th id.
inline void run_one(int c, size_t i) {
  const char *id = ids()[i & (kIds - 1)].c_str();
  const void *r = nullptr;
  switch (c) {
    case 0: r = g_ideal->find(id); break;
    case 1: r = one_environment_pass().lang; break;
    case 2: r = five_getenv().lang; break;
    case 3: r = dgettext__("app", id); break;
    case 4: r = dgettext__("none", kMissMessage); break;
    case 5: r = dgettext__("bound", id); break;
    case 6: r = dgettext__("relative", id); break;
    case 7: r = dngettext__("app", id, "plural", static_cast<uint32_t>(i & 7)); break;
    case 8: r = dgettext__("conv", id); break;
    case 9: r = dgettext__("d0999", id); break;
    case 10: r = dgettext__("d0000", id); break;
    case 11: r = dgettext__("app", id); break;
    case 12: {
      static char buffer[64];
      std::strcpy(buffer, id);
      r = dgettext__("app", buffer);
      if (r == buffer) r = id;  // untranslated, as answers() tells it
      break;
    }
    case 13: r = dgettext__("app", later_ids()[i & (kIds - 1)].c_str()); break;
    case 14: r = dgettext__("d0999", later_ids()[i & (kIds - 1)].c_str()); break;
    default: r = context_case(c, id, i); break;
  }
  g_sink = reinterpret_cast<uintptr_t>(r);
}

// The calls an instruction count covers: callgrind collects only inside.
extern "C" __attribute__((noinline)) void measured_calls(int c, size_t calls) {
  for (size_t i = 0; i < calls; ++i) run_one(c, i);
}

// Whether case C gives what it should: a translation for a hit.
bool answers(int c) {
  const char *id = ids()[1].c_str();
  switch (c) {
    case 0: return g_ideal->find(id) != nullptr;
    case 1: case 2: return true;
    case 4: return dgettext__("none", kMissMessage) == kMissMessage;
    case 13: case 14: {
      g_sink = 0;
      run_one(c, 1);
      return g_sink != reinterpret_cast<uintptr_t>(later_ids()[1].c_str());
    }
    default: {
      // A translation ("Nachricht ...", "Kontextnachricht ..."), not the
      // message, not a key.
      g_sink = 0;
      run_one(c, 1);
      const char *r = reinterpret_cast<const char *>(g_sink);
      return r != nullptr && (r[0] == 'N' || r[0] == 'K');
    }
  }
}

// ---------------------------------------------------------------------------
// The states.

void clear_locale_variables() {
  for (const char *v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LC_CTYPE", "OUTPUT_CHARSET",
                        "X11ROOT", "HOME"})
    unsetenv(v);
}

bool set_up(State state, const std::string &root, std::string *image) {
  if (chdir(root.c_str()) != 0) return false;
  clear_locale_variables();
  setenv("UNIXROOT", "T:", 1);
  setenv("LANG", "de_DE.UTF-8", 1);
  const std::string hello = message_id(1);
  auto hit = [&](const char *domain) { return dgettext__(domain, hello.c_str()) != hello.c_str(); };
  switch (state) {
    case State::kOneDomain: {
      *image = read_whole_file(de_path(root, "app"));
      if (image->empty()) return false;
      if (!bindtextdomain__("bound", kLocaleDir) || !bindtextdomain__("conv", kLocaleDir) ||
          !bind_textdomain_codeset__("conv", "ISO-8859-1"))
        return false;
      // X11ROOT naming a relative directory gives a relative binding.
      setenv("X11ROOT", "rel", 1);
      const char *rel = bindtextdomain__("relative", "/XFree86/lib/X11/locale");
      unsetenv("X11ROOT");
      if (rel == nullptr || rel[0] == '/') return false;
      return hit("app") && hit("bound") && hit("conv") && hit("relative") && hit("ctx");
    }
    case State::kThousandDomains:
      for (int d = 0; d < kDomains; ++d) {
        const std::string name = domain_name(d);
        if (!bindtextdomain__(name.c_str(), kLocaleDir) || !hit(name.c_str())) return false;
      }
      return true;
    case State::kThousandLocales:
      for (int l = 0; l < kLocales; ++l) {
        setenv("LANGUAGE", locale_name(l).c_str(), 1);
        if (!hit("app")) return false;
      }
      unsetenv("LANGUAGE");
      return hit("app");
  }
  return false;
}

// ---------------------------------------------------------------------------
// Timing.

double now_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Command {
  int c;
  int vars;
  int samples;
};
struct Reply {
  double median_ns;
  double allocs_per_call;
  int ok;
};

// Case C with VARS variables: warm-up, then SAMPLES samples of one pass over
// the ids each.
Reply measure(int c, int vars, int samples) {
  environ = environment(static_cast<size_t>(vars), kCases[c].with_language).pointers.data();
  Reply reply{0, 0, answers(c) ? 1 : 0};
  measured_calls(c, kIds);
  tolk::fault::reset();
  std::vector<double> per_call;
  for (int s = 0; s < samples; ++s) {
    const double start = now_ns();
    measured_calls(c, kIds);
    per_call.push_back((now_ns() - start) / kIds);
  }
  reply.median_ns = median(per_call);
  reply.allocs_per_call =
      static_cast<double>(tolk::fault::attempts()) / (static_cast<double>(samples) * kIds);
  return reply;
}

bool full_io(ssize_t (*io)(int, void *, size_t), int fd, void *data, size_t size) {
  char *p = static_cast<char *>(data);
  while (size > 0) {
    const ssize_t n = io(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}
ssize_t write_some(int fd, void *data, size_t size) { return ::write(fd, data, size); }

struct Worker {
  pid_t pid = -1;
  int to = -1, from = -1;
  bool ready = false;
};

// Keeps the calling process on CPU (when the host lets it): the workers
// share one core, so that the load of the machine falls on every state
// alike.
void pin_to(int cpu) {
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  sched_setaffinity(0, sizeof set, &set);
}

// A process holding STATE that answers commands until its pipe closes.
Worker start_worker(State state, const std::string &root) {
  int down[2], up[2];
  Worker w;
  if (pipe(down) != 0 || pipe(up) != 0) return w;
  w.pid = fork();
  if (w.pid == 0) {
    close(down[1]);
    close(up[0]);
    std::string image;
    int ok = set_up(state, root, &image) ? 1 : 0;
    tolk_bench::IdealProbe *probe = ok && !image.empty() ? new tolk_bench::IdealProbe(image) : nullptr;
    g_ideal = probe;
    full_io(write_some, up[1], &ok, sizeof ok);
    Command cmd;
    while (full_io(::read, down[0], &cmd, sizeof cmd)) {
      Reply r = measure(cmd.c, cmd.vars, cmd.samples);
      if (!full_io(write_some, up[1], &r, sizeof r)) break;
    }
    _exit(0);
  }
  close(down[0]);
  close(up[1]);
  w.to = down[1];
  w.from = up[0];
  int ok = 0;
  w.ready = full_io(::read, w.from, &ok, sizeof ok) && ok == 1;
  return w;
}

// Each worker also holds the pipe ends of those forked before it, so all
// pipes are closed before any worker is waited for.
void stop_workers(Worker *workers, int count) {
  for (int i = 0; i < count; ++i) {
    close(workers[i].to);
    close(workers[i].from);
  }
  for (int i = 0; i < count; ++i)
    if (workers[i].pid > 0) waitpid(workers[i].pid, nullptr, 0);
}

// The first lookup in a catalog of about 10 MB against a plain read() of
// it: the minimum over rounds of each round's median of nine.
struct FirstLookup {
  std::string path;
  size_t size = 0;
  double load_ns = 1e300, read_ns = 1e300;

  bool prepare(const std::string &root) {
    path = root + "/big.mo";
    std::vector<tolk_test::CatalogEntry> entries{tolk_test::header_entry("", "nplurals=2; plural=n != 1;")};
    const std::string tail = ", with a tail that makes each entry about as long as a real one";
    for (int i = 0; i < 50000; ++i)
      entries.push_back({message_id(i) + tail, "Nachricht Nummer " + std::to_string(i) + tail});
    const std::string image = tolk_test::build_catalog(entries);
    size = image.size();
    return tolk_test::write_catalog_bytes(path, image);
  }

  double plain_read() const {
    const double start = now_ns();
    const int fd = open(path.c_str(), O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) std::abort();
    char *block = static_cast<char *>(std::malloc(static_cast<size_t>(st.st_size)));
    if (!full_io(::read, fd, block, static_cast<size_t>(st.st_size))) std::abort();
    close(fd);
    g_sink = static_cast<uintptr_t>(block[st.st_size / 2]);
    std::free(block);
    return now_ns() - start;
  }

  double load() const {
    const std::string id = message_id(25000) + ", with a tail that makes each entry about as long as a real one";
    tolk_test::OwnedNode node(path);
    size_t length;
    const double start = now_ns();
    g_sink = reinterpret_cast<uintptr_t>(_nl_find_msg(node.get(), nullptr, id.c_str(), &length));
    const double took = now_ns() - start;
    if (node.catalog() == nullptr) std::abort();
    return took;
  }

  void round() {
    std::vector<double> l, r;
    for (int i = 0; i < 9; ++i) {
      l.push_back(load());
      r.push_back(plain_read());
    }
    load_ns = std::min(load_ns, median(l));
    read_ns = std::min(read_ns, median(r));
  }
};

struct Result {
  double ns = 1e300;
  double allocs = 0;
  bool ok = true;
};

int run_ratios(int rounds) {
  char templ[] = "/tmp/tolk-steady-XXXXXX";
  if (mkdtemp(templ) == nullptr) return 2;
  const std::string root = templ;
  FirstLookup first;
  if (!prepare(root) || !first.prepare(root)) {
    std::fprintf(stderr, "tolk_steady_state: cannot write the catalogs under %s\n", templ);
    return 2;
  }
  // Forked workers inherit the parent's CPU.
  pin_to(sched_getcpu());
  Worker workers[3] = {start_worker(State::kOneDomain, root),
                       start_worker(State::kThousandDomains, root),
                       start_worker(State::kThousandLocales, root)};
  bool ready = true;
  for (const Worker &w : workers) {
    if (!w.ready) std::fprintf(stderr, "tolk_steady_state: worker %d could not set up its state\n",
                               static_cast<int>(&w - workers));
    ready &= w.ready;
  }
  Result results[kCaseCount][2];
  constexpr int kVars[2] = {30, 48};
  constexpr int kSamples = 15;
  for (int r = 0; ready && r < rounds; ++r) {
    // Rotate the order from round to round.
    for (int k = 0; k < 2 * kCaseCount; ++k) {
      const int slot = (k + r * 5) % (2 * kCaseCount);
      const int c = slot / 2, v = slot % 2;
      Worker &w = workers[static_cast<int>(kCases[c].state)];
      Command cmd{c, kVars[v], kSamples};
      Reply reply;
      if (!full_io(write_some, w.to, &cmd, sizeof cmd) || !full_io(::read, w.from, &reply, sizeof reply)) {
        ready = false;
        break;
      }
      Result &res = results[c][v];
      res.ns = std::min(res.ns, reply.median_ns);
      res.allocs = std::max(res.allocs, reply.allocs_per_call);
      res.ok &= reply.ok == 1;
    }
    first.round();
  }
  stop_workers(workers, 3);
  std::filesystem::remove_all(root);
  if (!ready) {
    std::fprintf(stderr, "tolk_steady_state: a worker failed to set up or died\n");
    return 2;
  }

  auto ns = [&](const char *name, int v) { return results[case_index(name)][v].ns; };
  std::printf("steady-state translation calls: minimum over %d rounds of the median of %d samples\n"
              "(each sample: %zu calls)\n\n",
              rounds, kSamples, kIds);
  std::printf("%-52s %12s %12s\n", "", "30 vars", "48 vars");
  struct Row {
    const char *label, *tolk, *reference;
  } const rows[] = {
      {"hit / ideal probe", "hit", "ideal"},
      {"hit, message rewritten in one buffer / ideal probe", "rewritten", "ideal"},
      {"untranslated, 5 names / one environment pass", "untranslated5", "env-pass"},
      {"untranslated, 5 names / five getenv", "untranslated5", "getenv5"},
      {"hit in the last of 1000 domains / 1 domain", "domains-last", "bound1"},
      {"hit in the first of 1000 domains / 1 domain", "domains-first", "bound1"},
      {"hit on messages asked later / hit", "later1", "hit"},
      {"the same in the last of 1000 domains / hit", "later-domains", "hit"},
      {"hit with 1000 locales loaded / hit", "locales", "hit"},
      {"hit through a relative binding / hit", "relative", "hit"},
      {"plural hit / hit", "plural", "hit"},
      {"converted hit / hit", "converted", "hit"},
      {"context hit / plain hit of the message", "context", "ctx-plain"},
      {"context hit / plain hit, message in one buffer", "context", "ctx-rewritten"},
      {"context hit, one message repeated / plain hit", "context-repeat", "plain-repeat"},
      {"literal context, TOLK_DPGETTEXT / plain hit", "literal-macro", "literal-plain"},
      {"literal context, tolk_dpgettext / plain hit", "literal-call", "literal-plain"},
  };
  for (const Row &row : rows)
    std::printf("%-52s %11.2fx %11.2fx\n", row.label, ns(row.tolk, 0) / ns(row.reference, 0),
                ns(row.tolk, 1) / ns(row.reference, 1));
  std::printf("\n%-52s %12s %12s\n", "ns per call", "30 vars", "48 vars");
  bool answered = true, clean = true;
  for (int c = 0; c < kCaseCount; ++c) {
    const bool ok = results[c][0].ok && results[c][1].ok;
    const double allocs = std::max(results[c][0].allocs, results[c][1].allocs);
    std::printf("%-52s %12.1f %12.1f%s\n", kCases[c].name, results[c][0].ns, results[c][1].ns,
                ok ? "" : "  (WRONG ANSWER)");
    if (kCases[c].is_tolk && allocs != 0) std::printf("  heap allocations per call: %g\n", allocs);
    answered &= ok;
    clean &= !kCases[c].is_tolk || allocs == 0;
  }
  std::printf("heap allocations per steady-state call: %s\n", clean ? "0" : "SOME (see above)");
  std::printf("\nfirst lookup in a %.1f MB catalog / plain read(): %.2fx (%.2f ms / %.2f ms)\n",
              static_cast<double>(first.size) / 1e6,
              first.load_ns / first.read_ns, first.load_ns / 1e6, first.read_ns / 1e6);
  return answered && clean ? 0 : 1;
}

int run_count(const char *name, int vars, size_t calls, const char *tree) {
  const int c = case_index(name);
  if (c < 0 || (vars != 30 && vars != 48)) return 2;
  std::string root;
  bool own = tree == nullptr;
  if (own) {
    char templ[] = "/tmp/tolk-steady-XXXXXX";
    if (mkdtemp(templ) == nullptr || !prepare(templ)) return 2;
    root = templ;
  } else {
    root = std::filesystem::absolute(tree).string();
  }
  std::string image;
  const bool ok = set_up(kCases[c].state, root, &image);
  if (image.empty()) image.assign(28, '\0');  // a probe of nothing, never used
  tolk_bench::IdealProbe probe(image);
  g_ideal = &probe;
  if (ok) {
    environ = environment(static_cast<size_t>(vars), kCases[c].with_language).pointers.data();
    if (!answers(c)) {
      std::fprintf(stderr, "tolk_steady_state: case %s gives a wrong answer\n", name);
      return 1;
    }
    run_one(c, 0);
    for (size_t i = 0; i < 2 * kIds; ++i) run_one(c, i);
    tolk::fault::reset();
    measured_calls(c, calls);
    std::printf("%s %d vars: %llu allocations in %zu calls\n", name, vars,
                static_cast<unsigned long long>(tolk::fault::attempts()), calls);
  }
  if (own && chdir("/") == 0) std::filesystem::remove_all(root);
  return ok ? 0 : 2;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--list") == 0) {
    for (const Case &c : kCases) std::printf("%s\n", c.name);
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "--prepare") == 0) {
    std::filesystem::create_directories(argv[2]);
    return prepare(argv[2]) ? 0 : 2;
  }
  if (argc >= 5 && std::strcmp(argv[1], "--count") == 0)
    return run_count(argv[2], std::atoi(argv[3]), std::strtoull(argv[4], nullptr, 10),
                     argc >= 6 ? argv[5] : nullptr);
  int rounds = 21;
  if (argc == 3 && std::strcmp(argv[1], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[2]));
  return run_ratios(rounds);
}
