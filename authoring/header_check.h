// The checks of a source's header entry (the translation of msgid ""),
// read with the library's own header reader (catalog/catalog.h), so that
// what the compiler reports is what the library will do with the catalog:
// the charset it converts from (and whether this system's converter knows
// it), the plural rule and its number of forms.
#ifndef TOLK_AUTHORING_HEADER_CHECK_H
#define TOLK_AUTHORING_HEADER_CHECK_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tolk::authoring {

// What the library takes from a header.
struct HeaderFacts {
  bool plural_forms = false;  // the header names nplurals= or plural=
  bool rule = false;          // a usable rule: the library takes it with NPLURALS forms
  uint32_t nplurals = 2;      // the default rule's when RULE is false
};

// Each problem: an error (a catalog that must not be written) or a
// warning, at OFFSET in the header's text (std::string_view::npos: the
// header as a whole).
using HeaderReport = std::function<void(bool error, size_t offset, std::string text)>;

// Checks the header's decoded TEXT (the library reads it up to a NUL, and
// so does this).  PLACE names where a byte of the text stands ("line 4,
// column 30"), for messages that point at a second place.  Throws
// std::bad_alloc when memory runs out.
HeaderFacts check_header_text(std::string_view text, const HeaderReport &report,
                              const std::function<std::string(size_t offset)> &place);

}  // namespace tolk::authoring

#endif  // TOLK_AUTHORING_HEADER_CHECK_H
