// A C++17 program that includes the standard headers which declare the
// host's own translation calls first, then <tolk.hpp>, and translates with
// contexts and plurals through namespace tolk, the tolk_ calls and the
// literal forms.  Run like consumer_context.c.
#include <regex>
#include <locale>
#include <iostream>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include <tolk.hpp>

#include "context_catalog.h"

namespace {

// Raised by expect() and by the direct checks in main(), which go on after a mismatch; only a
// catalog that cannot be written ends the run early.
int failures = 0;

// Compares text only, with NULL counted as a failure before strcmp() sees it. An untranslated
// result therefore passes here even as a copy; main() tests the pointer itself separately.
void expect(const char *what, const char *got, const char *want) {
  if (got == nullptr || std::strcmp(got, want) != 0) {
    std::cerr << "consumer_context: " << what << ": got \"" << (got ? got : "(null)")
              << "\", want \"" << want << "\"\n";
    ++failures;
  }
}

}  // namespace

int main() {
  if (!write_context_catalog()) {
    std::cerr << "consumer_context: cannot write the catalog\n";
    return 1;
  }
  // One array with one address, so that the pointer check after the loop compares the same object
  // that was passed in.
  static const char open[] = "Open";
  // The default domain is never set in this program: rows through this object or naming "ctx"
  // reach the catalog, while tolk::gettext() and tolk::ngettext() are expected to return their own
  // text.
  const tolk::domain ctx("ctx");
  const std::string long_context(400, 'c');
  // The wide count 2^32 + 1 would become 1 if cut to 32 bits and give "Datei", so "Dateien" shows
  // that it was not; -1 counts as 1. In "noun\004file" the octal escape ends after three digits,
  // whereas a hexadecimal one would swallow the f. Plain "file" stays untranslated because the
  // catalog holds it only under "noun".
  const struct {
    const char *what, *got, *want;
  } cases[] = {
      {"tolk::dpgettext", tolk::dpgettext("ctx", "menu", open), "Oeffnen"},
      {"tolk::dpgettext untranslated", tolk::dpgettext("ctx", "verb", open), "Open"},
      {"tolk::dnpgettext", tolk::dnpgettext("ctx", "noun", "file", "files", 2), "Dateien"},
      {"tolk::dnpgettext wide", tolk::dnpgettext("ctx", "noun", "file", "files",
                                                  (std::uint64_t{1} << 32) + 1),
       "Dateien"},
      {"tolk::dnpgettext negative", tolk::dnpgettext("ctx", "noun", "file", "files", -1),
       "Datei"},
      {"domain::pgettext", ctx.pgettext("menu", open), "Oeffnen"},
      {"domain::npgettext", ctx.npgettext("noun", "file", "files", 1ull), "Datei"},
      {"domain::gettext", ctx.gettext("noun\004file"), "Datei"},
      {"domain::ngettext", ctx.ngettext("file", "files", 2), "files"},
      {"tolk::gettext", tolk::gettext(open), "Open"},
      {"tolk::ngettext", tolk::ngettext("file", "files", std::size_t{1}), "file"},
      {"long key", ctx.pgettext(long_context.c_str(), open), "Open"},
      {"tolk_dpgettext", tolk_dpgettext("ctx", "menu", open), "Oeffnen"},
      {"TOLK_DPGETTEXT", TOLK_DPGETTEXT("ctx", "menu", "Open"), "Oeffnen"},
      {"TOLK_DNPGETTEXT", TOLK_DNPGETTEXT("ctx", "verb", "file", "files", 5), "files"},
  };
  for (const auto &c : cases) expect(c.what, c.got, c.want);
  // Compares addresses, not text: without a translation the very pointer passed in must come back.
  if (ctx.pgettext("verb", open) != open) {
    std::cerr << "consumer_context: the untranslated result is not the caller's own\n";
    ++failures;
  }
  // The standard headers still work beside it.
  if (!std::regex_match("Datei", std::regex("D[a-z]+"))) ++failures;
  std::cout.imbue(std::locale::classic());
  if (failures == 0) std::cout << "consumer_context: ok\n";
  return failures == 0 ? 0 : 1;
}
