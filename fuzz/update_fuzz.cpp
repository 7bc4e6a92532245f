// The merger of `tolk update`.  The input is an options byte (bit 0: no
// fuzzy matching, bit 1: previous strings), then a source and a template
// separated by a NUL byte (without one, the rest is both).  What must hold
// whenever both read without error: no translation is lost and none moves
// unflagged, the messages are the template's in its order, the header
// changes in its date only (support/merge_check.h); the result, written,
// reads back as the same entries; it compiles whenever the source did; and
// a second update with the same template changes nothing (unless a comment
// held a NUL byte, which the writer leaves out).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "authoring/document.h"
#include "authoring/merge.h"
#include "authoring/source.h"
#include "authoring/source_writer.h"
#include "support/merge_check.h"
#include "support/source_text.h"

namespace {

using tolk::authoring::Document;
using tolk::authoring::Entry;

void fail(const std::string &what) {
  std::fprintf(stderr, "update_fuzz: %s\n", what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  tolk::authoring::MergeOptions options;
  options.fuzzy_matching = (data[0] & 1) == 0;
  options.previous = (data[0] & 2) != 0;
  const std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
  const size_t nul = rest.find('\0');
  const std::string source = rest.substr(0, nul);
  const std::string templ = nul == std::string::npos ? rest : rest.substr(nul + 1);

  Document old_doc, tpl_doc;
  if (!tolk_test::read_source_text(source, &old_doc) ||
      !tolk_test::read_source_text(templ, &tpl_doc))
    return 0;
  // Each new plural entry gets the declared number of forms: a header
  // that declares thousands makes an output too large to be worth fuzzing.
  const Entry *header = old_doc.header();
  if (header != nullptr && header->form_count > 0 &&
      tolk::authoring::declared_forms(old_doc.forms_of(*header)[0]) > 64)
    return 0;

  Document result;
  tolk::authoring::merge_documents(old_doc, tpl_doc, options, &result);
  if (const std::string problem = tolk_test::merge_problem(old_doc, tpl_doc, result);
      !problem.empty())
    fail(problem);

  const std::string text = tolk_test::written(result);
  const bool cleaned = tolk_test::nul_in_comments(result);
  Document back;
  if (!tolk_test::read_source_text(text, &back)) fail("the result does not read back");
  if (back.entries.size() != result.entries.size()) fail("the result reads back otherwise");
  for (size_t i = 0; i < back.entries.size(); ++i) {
    const Entry &a = result.entries[i], &b = back.entries[i];
    if (a.has_id != b.has_id || a.obsolete != b.obsolete || !tolk_test::same_key(a, b) ||
        a.has_plural != b.has_plural || a.plural != b.plural ||
        tolk_test::forms_of(result, a) != tolk_test::forms_of(back, b) ||
        (!cleaned && result.fuzzy(a) != back.fuzzy(b)))
      fail("entry " + std::to_string(i) + " reads back otherwise");
  }
  if (tolk_test::compiles(source) && !tolk_test::compiles(text))
    fail("the source compiles, the result does not");

  if (cleaned) return 0;
  Document again;
  tolk::authoring::merge_documents(back, tpl_doc, options, &again);
  if (tolk_test::written(again) != text) fail("a second update changed the result");
  return 0;
}
