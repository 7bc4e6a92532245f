// The exported building blocks, for tools and tests: each forwards to the
// internal entry point of its subsystem (locale/locale.h, catalog/catalog.h,
// plural/plural.h, charset/charset.h).
#include "catalog/catalog.h"
#include "charset/charset.h"
#include "locale/locale.h"
#include "plural/plural.h"
#include "tolk.h"

extern "C" {

// Locale names and candidate files.

catalog_file *_nl_find_domain(const char *directory, char *locale, const char *domain_file,
                              domain_binding *binding) {
  // LOCALE is a writable char *, unlike the other strings here, so a caller passes a buffer and
  // not a literal.
  return tolk::find_domain(directory, locale, domain_file, binding);
}

int _nl_explode_name(char *name, const char **language, const char **modifier,
                     const char **territory, const char **codeset,
                     const char **normalized_codeset, const char **special,
                     const char **sponsor, const char **revision) {
  // The modifier comes before the territory here, while make_l10nflist takes it after both
  // codesets. The eight outputs share one type, so a swapped pair would still compile.
  return tolk::explode_name(name, language, modifier, territory, codeset, normalized_codeset,
                            special, sponsor, revision);
}

char *_nl_normalize_codeset(const char *codeset, size_t length) {
  return tolk::normalize_codeset(codeset, length);
}

char *_nl_find_language(const char *name) { return tolk::find_language(name); }

catalog_file *_nl_make_l10nflist(catalog_file **list, const char *directories,
                                 size_t directories_length, int mask, const char *language,
                                 const char *territory, const char *codeset,
                                 const char *normalized_codeset, const char *modifier,
                                 const char *special, const char *sponsor,
                                 const char *revision, const char *file_name, int create) {
  // Order is language, territory, codeset, normalized codeset, modifier: results of
  // _nl_explode_name must be passed by name, not in the order it lists them.
  return tolk::make_l10nflist(list, directories, directories_length, mask, language, territory,
                              codeset, normalized_codeset, modifier, special, sponsor, revision,
                              file_name, create);
}

const char *_nl_expand_alias(const char *name) { return tolk::expand_alias(name); }

// Catalogs.

void _nl_load_domain(catalog_file *node, domain_binding *binding) {
  // Nothing is returned, so this call itself does not report whether the load succeeded.
  tolk::load_catalog(node, binding);
}

char *_nl_find_msg(catalog_file *node, domain_binding *binding, const char *message,
                   size_t *length_out) {
  return tolk::find_message(node, binding, message, length_out);
}

// NODE is CATALOG's node; the header is read from CATALOG itself.
const char *_nl_init_domain_conv(catalog_file * /*node*/, domain_catalog *catalog,
                                 domain_binding *binding) {
  // Read first, because set_up_conversion takes the header entry as input.
  const tolk::HeaderEntry header = tolk::read_header_entry(catalog);
  tolk::set_up_conversion(catalog, binding, header);
  // The caller gets the header's text whatever the conversion setup did; its outcome is not
  // reported here.
  return header.text;
}

// Undoes _nl_init_domain_conv from the catalog alone; neither node nor binding is needed.
void _nl_free_domain_conv(domain_catalog *catalog) { tolk::tear_down_conversion(catalog); }

// Plural rules.

int32_t gettextparse__(plural_parse_context *context) { return tolk::plural_parse(context); }

void gettext_free_exp__(plural_expr *node) { tolk::plural_free(node); }

// The locale's charset.

const char *get_locale_charset(void) { return tolk::guess_locale_charset(); }

// Not interchangeable with get_locale_charset: despite the similar names, the two forward to
// different internal functions.
const char *locale_charset(void) { return tolk::locale_charset_name(); }

}  // extern "C"
