// The message extractor.  The input is a C or C++ source; its first byte
// also picks options (translators' comments with or without a tag, sorting,
// references).  What must hold: no crash or hang on any input, every
// diagnostic placed (a line and column of the input), and whatever the
// extractor accepts makes a template that the source reader reads back
// without a problem, entry for entry: the same contexts, messages and
// plurals in the same order, the header first.  The faster walk that
// skips what lies outside calls of interest must give what lexing every
// token gives: the same template and the same diagnostics.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "authoring/document.h"
#include "authoring/extract.h"
#include "authoring/source.h"
#include "authoring/source_writer.h"

namespace {

// Extracts the input (and its second half again, as another file, so that
// entries merge across files) with X into *DOC (whose strings live in X)
// and *OUT; false when it had errors.
bool extract(const uint8_t *data, size_t size, bool full_walk, tolk::authoring::Extractor &x,
             tolk::authoring::Document *doc, tolk::authoring::Text *out, std::string *diagnostics) {
  const uint8_t options = size > 0 ? data[0] : 0;
  const char *text = reinterpret_cast<const char *>(data);
  x.set_full_walk(full_walk);
  x.add_default_keywords();
  x.add_keyword("tr", {2, 1, 3});
  x.add_keyword("ui::tr", {0, 1, 2});
  x.add_format_argument("log", 1, true);
  if (options & 1) x.set_comments(true, options & 2 ? "TRANSLATORS:" : "");
  x.extract("a.c", text, size);
  x.extract("dir/b.cpp", text + size / 2, size - size / 2);
  for (const auto &d : x.diagnostics()) {
    if (d.text.empty() || d.line == 0 || d.column == 0) std::abort();
    *diagnostics += std::to_string(d.file) + ":" + std::to_string(d.line) + ":" +
                    std::to_string(d.column) + ": " + d.text + "\n";
  }
  if (x.failed()) return false;
  x.write_template({"fuzz", "1", "", "2024-01-01 00:00+0000"}, (options & 4) != 0,
                   (options & 8) == 0, doc);
  tolk::authoring::write_document(out, *doc);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The faster walk and the full one agree on everything.
  tolk::authoring::Extractor fast, full;
  tolk::authoring::Document doc, full_doc;
  tolk::authoring::Text out, full_out;
  std::string diagnostics, full_diagnostics;
  const bool ok = extract(data, size, false, fast, &doc, &out, &diagnostics);
  const bool full_ok = extract(data, size, true, full, &full_doc, &full_out, &full_diagnostics);
  if (ok != full_ok || diagnostics != full_diagnostics || out != full_out) std::abort();
  if (!ok) return 0;

  tolk::authoring::Document back;
  std::vector<tolk::authoring::Diagnostic> problems;
  if (!tolk::authoring::read_document(out.data(), out.size(), &back, &problems) ||
      !problems.empty())
    std::abort();
  if (back.entries.size() != doc.entries.size() || back.entries.empty() ||
      !back.entries[0].is_header() || !back.fuzzy(back.entries[0]))
    std::abort();
  for (size_t i = 0; i < doc.entries.size(); ++i) {
    const auto &a = doc.entries[i], &b = back.entries[i];
    if (a.id != b.id || a.has_context != b.has_context || a.context != b.context ||
        a.has_plural != b.has_plural || a.plural != b.plural ||
        doc.comments_of(a).size() != back.comments_of(b).size())
      std::abort();
  }
  return 0;
}
