// The catalog of a domain for one catalog directory and one locale name.
//
// What earlier calls learned lives in the list of candidate nodes: a name
// met before is answered from it (an exact lookup of the unparsed name, which
// allocates nothing), and each candidate file is loaded at most once per
// process.  Only a name without a node of its own is expanded as an alias
// and parsed.
#include <cstring>

#include "catalog/catalog.h"
#include "common/alloc.h"
#include "common/observer.h"
#include "locale/locale.h"

namespace tolk {
namespace {

using observe::Event;
using observe::report;

constexpr int kBothCodesets = PART_CODESET | PART_NORMALIZED_CODESET;

// Loads NODE unless that was done before; true when it has a catalog.
// NO_REAL_FILE: the node was settled when it was made (two codesets in one
// name), so its settled state says nothing about an earlier load.
bool try_node(catalog_file *node, domain_binding *binding, bool no_real_file) {
  if (node->settled == 0)
    load_catalog(node, binding);  // reports what it found itself
  else
    report(Event::kCandidate, node->file_name,
           no_real_file ? "no real file" : "already loaded");
  return node->catalog != nullptr;
}

// The head node, then its fallbacks up to the first that has a catalog.
// Later fallbacks are left for the message search to load when it reaches
// them.
void try_candidates(catalog_file *head, domain_binding *binding, bool head_no_real_file) {
  if (try_node(head, binding, head_no_real_file)) return;
  for (catalog_file *const *f = head->fallbacks; *f != nullptr; ++f)
    if (try_node(*f, binding, false)) return;
}

// Releases the strings of one parse when the call returns.
struct ParseStrings {
  char *alias_copy = nullptr;
  const char *normalized_codeset = nullptr;
  ParseStrings() = default;
  ParseStrings(const ParseStrings &) = delete;
  ParseStrings &operator=(const ParseStrings &) = delete;
  ~ParseStrings() {
    mem::release(alias_copy);
    mem::release(const_cast<char *>(normalized_codeset));
  }
};

}  // namespace

catalog_file *known_domain(const char *directory, const char *locale, const char *domain_file) {
  return make_l10nflist(&known_catalog_files, directory, std::strlen(directory) + 1, 0, locale,
                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        domain_file, 0);
}

catalog_file *find_domain(const char *directory, char *locale, const char *domain_file,
                          domain_binding *binding) {
  const size_t directory_length = std::strlen(directory) + 1;

  // A node made under this very text (as a head or as someone's fallback)
  // answers without the alias table or the parser.
  catalog_file *node = known_domain(directory, locale, domain_file);
  if (node != nullptr) {
    try_candidates(node, binding, false);
    return node;
  }

  ParseStrings strings;
  char *name = locale;
  // The value lives in the alias table's pool, which may move when the
  // table next grows: parse a copy of it, never the caller's string.
  if (const char *alias = expand_alias(locale)) {
    report(Event::kAlias, locale, alias);
    strings.alias_copy = mem::dup(alias);
    if (strings.alias_copy == nullptr) return nullptr;
    name = strings.alias_copy;
  }

  const char *language, *modifier, *territory, *codeset, *normalized_codeset;
  const char *special, *sponsor, *revision;
  const int mask = explode_name(name, &language, &modifier, &territory, &codeset,
                                    &normalized_codeset, &special, &sponsor, &revision);
  strings.normalized_codeset = normalized_codeset;

  // The nodes copy their names, so nothing they keep points into NAME or
  // the normalized codeset, both released on return.
  node = make_l10nflist(&known_catalog_files, directory, directory_length, mask,
                            language, territory, codeset, normalized_codeset,
                            modifier, special, sponsor, revision, domain_file, 1);
  if (node == nullptr) return nullptr;
  try_candidates(node, binding, (mask & kBothCodesets) == kBothCodesets);
  return node;
}

}  // namespace tolk
