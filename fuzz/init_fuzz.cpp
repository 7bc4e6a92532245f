// A new language's source made from a template (`tolk init`).  The input
// is a byte that picks the language from the plural table, then the
// template (taken only when it is UTF-8, as the command takes it).  What
// must hold whenever the template reads without error: the source written
// reads back; it has a header (where the template had its own, else first)
// that names the language's Plural-Forms; its entries are the template's
// active ones, in order, with their contexts, ids and plural ids, each
// with empty forms (as many as the rule has for a plural entry) and no
// fuzzy flag; and it compiles whenever the template does, unless the
// command refuses the header it made (a line of the template's misleads
// the library).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "authoring/document.h"
#include "authoring/header_check.h"
#include "authoring/header_fields.h"
#include "authoring/new_language.h"
#include "authoring/plural_rules.h"
#include "authoring/source.h"
#include "authoring/source_writer.h"
#include "authoring/utf8.h"
#include "support/merge_check.h"
#include "support/source_text.h"

namespace {

using tolk::authoring::Document;
using tolk::authoring::Entry;

void fail(const std::string &what) {
  std::fprintf(stderr, "init_fuzz: %s\n", what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const auto rules = tolk::authoring::plural_rules();
  const tolk::authoring::PluralRule &rule = rules[data[0] % rules.size()];
  const std::string templ(reinterpret_cast<const char *>(data + 1), size - 1);
  // The command converts a template to UTF-8 first, and refuses one that
  // is not UTF-8 then.
  if (tolk::authoring::invalid_utf8_at(templ) != std::string_view::npos) return 0;

  Document tpl;
  if (!tolk_test::read_source_text(templ, &tpl)) return 0;
  Document made;
  tolk::authoring::make_language_source(tpl, {rule.locale, &rule, "2024-05-01 12:00+0000"},
                                        &made);
  // The command refuses a header whose own lines make the compiler refuse
  // it (a key the library reads before init's line).
  if (const Entry *h = made.header(); h != nullptr && h->form_count == 1) {
    bool refused = false;
    tolk::authoring::check_header_text(
        made.forms_of(*h)[0], [&](bool is_error, size_t, std::string) { refused |= is_error; },
        [](size_t) { return std::string(); });
    if (refused) return 0;
  }
  const std::string text = tolk_test::written(made);

  Document back;
  if (!tolk_test::read_source_text(text, &back)) fail("the source does not read back");
  const Entry *header = back.header();
  if (header == nullptr) fail("the source has no header");
  bool found = false;
  const auto header_text = back.forms_of(*header);
  if (header_text.size() != 1) fail("the header has other forms than one");
  const std::string plural_forms(
      tolk::authoring::header_field(header_text[0], "Plural-Forms", &found));
  const tolk::authoring::Text wanted = tolk::authoring::plural_forms_value(rule);
  if (!found || plural_forms != std::string(wanted.data(), wanted.size()))
    fail("Plural-Forms is \"" + plural_forms + "\"");

  std::vector<const Entry *> active;
  for (const Entry &e : tpl.entries)
    if (e.has_id && !e.obsolete && !e.is_header()) active.push_back(&e);
  const bool cleaned = tolk_test::nul_in_comments(made);
  size_t next = 0;
  for (const Entry &e : back.entries) {
    if (&e == header || !e.has_id) continue;
    const std::string where = "entry " + tolk_test::shown_key(e);
    if (e.obsolete) fail(where + " is obsolete");
    if (next == active.size()) fail(where + " is not the template's");
    const Entry &t = *active[next++];
    if (!tolk_test::same_key(e, t) || e.has_plural != t.has_plural || e.plural != t.plural)
      fail(where + " stands where the template has " + tolk_test::shown_key(t));
    const auto forms = back.forms_of(e);
    if (forms.size() != (e.has_plural ? rule.nplurals : 1u))
      fail(where + " has " + std::to_string(forms.size()) + " forms");
    for (std::string_view f : forms)
      if (!f.empty()) fail(where + " has a translation");
    if (!cleaned && back.fuzzy(e)) fail(where + " is fuzzy");
  }
  if (next != active.size()) fail("entries of the template are missing");
  if (tolk_test::compiles(templ) && !tolk_test::compiles(text))
    fail("the template compiles, the source does not");
  return 0;
}
