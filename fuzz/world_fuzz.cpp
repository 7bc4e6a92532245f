// Whole-library fuzzer.  One input decodes into a small world: locale and
// root environment variables, one to three catalog images at candidate
// paths in a sandbox, a locale alias file and a charset alias file, then a
// sequence of calls into the library.  After each call it checks what must
// always hold:
//  - a translation call (also one with a context, whose key is joined on
//    the stack or the heap) returns the message itself, the plural message,
//    or a NUL-terminated string that is none of the caller's buffers;
//  - the bindings list stays sorted with no duplicate;
//  - errno is as the caller left it after a translation call.
//
// Process-wide state (catalogs, bindings, aliases) lasts for the whole run,
// as in a real program.  Catalog directories are reused after a while so
// that memory stays bounded over long campaigns.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#define TOLK_NO_STANDARD_NAMES
#include "support/catalog_builder.h"
#include "tolk.h"

namespace {

constexpr const char *kEnvNames[] = {"LANGUAGE", "LC_ALL",         "LC_MESSAGES",
                                     "LC_CTYPE", "LANG",           "OUTPUT_CHARSET",
                                     "UNIXROOT", "HOME",           "X11ROOT",
                                     "LC_TIME"};
constexpr const char *kLocales[] = {"de", "de_DE", "de_DE.UTF-8", "de_DE@euro", "fr",
                                    "fr_FR.ISO-8859-1", "sv", "C", "POSIX", "german",
                                    "ja_JP.eucJP", "de_DE.UTF-8@euro"};
constexpr const char *kDomains[] = {"app", "messages", "lib", "x", ""};
// Wide charsets too: a catalog in UTF-16 or UTF-32 must still give results
// that end in a NUL.
constexpr const char *kCharsets[] = {"UTF-8", "ISO-8859-1", "KOI8-R", "ISO-2022-JP",
                                     "ASCII", "bogus", "", "UTF-16", "UTF-32BE"};
constexpr const char *kCategories[] = {"LC_MESSAGES", "LC_TIME", "LC_ALL", "LC_XXX"};
constexpr int32_t kCategoryNumbers[] = {TOLK_LC_MESSAGES, TOLK_LC_TIME, TOLK_LC_ALL, 42};
constexpr const char *kContexts[] = {"menu", "", "noun"};

unsigned long g_iteration = 0;
char g_sandbox[64];

void make_dirs(const std::string &path) {
  for (size_t i = 1; i <= path.size(); ++i)
    if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
}

void write_bytes(const std::string &path, const std::string &bytes) {
  size_t slash = path.rfind('/');
  if (slash != std::string::npos) make_dirs(path.substr(0, slash));
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

template <size_t N>
const char *pick(FuzzedDataProvider &p, const char *const (&table)[N]) {
  return table[p.ConsumeIntegralInRange<size_t>(0, N - 1)];
}

std::string small_string(FuzzedDataProvider &p, size_t max) {
  return p.ConsumeRandomLengthString(max);
}

// A catalog image: mostly well-formed (so lookups go deep), sometimes bent.
std::string make_image(FuzzedDataProvider &p, std::vector<std::string> &ids) {
  if (p.ConsumeIntegralInRange<int>(0, 7) == 0) return small_string(p, 512);
  std::vector<tolk_test::CatalogEntry> entries;
  if (p.ConsumeBool()) {
    std::string header = "Content-Type: text/plain; charset=";
    header += p.ConsumeBool() ? std::string(pick(p, kCharsets)) : small_string(p, 20);
    header += "\n";
    if (p.ConsumeBool()) header += "Plural-Forms: nplurals=" + small_string(p, 4) + "; plural=" +
                                   small_string(p, 40) + ";\n";
    entries.push_back({"", header});
  }
  size_t n = p.ConsumeIntegralInRange<size_t>(0, 6);
  for (size_t i = 0; i < n; ++i) {
    std::string id = small_string(p, 16);
    if (id.empty()) id = "m" + std::to_string(i);
    ids.push_back(id.substr(0, id.find('\0')));
    if (p.ConsumeIntegralInRange<int>(0, 3) == 0) id = std::string(pick(p, kContexts)) + '\x04' + id;
    std::string tr = small_string(p, 64);
    if (p.ConsumeBool()) {
      entries.push_back(tolk_test::plural_entry(id, id + "s", {tr, tr + "2", tr + "3"}));
    } else {
      entries.push_back({id, tr});
    }
  }
  tolk_test::CatalogOptions o;
  o.swapped = p.ConsumeBool();
  o.hash = p.ConsumeIntegralInRange<int>(0, 3) != 0;
  o.hash_size = p.ConsumeIntegralInRange<uint32_t>(0, 13);
  o.signed_hash = p.ConsumeBool();
  o.sort = p.ConsumeIntegralInRange<int>(0, 7) != 0;
  if (p.ConsumeIntegralInRange<int>(0, 15) == 0) o.revision = 1;
  std::string image = tolk_test::build_catalog(entries, o);
  // Occasionally damage a few bytes or cut the file short.
  int damage = p.ConsumeIntegralInRange<int>(0, 5);
  for (int i = 0; i < damage - 3 && !image.empty(); ++i)
    image[p.ConsumeIntegralInRange<size_t>(0, image.size() - 1)] = p.ConsumeIntegral<char>();
  if (p.ConsumeIntegralInRange<int>(0, 9) == 0 && !image.empty())
    image.resize(p.ConsumeIntegralInRange<size_t>(0, image.size()));
  return image;
}

void check_bindings() {
  const domain_binding *prev = nullptr;
  for (const domain_binding *b = _nl_domain_bindings__; b; b = b->next) {
    if (b->directory == nullptr) __builtin_trap();
    if (prev && std::strcmp(prev->domain_name, b->domain_name) >= 0) __builtin_trap();
    prev = b;
  }
}

void check_result(const char *result, const char *msgid, const char *plural,
                  const std::vector<std::string> &caller_strings) {
  if (msgid == nullptr) {
    if (result != nullptr) __builtin_trap();
    return;
  }
  if (result == nullptr) __builtin_trap();
  if (result == msgid || result == plural) return;
  for (const auto &s : caller_strings)
    if (result >= s.data() && result <= s.data() + s.size()) __builtin_trap();
  // Reading it must stay inside its block (ASan checks) and end with NUL.
  volatile size_t len = std::strlen(result);
  (void)len;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  std::strcpy(g_sandbox, "/tmp/tolk-world-XXXXXX");
  if (mkdtemp(g_sandbox) == nullptr || chdir(g_sandbox) != 0) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider p(data, size);
  ++g_iteration;
  std::string world = "w" + std::to_string(g_iteration % 2048);

  // Environment.
  for (const char *name : kEnvNames) {
    int how = p.ConsumeIntegralInRange<int>(0, 5);
    if (how == 0 || how == 1) {
      unsetenv(name);
    } else if (how == 2) {
      setenv(name, small_string(p, 40).c_str(), 1);
    } else if (std::strcmp(name, "LANGUAGE") == 0) {
      std::string list = pick(p, kLocales);
      for (int i = p.ConsumeIntegralInRange<int>(0, 4); i > 0; --i)
        list += std::string(":") + pick(p, kLocales);
      setenv(name, list.c_str(), 1);
    } else if (std::strcmp(name, "UNIXROOT") == 0 || std::strcmp(name, "HOME") == 0) {
      char drive[3] = {static_cast<char>('A' + p.ConsumeIntegralInRange<int>(0, 3)), ':', 0};
      setenv(name, drive, 1);
    } else if (std::strcmp(name, "X11ROOT") == 0) {
      setenv(name, (world + "x").c_str(), 1);
    } else if (std::strcmp(name, "OUTPUT_CHARSET") == 0) {
      setenv(name, pick(p, kCharsets), 1);
    } else {
      setenv(name, pick(p, kLocales), 1);
    }
  }

  // Files: catalogs under the world's bound directory and under the
  // standard directory of the drive, an alias file and a charset alias file.
  std::vector<std::string> ids = {"", "Hello", "m0", "m1"};
  const std::string bound_dir = "d:" + world;
  for (int i = p.ConsumeIntegralInRange<int>(1, 3); i > 0; --i) {
    std::string base = p.ConsumeBool() ? bound_dir : std::string(pick(p, {"A:", "B:", "C:", "D:"})) +
                                                         "/usr/share/locale";
    std::string path = base + "/" + pick(p, kLocales) + "/" + pick(p, kCategories) + "/" +
                       pick(p, kDomains) + ".mo";
    write_bytes(path, make_image(p, ids));
  }
  if (p.ConsumeBool()) {
    std::string alias = std::string(pick(p, {"A:", "B:", "C:", "D:"})) + "/usr/share/locale/locale.alias";
    write_bytes(alias, small_string(p, 200));
  }
  if (p.ConsumeBool()) {
    std::string alias = std::string(pick(p, {"A:", "B:", "C:", "D:"})) + "/usr/lib/charset.alias";
    write_bytes(alias, small_string(p, 200));
  }

  // Calls.
  std::vector<std::string> keep;  // caller-owned strings that must stay alive
  for (int step = 0; step < 32 && p.remaining_bytes() > 0; ++step) {
    std::string msgid = p.ConsumeBool() ? ids[p.ConsumeIntegralInRange<size_t>(0, ids.size() - 1)]
                                        : small_string(p, 24);
    std::string plural = msgid + "s";
    const char *domain = p.ConsumeIntegralInRange<int>(0, 4) == 0 ? nullptr : pick(p, kDomains);
    uint32_t count = p.ConsumeIntegral<uint32_t>() % 12;
    int32_t category = kCategoryNumbers[p.ConsumeIntegralInRange<size_t>(0, 3)];
    const char *m = p.ConsumeIntegralInRange<int>(0, 15) == 0 ? nullptr : msgid.c_str();
    int op = p.ConsumeIntegralInRange<int>(0, 18);
    std::string context;
    const int caller_errno = 1000 + step;
    errno = caller_errno;
    const char *r = nullptr;
    bool translation = true;
    switch (op) {
      case 0: r = gettext__(m); break;
      case 1: r = dgettext__(domain, m); break;
      case 2: r = dcgettext__(domain, m, category); break;
      case 3: r = ngettext__(m, plural.c_str(), count); break;
      case 4: r = dngettext__(domain, m, plural.c_str(), count); break;
      case 5: r = dcngettext__(domain, m, plural.c_str(), count, category); break;
      case 6: r = dcigettext__(domain, m, plural.c_str(), p.ConsumeBool(), count, category); break;
      case 7:
        translation = false;
        textdomain__(p.ConsumeBool() ? nullptr : pick(p, kDomains));
        break;
      case 8: {
        translation = false;
        int which = p.ConsumeIntegralInRange<int>(0, 3);
        std::string dir = which == 0 ? bound_dir : which == 1 ? "/XFree86/lib/X11/locale"
                                                 : which == 2 ? small_string(p, 30)
                                                              : "rel/" + world;
        bindtextdomain__(domain, p.ConsumeBool() ? dir.c_str() : nullptr);
        break;
      }
      case 9:
        translation = false;
        bind_textdomain_codeset__(domain, p.ConsumeBool() ? pick(p, kCharsets) : nullptr);
        break;
      case 10: {
        translation = false;
        std::string name = small_string(p, 40);
        const char *lang, *mod, *terr, *cs, *ncs, *special, *spon, *rev;
        int mask = _nl_explode_name(name.data(), &lang, &mod, &terr, &cs, &ncs, &special, &spon, &rev);
        if (mask & PART_NORMALIZED_CODESET) free(const_cast<char *>(ncs));
        break;
      }
      case 11: {
        translation = false;
        std::string cs = small_string(p, 20);
        free(_nl_normalize_codeset(cs.data(), cs.size()));
        (void)_nl_find_language(cs.c_str());
        break;
      }
      case 12: {
        translation = false;
        std::string name = small_string(p, 20);
        const char *v = _nl_expand_alias(name.c_str());
        if (v) (void)std::strlen(v);
        break;
      }
      case 13: {
        translation = false;
        std::string rule = small_string(p, 60);
        plural_parse_context ctx{rule.c_str(), nullptr};
        if (gettextparse__(&ctx) == 0) gettext_free_exp__(ctx.tree);
        break;
      }
      case 14:
        translation = false;
        (void)get_locale_charset();
        if (std::strlen(locale_charset()) > 1000000) __builtin_trap();
        break;
      case 15:
        translation = false;
        // A relative binding looked up from another working directory.
        if (chdir(bound_dir.c_str()) == 0) {
          r = dgettext__(domain, m);
          translation = true;
          if (chdir(g_sandbox) != 0) abort();
        }
        break;
      case 16:
      case 17: {
        // A context of a few bytes, or one about the size of the stack
        // buffer the key is joined in.
        context = p.ConsumeBool() ? std::string(pick(p, kContexts))
                                  : std::string(p.ConsumeIntegralInRange<size_t>(200, 300), 'c');
        const char *c = p.ConsumeIntegralInRange<int>(0, 7) == 0 ? nullptr : context.c_str();
        r = op == 16 ? tolk_dcpgettext(domain, c, m, category)
                     : tolk_dcnpgettext(domain, c, m, plural.c_str(), count, category);
        break;
      }
      default:
        translation = false;
        setenv(pick(p, kEnvNames), pick(p, kLocales), 1);
        break;
    }
    if (translation) {
      if (errno != caller_errno) __builtin_trap();
      const bool is_plural = (op >= 3 && op <= 6) || op == 17;
      check_result(r, m, is_plural ? plural.c_str() : nullptr, {msgid, plural, context});
    }
    check_bindings();
  }
  return 0;
}
