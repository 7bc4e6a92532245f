#include "authoring/new_language.h"

#include "authoring/header_fields.h"
#include "authoring/source.h"

namespace tolk::authoring {
namespace {

// Flags that say something of a translation, which a new language has
// not got yet.
bool of_translation(std::string_view flag) { return flag == "fuzzy" || flag == kKeepEmptyFlag; }

// Appends E's comments to *OUT, the flags of a translation taken out of
// its flag lines (a line left with no flag goes).
void copy_comments(const Document &tmpl, const Entry &e, Document *out) {
  for (const Comment &c : tmpl.comments_of(e)) {
    if (c.kind != Comment::kFlags) {
      out->add_comment(c.kind, c.text);
      continue;
    }
    bool found = false;
    for_each_flag(c.text, [&](std::string_view f) { found = found || of_translation(f); });
    if (!found) {
      out->add_comment(c.kind, c.text);
      continue;
    }
    Text rest;
    for_each_flag(c.text, [&](std::string_view f) {
      if (of_translation(f)) return;
      rest += rest.empty() ? " " : ", ";
      rest += f;
    });
    if (!rest.empty()) out->add_comment(c.kind, out->keep(rest));
  }
}

}  // namespace

void make_language_source(const Document &tmpl, const NewLanguage &language, Document *out) {
  const Text plural_forms = plural_forms_value(*language.rule);
  const HeaderField fields[] = {
      {"PO-Revision-Date", language.revision_date},
      {"Language", language.language},
      {"Content-Type", "text/plain; charset=UTF-8"},
      {"Plural-Forms", plural_forms},
  };
  const Entry *header = tmpl.header();
  if (header == nullptr) {
    // A header of the usual lines, ahead of everything.
    const HeaderField usual[] = {{"MIME-Version", "1.0"}, {"Content-Transfer-Encoding", "8bit"}};
    const Text text = set_header_fields(set_header_fields("", usual), fields);
    out->add_form(out->keep(text));
    Entry e;
    e.has_id = true;
    out->add_entry(e);
  }
  for (const Entry &e : tmpl.entries) {
    if (e.obsolete) continue;
    copy_comments(tmpl, e, out);
    Entry made = e;
    made.has_previous_context = made.has_previous_id = made.has_previous_plural = false;
    made.previous_context = made.previous_id = made.previous_plural = {};
    if (&e == header) {
      const auto forms = tmpl.forms_of(e);
      const std::string_view old = forms.empty() ? std::string_view() : forms[0];
      out->add_form(out->keep(set_header_fields(old, fields)));
    } else if (e.has_id) {
      const uint32_t count = e.has_plural ? language.rule->nplurals : 1;
      for (uint32_t i = 0; i < count; ++i) out->add_form({});
    }
    out->add_entry(made);
  }
}

}  // namespace tolk::authoring
