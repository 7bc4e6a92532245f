// Sources as text, for the fuzzers and tests of the authoring commands:
// read whole into a Document, written back, compiled.
#ifndef TOLK_TESTS_SUPPORT_SOURCE_TEXT_H
#define TOLK_TESTS_SUPPORT_SOURCE_TEXT_H

#include <string>
#include <string_view>
#include <vector>

#include "authoring/document.h"
#include "authoring/source.h"
#include "authoring/source_writer.h"

namespace tolk_test {

// Reads TEXT into *DOC, whose strings then point into TEXT; false when the
// reader found errors.
inline bool read_source_text(const std::string &text, tolk::authoring::Document *doc) {
  std::vector<tolk::authoring::Diagnostic> diagnostics;
  return tolk::authoring::read_document(text.data(), text.size(), doc, &diagnostics);
}

// Whether TEXT compiles: the compiler's reader finds no error.
inline bool compiles(std::string text) {
  tolk::authoring::MessageList messages;
  std::vector<tolk::authoring::Diagnostic> diagnostics;
  return tolk::authoring::read_source(text.data(), text.size(), {}, &messages, &diagnostics);
}

// Whether a comment of DOC holds a NUL byte, which the writer leaves out
// (a flag "fuzzy\0" then reads back as fuzzy).
inline bool nul_in_comments(const tolk::authoring::Document &doc) {
  for (const tolk::authoring::Comment &c : doc.comments)
    if (c.text.find('\0') != std::string_view::npos) return true;
  return false;
}

// DOC as the source writer writes it.
inline std::string written(const tolk::authoring::Document &doc) {
  tolk::authoring::Text out;
  tolk::authoring::write_document(&out, doc);
  return std::string(out.data(), out.size());
}

}  // namespace tolk_test

#endif  // TOLK_TESTS_SUPPORT_SOURCE_TEXT_H
