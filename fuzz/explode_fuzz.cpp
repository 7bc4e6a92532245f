// Fuzzes locale-name splitting and candidate nodes.  The input, cut at its
// first NUL, is a locale name in a buffer of exactly its size (so the
// sanitizer sees any read past it); the raw bytes are also a codeset for
// normalization.  Checks:
//  - every part points into the buffer and ends inside it; the language is
//    the buffer itself;
//  - the mask names only the eight parts, never mixes the two forms, and
//    has a part for every bit; the normalized codeset is there exactly when
//    its bit is set;
//  - the normalized codeset holds lower-case letters and digits only;
//  - the node for the parts is absent from an empty list, made with
//    create, found again without being made twice; the list is sorted
//    descending without duplicates and every fallback is a one-directory
//    node.
// The nodes go on a private list, released after each input.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/alloc.h"
#include "tolk.h"

namespace {

constexpr const char *kFile = "LC_MESSAGES/app.mo";

void check(bool condition) {
  if (!condition) std::abort();
}

void check_part(const char *part, const char *begin, const char *end) {
  if (part == nullptr) return;
  check(part >= begin && part < end);
  check(std::memchr(part, '\0', static_cast<size_t>(end - part)) != nullptr);
}

void check_normalized(const char *normal, size_t limit) {
  const size_t length = std::strlen(normal);
  check(length <= limit + 3);
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(normal[i]);
    check(std::isdigit(c) || (std::isalpha(c) && !std::isupper(c)));
  }
}

void release_list(catalog_file *list) {
  while (list != nullptr) {
    catalog_file *next = list->next;
    tolk::mem::release(list);
    list = next;
  }
}

void check_list(const catalog_file *list) {
  for (const catalog_file *n = list; n != nullptr; n = n->next) {
    check(std::strncmp(n->file_name, "d1", 2) == 0 || std::strncmp(n->file_name, "d2", 2) == 0);
    if (n->next != nullptr) check(std::strcmp(n->file_name, n->next->file_name) > 0);
  }
}

void fuzz_nodes(int mask, const char *const parts[8], bool two_directories) {
  static const char kOne[] = "d1";
  static const char kTwo[] = "d1\0d2";
  const char *directories = two_directories ? kTwo : kOne;
  const size_t length = two_directories ? sizeof kTwo : sizeof kOne;
  catalog_file *list = nullptr;
  auto make = [&](int create) {
    return _nl_make_l10nflist(&list, directories, length, mask, parts[0], parts[1], parts[2],
                              parts[3], parts[4], parts[5], parts[6], parts[7], kFile,
                              create);
  };
  check(make(0) == nullptr);
  check(list == nullptr);
  catalog_file *node = make(1);
  if (node != nullptr) {
    size_t count = 0;
    for (const catalog_file *n = list; n != nullptr; n = n->next) ++count;
    check(make(0) == node);
    check(make(1) == node);
    size_t again = 0;
    for (const catalog_file *n = list; n != nullptr; n = n->next) ++again;
    check(again == count);
    check_list(list);
    for (catalog_file *const *f = node->fallbacks; *f != nullptr; ++f) {
      const char *fallback = (*f)->file_name;
      check(std::strncmp(fallback, "d1/", 3) == 0 || std::strncmp(fallback, "d2/", 3) == 0);
      check((*f)->settled == 0);
    }
  }
  release_list(list);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The raw bytes as a codeset (not NUL-terminated, exactly SIZE long).
  {
    std::vector<char> codeset(data, data + size);
    char *normal = _nl_normalize_codeset(codeset.data(), size);
    check(normal != nullptr);
    check_normalized(normal, size);
    tolk::mem::release(normal);
  }

  const void *nul = std::memchr(data, '\0', size);
  const size_t length = nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t *>(nul) - data) : size;
  std::vector<char> name(data, data + length);
  name.push_back('\0');
  const char *begin = name.data();
  const char *end = begin + name.size();

  const char *language_end = _nl_find_language(name.data());
  check(language_end >= begin && language_end < end);
  check(*language_end == '\0' || std::strchr("_@+,", *language_end) != nullptr);

  const char *language, *modifier, *territory, *codeset, *normal, *special, *sponsor,
      *revision;
  const int mask = _nl_explode_name(name.data(), &language, &modifier, &territory, &codeset,
                                    &normal, &special, &sponsor, &revision);
  check(language == begin);
  for (const char *part : {modifier, territory, codeset, special, sponsor, revision})
    check_part(part, begin, end);
  check((mask & ~0xff) == 0);
  check(!((mask & (PART_REVISION | PART_SPONSOR | PART_SPECIAL)) != 0 &&
          (mask & (PART_CODESET | PART_NORMALIZED_CODESET)) != 0));
  check((normal != nullptr) == ((mask & PART_NORMALIZED_CODESET) != 0));
  check(!(mask & PART_TERRITORY) || territory != nullptr);
  check(!(mask & PART_CODESET) || codeset != nullptr);
  check(!(mask & (PART_AUDIENCE | PART_MODIFIER)) || modifier != nullptr);
  check(!(mask & PART_SPECIAL) || special != nullptr);
  check(!(mask & PART_SPONSOR) || sponsor != nullptr);
  check(!(mask & PART_REVISION) || revision != nullptr);
  if (normal != nullptr) {
    check(codeset != nullptr && *codeset != '\0');
    check_normalized(normal, std::strlen(codeset));
  }

  const char *const parts[8] = {language, territory, codeset, normal,
                                modifier, special,   sponsor, revision};
  fuzz_nodes(mask, parts, (size & 1) != 0);
  tolk::mem::release(const_cast<char *>(normal));
  return 0;
}
