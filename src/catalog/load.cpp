// Loading a catalog file: the whole file is read once into one block and
// used in place from then on.  A node is loaded at most once; whatever the
// outcome it is settled, so a file that failed is never opened again.
#include <cstdio>

#include "catalog/catalog.h"
#include "catalog/image.h"
#include "common/alloc.h"
#include "common/observer.h"
#include "platform/platform.h"
#include "plural/plural.h"

namespace tolk {
namespace {

using observe::Event;

void reject(const catalog_file *node, const char *reason) {
  if (!observe::installed()) return;
  char text[96];
  std::snprintf(text, sizeof text, "not a valid catalog: %s", reason);
  observe::report(Event::kCandidate, node->file_name, text);
}

// The plural rule and count from the header, or the default pair.
void take_plural_rule(domain_catalog *catalog, const HeaderEntry &header) {
  catalog->plural_rule = plural_default_rule();
  catalog->plural_count = kDefaultPluralCount;
  if (header.plural_rule == nullptr) return;
  plural_parse_context context{header.plural_rule, nullptr};
  if (plural_parse(&context) != 0) return;
  catalog->plural_rule = context.tree;
  catalog->plural_count = header.plural_count;
}

// Remembers the first fatal problem of an image.
void note_first_fatal(void *context, const CatalogProblem &problem) {
  const char **first = static_cast<const char **>(context);
  if (problem.fatal && *first == nullptr) *first = problem.what;
}

}  // namespace

bool catalog_from_image(catalog_file *node, domain_binding *binding, char *image,
                        size_t size) {
  CatalogLayout layout;
  const char *problem = nullptr;
  const bool valid = catalog_read_layout(image, size, &layout, note_first_fatal, &problem);
  if (!layout.magic_ok) {
    mem::release(image);
    reject(node, problem);
    return false;
  }
  auto *catalog = static_cast<domain_catalog *>(mem::zalloc(1, sizeof(domain_catalog)));
  if (catalog == nullptr) {
    mem::release(image);
    observe::report(Event::kCandidate, node->file_name, "not loaded: out of memory");
    return false;
  }
  node->catalog = catalog;
  catalog->image = image;
  catalog->image_size = static_cast<uint32_t>(size);
  catalog->byte_swapped = layout.swapped ? 1 : 0;
  if (!valid) {
    node->catalog = nullptr;
    mem::release(catalog);
    mem::release(image);
    if (problem == kProblemRevision) {
      char text[48];
      std::snprintf(text, sizeof text, "revision %u", static_cast<unsigned>(layout.revision));
      reject(node, text);
    } else {
      reject(node, problem);
    }
    return false;
  }
  catalog->string_count = layout.string_count;
  catalog->identifiers = image_at(image, size, layout.identifiers_offset);
  catalog->translations = image_at(image, size, layout.translations_offset);
  // A hash table outside the image is not used; the search then bisects.
  catalog->hash_slot_count = layout.hash_inside ? layout.hash_slot_count : 0;
  catalog->hash_slots = image_at(image, size, layout.hash_offset);

  // The header is read once, here, and serves both the conversion and the
  // plural rule.
  const HeaderEntry header = read_header_entry(catalog);
  set_up_conversion(catalog, binding, header);
  take_plural_rule(catalog, header);
  observe::report(Event::kCandidate, node->file_name, "found");
  return true;
}

void load_catalog(catalog_file *node, domain_binding *binding) {
  node->settled = 1;
  node->catalog = nullptr;
  if (node->file_name == nullptr) return;

  platform::InputFile file(node->file_name);
  if (!file.is_open()) {
    observe::report(Event::kCandidate, node->file_name, "absent");
    return;
  }
  uint64_t file_size = 0;
  switch (file.examine(&file_size)) {
    case platform::InputFile::Kind::kUnknown:
      return reject(node, "cannot examine the file");
    case platform::InputFile::Kind::kOther:
      return reject(node, "not a regular file");
    case platform::InputFile::Kind::kRegular:
      break;
  }
  if (file_size < kCatalogHeaderSize) return reject(node, kProblemTooShort);
  // The record keeps the size in 32 bits, as the format's offsets are.
  if (file_size > UINT32_MAX) return reject(node, "too large");
  const size_t size = static_cast<size_t>(file_size);

  char *image = static_cast<char *>(mem::alloc(size));
  if (image == nullptr) {
    observe::report(Event::kCandidate, node->file_name, "not loaded: out of memory");
    return;
  }
  if (const char *failure = file.read_all(image, size)) {
    mem::release(image);
    return reject(node, failure);
  }
  file.close();
  catalog_from_image(node, binding, image, size);
}

}  // namespace tolk
