// The catalog of a domain for one catalog directory and one locale name.
//
// What earlier calls learned lives in the list of candidate nodes: each
// candidate file is loaded at most once per process.  A name is answered
// without the alias table and the parser only when the node made under
// its very text is the head that a full lookup of that name resolved to
// before (its head mark): a node first made as another name's fallback
// has a shorter chain of fallbacks, and an alias may stand for another
// name altogether, so such a node answers only once the full lookup shows
// that it is the head.  So a repeat answers as the first call did, and as
// a new process would.
#include <cstring>

#include "catalog/catalog.h"
#include "common/alloc.h"
#include "common/call_lock.h"
#include "common/observer.h"
#include "common/scratch.h"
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

// A copy of a locale name of usual length; longer ones move to the heap.
using LocaleText = Scratch<128>;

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

// The node made under the very text LOCALE for DIRECTORY and DOMAIN_FILE
// (as a head or as another name's fallback); NULL when there is none.
// Nothing is loaded, made or allocated beyond a scratch for a long name.
catalog_file *node_named(const char *directory, const char *locale, const char *domain_file) {
  return make_l10nflist(&known_catalog_files, directory, std::strlen(directory) + 1, 0, locale,
                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        domain_file, 0);
}

// Whether NODE's file name is DIRECTORY/LOCALE/DOMAIN_FILE (DIRECTORY and
// LOCALE of the lengths given).
bool named(const catalog_file *node, const char *directory, size_t directory_length,
           const char *locale, size_t locale_length, const char *domain_file) {
  const char *n = node->file_name;
  if (std::strncmp(n, directory, directory_length) != 0 || n[directory_length] != '/') return false;
  n += directory_length + 1;
  if (std::strncmp(n, locale, locale_length) != 0 || n[locale_length] != '/') return false;
  return std::strcmp(n + locale_length + 1, domain_file) == 0;
}

}  // namespace

catalog_file *find_domain(const char *directory, char *locale, const char *domain_file,
                          domain_binding *binding, bool *lasting) {
  bool ignored;
  if (lasting == nullptr) lasting = &ignored;
  *lasting = true;
  const uint64_t failures = mem::failures();
  const size_t directory_length = std::strlen(directory);
  const size_t locale_length = std::strlen(locale);

  // The head of this very name, found before: no alias table, no parser.
  catalog_file *known = node_named(directory, locale, domain_file);
  if (known != nullptr && is_head_of_own_name(known, directory_length, locale_length)) {
    try_candidates(known, binding, false);
    return known;
  }
  // Without a node of that name the head made below may be the first one;
  // its name is compared with the text before the parser cuts it.
  LocaleText text;
  const bool have_text = known == nullptr && text.ensure(locale_length + 1);
  if (have_text) std::memcpy(text.data(), locale, locale_length + 1);

  ParseStrings strings;
  char *name = locale;
  // The value lives in the alias table's pool, which may move when the
  // table next grows: parse a copy of it, never the caller's string.
  bool alias_settled;
  if (const char *alias = expand_alias(locale, &alias_settled)) {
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
  catalog_file *head = make_l10nflist(&known_catalog_files, directory, directory_length + 1, mask,
                                      language, territory, codeset, normalized_codeset,
                                      modifier, special, sponsor, revision, domain_file, 1);
  if (head == nullptr) return nullptr;
  // A lookup that ran short of memory (an alias file cut short, a codeset
  // left unnormalized) may have found another head than the next one will.
  *lasting = alias_settled && mem::failures() == failures;
  // The mark is state: a call that shares the lock leaves it to a later one.
  if (*lasting && !sync::on_shared_side() &&
      (known != nullptr ? head == known
                                    : have_text && named(head, directory, directory_length,
                                                         text.data(), locale_length, domain_file)))
    mark_head_of_own_name(head, directory_length, locale_length);
  try_candidates(head, binding, (mask & kBothCodesets) == kBothCodesets);
  return head;
}

}  // namespace tolk
