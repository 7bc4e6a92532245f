// Loading and searching an arbitrary catalog image.  The input is the whole
// file; it goes through the in-memory half of the loader (no file I/O),
// then through the image check, and then a few messages are searched: fixed
// ones, pieces of the input, and the identifiers the image itself names.
// What must hold: no crash, no hang, no read outside the image (ASan), and
// every translation found lies inside the image and ends with its NUL.
// Each catalog is released again after its input, which the library itself
// never does, so that the leak checker sees a clean state.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/image.h"
#include "common/alloc.h"
#include "plural/plural.h"
#include "support/catalog_node.h"
#include "tolk.h"

namespace {

void check_problem(void *context, const tolk::CatalogProblem &problem) {
  const size_t size = *static_cast<const size_t *>(context);
  if (problem.what == nullptr || (problem.offset > size && size >= 28)) std::abort();
}

void check_result(const domain_catalog *c, const char *text, size_t length) {
  if (text == nullptr) return;
  if (length == 0) std::abort();
  // Without a conversion every result points into the image.
  if (text < c->image || text + length > c->image + c->image_size) std::abort();
  if (text[length - 1] != '\0') std::abort();
}

void search(catalog_file *node, const char *message) {
  const domain_catalog *c = node->catalog;
  size_t length = 0;
  const char *text = _nl_find_msg(node, nullptr, message, &length);
  check_result(c, text, length);
  const int64_t index = tolk::catalog_find_index(c, message);
  if (text != nullptr && index < 0) std::abort();
  if (index >= static_cast<int64_t>(c->string_count)) std::abort();
  if (index >= 0) {
    size_t stored_length = 0;
    const char *stored =
        tolk::catalog_translation(c, static_cast<uint32_t>(index), &stored_length);
    check_result(c, stored, stored_length);
    if (stored != text || stored_length != length) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // An output charset no converter knows: catalogs get no conversion, so
  // results stay in the image and no conversion pool builds up.
  setenv("OUTPUT_CHARSET", "tolk-fuzz-no-such-charset", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  size_t checked_size = size;
  tolk::catalog_check_image(reinterpret_cast<const char *>(data), size, true, check_problem,
                            &checked_size);

  char *image = static_cast<char *>(tolk::mem::alloc(size));
  if (image == nullptr) return 0;
  if (size != 0) std::memcpy(image, data, size);
  auto *node = static_cast<catalog_file *>(std::calloc(1, sizeof(catalog_file) + sizeof(void *)));
  node->file_name = "fuzz.mo";
  node->settled = 1;
  if (tolk::catalog_from_image(node, nullptr, image, size)) {
    const domain_catalog *c = node->catalog;
    if (c->image != image || c->image_size != size) std::abort();
    for (const char *fixed : {"", "Hello", "caf\xe9", "\xff", "a", "plural="}) search(node, fixed);
    // Pieces of the input, so that the fuzzer can steer the ids it searches.
    for (size_t k = 0; k < 4 && size > 0; ++k) {
      const size_t at = (k * 7919 + data[size - 1]) % size;
      std::string piece;
      for (size_t i = at; i < size && i < at + 48 && data[i] != 0; ++i)
        piece.push_back(static_cast<char>(data[i]));
      search(node, piece.c_str());
    }
    // The identifiers the image names (the first few and the last), which
    // drive the search down the hash table's real chains.
    const uint32_t n = c->string_count;
    for (uint32_t i = 0; i < n && i < 6; ++i) {
      for (uint32_t index : {i, n - 1 - i}) {
        uint32_t length;
        const char *id = tolk::descriptor_string(c->image, c->image_size, c->byte_swapped != 0,
                                                 c->identifiers, index, &length);
        if (id != nullptr) search(node, std::string(id).c_str());
      }
    }
    if (c->plural_rule != nullptr)
      for (uint32_t count : {0u, 1u, 2u, 5u, 11u, 101u, 0xFFFFFFFFu})
        (void)tolk::plural_evaluate(c->plural_rule, count);
  }
  tolk_test::discard_catalog(node->catalog);
  std::free(node);
  return 0;
}
