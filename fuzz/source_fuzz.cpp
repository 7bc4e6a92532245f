// The catalog source reader.  The input is a source file.  What must hold:
// no crash or hang on any input, and whatever the reader accepts makes a
// catalog that passes the checks of `tolk inspect` (the loader's deep image
// check accepts it, the library loads it) in which the library's search
// finds every compiled message, at its own entry, with its translation.
// Both hash flavours and both byte orders are tried, chosen by the input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/image.h"
#include "support/catalog_builder.h"
#include "common/alloc.h"
#include "support/catalog_node.h"
#include "tolk.h"
#include "authoring/source.h"

namespace {

void no_fatal_problem(void *, const tolk::CatalogProblem &problem) {
  if (problem.fatal) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The reader decodes in place.
  std::vector<char> text(data, data + size);
  tolk::authoring::MessageList messages;
  std::vector<tolk::authoring::Diagnostic> diagnostics;
  tolk::authoring::SourceOptions options;
  options.use_fuzzy = size > 0 && (data[0] & 1) != 0;
  const bool ok = tolk::authoring::read_source(text.data(), size, options, &messages, &diagnostics);
  for (const tolk::authoring::Diagnostic &d : diagnostics)
    if (d.line == 0 || d.column == 0 || d.text.empty()) std::abort();
  if (!ok) return 0;

  tolk::writer::Options layout;
  layout.signed_hash = size > 1 && (data[size - 1] & 1) != 0;
  layout.swapped = size > 1 && (data[size - 1] & 2) != 0;
  layout.sort = false;  // the reader's order must be the catalog's
  size_t image_size = 0;
  char *image = tolk::writer::build_image(messages.data(), messages.size(), layout, &image_size);
  if (image == nullptr) std::abort();
  if (!tolk::catalog_check_image(image, image_size, true, no_fatal_problem, nullptr))
    std::abort();

  tolk_test::OwnedNode node("fuzz.mo");
  node.get()->settled = 1;
  if (!tolk::catalog_from_image(node.get(), nullptr, image, image_size)) std::abort();
  const domain_catalog *catalog = node.catalog();
  if (catalog->string_count != messages.size()) std::abort();
  for (size_t i = 0; i < messages.size(); ++i) {
    const tolk::writer::Message &m = messages[i];
    const std::string key(m.id, strnlen(m.id, m.id_length));  // as looked up
    const int64_t index = tolk::catalog_find_index(catalog, key.c_str());
    if (index < 0 || static_cast<size_t>(index) != i) std::abort();
    uint32_t id_length = 0;
    const char *id = tolk::descriptor_string(catalog->image, catalog->image_size,
                                             catalog->byte_swapped != 0, catalog->identifiers,
                                             static_cast<uint32_t>(index), &id_length);
    if (id == nullptr || std::string(id, id_length) != std::string(m.id, m.id_length))
      std::abort();
    size_t length = 0;
    const char *found =
        tolk::catalog_translation(catalog, static_cast<uint32_t>(index), &length);
    if (found == nullptr || length != m.translation_length + 1 ||
        std::memcmp(found, m.translation, m.translation_length) != 0)
      std::abort();
  }
  return 0;
}
