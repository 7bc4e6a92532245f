// Locale names and candidate catalog files: from a catalog directory, a
// locale name and a domain file name to the node whose catalog answers.
#ifndef TOLK_LOCALE_LOCALE_H
#define TOLK_LOCALE_LOCALE_H

#include <cstddef>

#include "tolk.h"  // the catalog_file and domain_binding records, PART_* bits

namespace tolk {

// The candidate node for DIRECTORY, the locale name LOCALE and DOMAIN_FILE
// ("LC_MESSAGES/app.mo"), loading candidates until one yields a catalog.
// LOCALE may be cut in place: pass a private copy.  NULL only when memory
// ran out; a non-NULL node need not have a catalog.  The same arguments
// give the same node at every call, as long as the alias files stay as
// they are; *LASTING (when not NULL) becomes false when this call cannot
// promise that, because memory or file descriptors ran short on the way
// (an alias file not read to its end, a codeset left unnormalized).  Its
// caller then keeps nothing of the answer.
catalog_file *find_domain(const char *directory, char *locale, const char *domain_file,
                          domain_binding *binding, bool *lasting = nullptr);

// The head mark of a node: set on a node that find_domain() resolved the
// locale name inside the node's own file name to, for a directory of
// DIRECTORY_LENGTH bytes and a locale name of LOCALE_LENGTH bytes.  A node
// made as another name's fallback is unmarked until a lookup of its own
// name resolves to it, so that finding it by name alone never stands in
// for that lookup.  Only nodes that make_l10nflist() made carry a mark.
bool is_head_of_own_name(const catalog_file *node, size_t directory_length,
                         size_t locale_length);
void mark_head_of_own_name(catalog_file *node, size_t directory_length, size_t locale_length);

// Splits NAME in place into its parts and returns the part mask.  The
// normalized codeset, when PART_NORMALIZED_CODESET is set, is allocated
// (tolk::mem) and belongs to the caller.
int explode_name(char *name, const char **language, const char **modifier,
                 const char **territory, const char **codeset,
                 const char **normalized_codeset, const char **special,
                 const char **sponsor, const char **revision);

// The normalized form of LENGTH bytes of CODESET ("ISO-8859-1" gives
// "iso88591"), newly allocated (tolk::mem), or NULL when memory ran out.
char *normalize_codeset(const char *codeset, size_t length);

// The first byte of NAME that is NUL, '_', '@', '+' or ','.
char *find_language(const char *name);

// Finds, or with CREATE non-zero makes, the node for a composed candidate
// file name, with its fallbacks.  NULL when absent (CREATE 0) or when
// memory ran out.
catalog_file *make_l10nflist(catalog_file **list, const char *directories,
                             size_t directories_length, int mask, const char *language,
                             const char *territory, const char *codeset,
                             const char *normalized_codeset, const char *modifier,
                             const char *special, const char *sponsor,
                             const char *revision, const char *file_name, int create);

// The locale name NAME stands for in the locale alias table, or NULL.  The
// result stays valid until the alias table next grows: copy it at once.
// *SETTLED (when not NULL) becomes false when a NULL answer may change: an
// alias file of the search path could not be read to its end (memory or
// file descriptors ran short), so a later lookup reads it again.
const char *expand_alias(const char *name, bool *settled = nullptr);

// Head of the process-wide list of candidate nodes, sorted by file_name in
// descending strcmp order.  Written only by make_l10nflist().
extern catalog_file *known_catalog_files;

// The list above for readers outside this room (tools list what a lookup
// loaded).
inline const catalog_file *catalog_files() { return known_catalog_files; }

// Test hooks; the library never calls them.
// Releases every node of known_catalog_files and its index, for tests that start
// over with lists whose nodes have no catalogs.  The lookup's memo of
// resolutions holds nodes too: a test that translates afterwards empties it
// as well (TEST_reset_caches() in lookup/lookup.h).
void TEST_forget_catalog_files();
// Whether the index of known_catalog_files is allocated (one block of the
// library's own), for tests that count blocks.
bool TEST_catalog_files_indexed();

}  // namespace tolk

#endif  // TOLK_LOCALE_LOCALE_H
