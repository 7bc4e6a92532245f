// What must hold of any result of the merger (authoring/merge.h), whatever
// the source and template: checked on every case of the tests and by the
// update fuzzer.
//   - No translation is lost: every translated entry of the source is, in
//     the result, an entry with the same key and the same forms, or an
//     active fuzzy entry holding each of its non-empty forms at its place.
//   - No translation moves unflagged: an active entry that holds a
//     translation and is not fuzzy has it from the source entry of the same
//     key, form for form.
//   - The active messages are the template's, in its order, with its
//     plural ids; each obsolete entry is one of the source's.
//   - The header is the source's, its text the same but for the
//     POT-Creation-Date line.
#ifndef TOLK_TESTS_SUPPORT_MERGE_CHECK_H
#define TOLK_TESTS_SUPPORT_MERGE_CHECK_H

#include <string>
#include <string_view>
#include <vector>

#include "authoring/document.h"

namespace tolk_test {

inline std::string shown_key(const tolk::authoring::Entry &e) {
  std::string key = e.has_context ? "[" + std::string(e.context) + "] " : "";
  return key + "\"" + std::string(e.id) + "\"";
}

inline bool same_key(const tolk::authoring::Entry &a, const tolk::authoring::Entry &b) {
  return a.has_context == b.has_context && a.context == b.context && a.id == b.id;
}

inline std::vector<std::string_view> forms_of(const tolk::authoring::Document &doc,
                                              const tolk::authoring::Entry &e) {
  const auto forms = doc.forms_of(e);
  return {forms.begin(), forms.end()};
}

// HEADER's text without its POT-Creation-Date line.
inline std::string without_date(std::string_view header) {
  std::string out;
  for (size_t at = 0; at < header.size();) {
    size_t nl = header.find('\n', at);
    nl = nl == std::string_view::npos ? header.size() : nl + 1;
    if (header.substr(at, 18) != "POT-Creation-Date:") out.append(header.substr(at, nl - at));
    at = nl;
  }
  return out;
}

// "" when every rule above holds for RESULT, merged from SOURCE and TEMPL;
// else the first rule broken, with the entry concerned.
inline std::string merge_problem(const tolk::authoring::Document &source,
                                 const tolk::authoring::Document &templ,
                                 const tolk::authoring::Document &result) {
  using tolk::authoring::Entry;
  const Entry *header = source.header();
  for (const Entry &e : source.entries) {
    if (!e.has_id || &e == header || !source.translated(e)) continue;
    const auto old_forms = forms_of(source, e);
    bool found = false;
    for (const Entry &r : result.entries) {
      if (!r.has_id) continue;
      const auto forms = forms_of(result, r);
      if (same_key(r, e) && r.has_plural == e.has_plural && forms == old_forms) {
        found = true;
        break;
      }
      if (r.obsolete || !result.fuzzy(r)) continue;
      bool holds = true;
      for (size_t i = 0; i < old_forms.size() && holds; ++i)
        holds = old_forms[i].empty() || (i < forms.size() && forms[i] == old_forms[i]);
      if (holds) {
        found = true;
        break;
      }
    }
    if (!found) return "translation lost: " + shown_key(e);
  }

  std::vector<const Entry *> wanted, active;
  for (const Entry &t : templ.entries)
    if (t.has_id && !t.obsolete && !t.is_header()) wanted.push_back(&t);
  const Entry *result_header = nullptr;
  for (const Entry &r : result.entries) {
    if (!r.has_id) continue;
    if (r.is_header() && result_header == nullptr) {
      result_header = &r;
      continue;
    }
    if (!r.obsolete) {
      active.push_back(&r);
      if (!result.translated(r) || result.fuzzy(r)) continue;
      bool from_same = false;
      for (const Entry &e : source.entries)
        from_same = from_same || (e.has_id && same_key(e, r) && forms_of(source, e) == forms_of(result, r));
      if (!from_same) return "translation moved without a fuzzy flag: " + shown_key(r);
      continue;
    }
    bool copied = false;
    for (const Entry &e : source.entries)
      copied = copied || (e.has_id && same_key(e, r) && forms_of(source, e) == forms_of(result, r));
    if (!copied) return "obsolete entry not from the source: " + shown_key(r);
  }
  if (active.size() != wanted.size()) return "not the template's messages";
  for (size_t i = 0; i < active.size(); ++i)
    if (!same_key(*active[i], *wanted[i]) || active[i]->has_plural != wanted[i]->has_plural ||
        active[i]->plural != wanted[i]->plural)
      return "message " + std::to_string(i) + " is " + shown_key(*active[i]) + ", not " +
             shown_key(*wanted[i]);
  if ((header == nullptr) != (result_header == nullptr)) return "header added or dropped";
  if (header != nullptr) {
    const auto old_text = forms_of(source, *header), new_text = forms_of(result, *result_header);
    if (old_text.size() != new_text.size() ||
        (!old_text.empty() && without_date(old_text[0]) != without_date(new_text[0])))
      return "header changed beyond its date";
  }
  return "";
}

}  // namespace tolk_test

#endif  // TOLK_TESTS_SUPPORT_MERGE_CHECK_H
