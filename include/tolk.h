/*
 * tolk.h - message catalogs for C and C++ programs.
 *
 * An application asks tolk for the translation of a message; tolk finds the
 * binary catalog of the text domain for the locale category and the user's
 * preferred locales, looks the message up, converts it to the output
 * character set and returns it.  Without a translation the message itself
 * comes back, so a translation call always yields a usable string.
 *
 * Conventions that hold for every call declared here:
 *
 *  - Strings are NUL-terminated byte strings; lengths count bytes.
 *  - Every string or record returned belongs to the library (or is the
 *    caller's own argument).  The caller never modifies or frees it.
 *    Unless a call says otherwise it stays valid for the life of the process.
 *  - Failures are silent: nothing is printed, logged or thrown.  Translation
 *    calls never fail (they fall back to the untranslated message) and leave
 *    errno as they found it.  Domain and binding calls report exhausted
 *    memory by returning NULL and leaving their state unchanged.
 *  - Threads.  The default build has no locks: calls must not overlap, and a
 *    threaded program serialises its calls into the library.  A library
 *    built with TOLK_THREAD_SAFE takes every call from any number of threads
 *    at once.  There translations still stay valid for the life of the
 *    process, but a string that a call below says a later call releases
 *    may be released by another thread's call at any time: threads do not
 *    keep it (they copy it at once).  The exported variables and the records they
 *    reach are read without the lock: read them only while no other thread
 *    calls the library.  Changing the environment while another thread
 *    calls the library is unsafe in C itself (getenv is not guarded against
 *    setenv): set it before threads start.
 *
 * Category numbers.  This library uses its own platform's numbers, which are
 * not those of every host: TOLK_LC_MESSAGES is 1729.  The standard LC_* names
 * are defined here only when the host's <locale.h> has not defined them.  On
 * a host whose <locale.h> defines LC_MESSAGES (Linux does, as 5), the
 * standard name keeps the host's value and means another category to this
 * library: pass TOLK_LC_* numbers to dcgettext() and dcngettext().  To keep
 * both headers consistent whatever the order of inclusion, this header
 * includes <locale.h> itself when the host has one.
 *
 * Programs that also see the host's own declarations of the nine standard
 * names (for example C++ code that includes <locale>) define
 * TOLK_NO_STANDARD_NAMES before including this header and call the inner
 * layer (gettext__, dgettext__, ...), which behaves identically, and the
 * context calls under their tolk_ names; C++17 programs may include
 * tolk.hpp instead, which declares the calls in namespace tolk.
 */
#ifndef TOLK_H
#define TOLK_H

#include <stddef.h>
#include <stdint.h>

#if defined(__has_include)
#if __has_include(<locale.h>)
#include <locale.h>
#endif
#else
#include <locale.h>
#endif

#define TOLK_VERSION_MAJOR 1
#define TOLK_VERSION_MINOR 0
#define TOLK_VERSION_PATCH 0
#define TOLK_VERSION_STRING "1.0.0"

/* Category numbers of this library. */
#define TOLK_LC_ALL 0
#define TOLK_LC_COLLATE 1
#define TOLK_LC_CTYPE 2
#define TOLK_LC_MONETARY 3
#define TOLK_LC_NUMERIC 4
#define TOLK_LC_TIME 5
#define TOLK_LC_MESSAGES 1729

/* The standard names, only where the host gives them no value of its own. */
#ifndef LC_ALL
#define LC_ALL TOLK_LC_ALL
#endif
#ifndef LC_COLLATE
#define LC_COLLATE TOLK_LC_COLLATE
#endif
#ifndef LC_CTYPE
#define LC_CTYPE TOLK_LC_CTYPE
#endif
#ifndef LC_MONETARY
#define LC_MONETARY TOLK_LC_MONETARY
#endif
#ifndef LC_NUMERIC
#define LC_NUMERIC TOLK_LC_NUMERIC
#endif
#ifndef LC_TIME
#define LC_TIME TOLK_LC_TIME
#endif
#ifndef LC_MESSAGES
#define LC_MESSAGES TOLK_LC_MESSAGES
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The records below end in flexible array members, standard C99 and a
 * common extension of C++ compilers; keep pedantic C++ builds quiet. */
#if defined(__cplusplus) && defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wc99-extensions"
#pragma clang diagnostic ignored "-Wzero-length-array"
#elif defined(__cplusplus) && defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#endif

/* ------------------------------------------------------------------------
 * Records that callers may see.  They are plain C structs; the library
 * allocates them with malloc and keeps them for the life of the process.
 * ------------------------------------------------------------------------ */

/* One bound text domain (bindtextdomain, bind_textdomain_codeset).  The
 * list headed by _nl_domain_bindings__ is sorted ascending by domain_name
 * (strcmp order) and holds at most one record per domain. */
typedef struct domain_binding {
  struct domain_binding *next;
  /* Catalog directory; never NULL.  Either a shared value, stored once and
   * kept for the life of the process (a value of _nl_default_dirname__, or
   * the standard directory that a lookup put in place of a directory
   * beginning with '/', which may carry the drive of HOME), or a string of
   * the binding's own, released when a binding call changes the directory
   * (a lookup's rewrite keeps it valid). */
  char *directory;
  /* Incremented each time a codeset is stored in the record. */
  int32_t codeset_changes;
  /* Requested output codeset, or NULL. */
  char *codeset;
  /* The domain name, stored inside the record. */
  char domain_name[];
} domain_binding;

/* Bits of a locale-name part mask (_nl_explode_name, _nl_make_l10nflist). */
#define PART_REVISION 0x01
#define PART_SPONSOR 0x02
#define PART_SPECIAL 0x04
#define PART_NORMALIZED_CODESET 0x08
#define PART_CODESET 0x10
#define PART_TERRITORY 0x20
#define PART_AUDIENCE 0x40
#define PART_MODIFIER 0x80
#define PARTS_SPONSOR_FORM 0x47
#define PARTS_CODESET_FORM 0x98

/* Operation codes of a plural rule node. */
enum {
  PLURAL_N = 0,
  PLURAL_CONST = 1,
  PLURAL_NOT = 2,
  PLURAL_MUL = 3,
  PLURAL_DIV = 4,
  PLURAL_MOD = 5,
  PLURAL_ADD = 6,
  PLURAL_SUB = 7,
  PLURAL_LT = 8,
  PLURAL_GT = 9,
  PLURAL_LE = 10,
  PLURAL_GE = 11,
  PLURAL_EQ = 12,
  PLURAL_NE = 13,
  PLURAL_AND = 14,
  PLURAL_OR = 15,
  PLURAL_COND = 16
};

/* One node of a parsed plural rule.  Arity 0 nodes are PLURAL_N or
 * PLURAL_CONST (with u.number); the others use their first `arity`
 * operands, each non-NULL. */
typedef struct plural_expr {
  int32_t arity;
  uint32_t op;
  union {
    uint32_t number;
    struct plural_expr *operands[3];
  } u;
} plural_expr;

/* Argument of gettextparse__: set cursor to the rule text; on result 0
 * tree holds the parsed rule, which then belongs to the caller. */
typedef struct plural_parse_context {
  const char *cursor;
  plural_expr *tree;
} plural_parse_context;

/* A loaded catalog file.  The whole file lies in `image`; the descriptor
 * tables and hash slots point into it.  Words in the image are in the
 * writer's byte order (byte_swapped is 1 when that differs from the host's)
 * and may be unaligned, so the table pointers are byte pointers. */
typedef struct domain_catalog {
  const char *image;
  uint32_t image_size;
  int32_t byte_swapped;
  uint32_t string_count;
  const char *identifiers;
  const char *translations;
  uint32_t hash_slot_count;
  const char *hash_slots;
  int32_t codeset_changes_seen;
  /* iconv descriptor, or (void *)-1 for "no conversion". */
  void *converter;
  /* Per-message converted entries; NULL, a table, or (char **)-1 when the
   * table could not be allocated. */
  char **converted;
  const plural_expr *plural_rule;
  uint32_t plural_count;
} domain_catalog;

/* One candidate catalog file name.  All nodes hang on one process-wide list
 * sorted by file_name in descending strcmp order. */
typedef struct catalog_file {
  const char *file_name;
  int settled;
  domain_catalog *catalog;
  struct catalog_file *next;
  /* Less specific candidates, most specific first, ended by NULL. */
  struct catalog_file *fallbacks[];
} catalog_file;

#if defined(__cplusplus) && defined(__clang__)
#pragma clang diagnostic pop
#elif defined(__cplusplus) && defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

/* ------------------------------------------------------------------------
 * The public calls.  The nine standard names (gettext, ..., and the
 * context calls pgettext, ...) are declared at the end of this header,
 * unless TOLK_NO_STANDARD_NAMES is defined.
 * ------------------------------------------------------------------------ */


/* The inner layer: the same nine operations with the same results. */
char *gettext__(const char *msgid);
char *dgettext__(const char *domain, const char *msgid);
char *dcgettext__(const char *domain, const char *msgid, int32_t category);
char *ngettext__(const char *msgid, const char *plural, uint32_t count);
char *dngettext__(const char *domain, const char *msgid, const char *plural,
                  uint32_t count);
char *dcngettext__(const char *domain, const char *msgid, const char *plural,
                   uint32_t count, int32_t category);
char *textdomain__(const char *domain);
char *bindtextdomain__(const char *domain, const char *directory);
char *bind_textdomain_codeset__(const char *domain, const char *codeset);

/* The lookup driver behind every translation call.  PLURAL_MESSAGE and
 * COUNT are read only when PLURAL is non-zero. */
char *dcigettext__(const char *domain, const char *message,
                   const char *plural_message, int32_t plural, uint32_t count,
                   int32_t category);

/* ------------------------------------------------------------------------
 * Building blocks.  Exported for tools and tests; applications rarely need
 * them.  The same ownership rules hold.
 * ------------------------------------------------------------------------ */

/* The candidate node for DIRECTORY, the locale name LOCALE and DOMAIN_FILE
 * ("LC_MESSAGES/app.mo"), loading candidates until one yields a catalog.
 * LOCALE may be cut in place (its separators become NUL bytes): pass a
 * private copy.  NULL only when memory ran out; a non-NULL node need not
 * have a catalog. */
catalog_file *_nl_find_domain(const char *directory, char *locale,
                              const char *domain_file,
                              domain_binding *binding);
/* Loads NODE's file once: afterwards node->settled is 1 and node->catalog
 * holds the catalog or NULL. */
void _nl_load_domain(catalog_file *node, domain_binding *binding);
/* The translation of MESSAGE in NODE's catalog (loaded on first use),
 * converted to the output charset when the catalog converts, or NULL.  On
 * success *LENGTH_OUT receives its size including the final NUL (for
 * plural forms: all forms and their NULs); otherwise it is not written. */
char *_nl_find_msg(catalog_file *node, domain_binding *binding,
                   const char *message, size_t *length_out);
/* Sets up CATALOG's output conversion and returns its header text (NULL
 * when it has none).  The header is read from CATALOG itself, NODE's
 * catalog; nothing is loaded or searched through NODE. */
const char *_nl_init_domain_conv(catalog_file *node, domain_catalog *catalog,
                                 domain_binding *binding);
/* Tears down CATALOG's output conversion; translations returned earlier
 * stay valid. */
void _nl_free_domain_conv(domain_catalog *catalog);
/* Splits NAME in place into its parts and returns the part mask.  The
 * normalized codeset, when PART_NORMALIZED_CODESET is set, is allocated and
 * belongs to the caller (free()). */
int _nl_explode_name(char *name, const char **language, const char **modifier,
                     const char **territory, const char **codeset,
                     const char **normalized_codeset, const char **special,
                     const char **sponsor, const char **revision);
/* The normalized form of LENGTH bytes of CODESET ("ISO-8859-1" gives
 * "iso88591"), newly allocated (the caller frees it), or NULL when memory
 * ran out. */
char *_nl_normalize_codeset(const char *codeset, size_t length);
/* The first byte of NAME that is NUL, '_', '@', '+' or ','. */
char *_nl_find_language(const char *name);
/* Finds, or with CREATE non-zero makes, the node for a composed candidate
 * file name, with its fallbacks.  NULL when absent (CREATE 0) or when
 * memory ran out. */
catalog_file *_nl_make_l10nflist(
    catalog_file **list, const char *directories, size_t directories_length,
    int mask, const char *language, const char *territory, const char *codeset,
    const char *normalized_codeset, const char *modifier, const char *special,
    const char *sponsor, const char *revision, const char *file_name,
    int create);
/* The locale name NAME stands for in the locale alias table, or NULL.  The
 * result stays valid until the alias table next grows: copy it at once. */
const char *_nl_expand_alias(const char *name);
/* Parses a plural rule: 0 on success (context->tree holds it), 1 on a
 * syntax error or exhausted memory, 2 when nesting is too deep. */
int32_t gettextparse__(plural_parse_context *context);
/* Releases a parsed plural rule; NULL does nothing. */
void gettext_free_exp__(plural_expr *node);
/* The charset of the user's locale as guessed from LC_ALL, LC_CTYPE or
 * LANG; the stored _locale_charset when nothing is recognised (may be
 * NULL). */
const char *get_locale_charset(void);
/* The locale's charset after the charset alias table; never NULL. */
const char *locale_charset(void);

/* ------------------------------------------------------------------------
 * Process-wide variables.
 * ------------------------------------------------------------------------ */

/* Head of the sorted list of bindings; NULL at load. */
extern domain_binding *_nl_domain_bindings__;
/* The current default domain; never NULL. */
extern const char *_nl_current_default_domain__;
/* "messages", the domain used when none was ever set. */
extern const char _nl_default_default_domain__[];
/* The default catalog directory, refreshed by every translation and binding
 * call; NULL at load.  Every value it has held stays valid. */
extern const char *_nl_default_dirname__;
/* Incremented whenever a binding is created or changed and at every
 * successful setting of the default domain; never read by the library. */
extern int32_t _nl_msg_cat_cntr;
/* The charset store of get_locale_charset; NULL at load. */
extern const char *_locale_charset;

#ifdef __cplusplus
}
#endif

/* ------------------------------------------------------------------------
 * Messages with a context.
 *
 * One source text may need two translations ("Open" in a menu, "Open" as a
 * state).  A catalog keeps such a message under the key CONTEXT, the byte
 * 0x04, MSGID.  The calls below join that key and look it up through the
 * inner layer; they are inline functions, so they add no name to
 * the library's exported interface.
 *
 *  - Without a translation they return the caller's own MSGID (the plural
 *    calls: MSGID when COUNT is 1, PLURAL for every other count, as
 *    ngettext does), never the joined key, so comparing the result with
 *    MSGID tells "untranslated".
 *  - A NULL MSGID gives NULL.  A NULL CONTEXT is a plain lookup of MSGID;
 *    the empty context "" is a context of its own.
 *  - The result is a translation (valid for the life of the process) or
 *    the caller's own MSGID or PLURAL; it is const: never modify it.
 *  - errno is as the caller left it.
 *  - A key of up to TOLK_CONTEXT_KEY_STACK bytes (context, 0x04, msgid and
 *    the final NUL) is joined on the caller's stack (a buffer of twice that
 *    size, the key at a place taken from MSGID's address); a longer
 *    one is allocated with TOLK_CONTEXT_MALLOC and released with
 *    TOLK_CONTEXT_FREE (malloc and free, unless the program defines both
 *    before including this header).  When that allocation fails the
 *    untranslated MSGID (or PLURAL) comes back.
 * ------------------------------------------------------------------------ */

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#define TOLK_CONTEXT_KEY_STACK 256

#if defined(TOLK_CONTEXT_MALLOC) != defined(TOLK_CONTEXT_FREE)
#error "tolk.h: define both TOLK_CONTEXT_MALLOC and TOLK_CONTEXT_FREE, or neither"
#endif
#ifndef TOLK_CONTEXT_MALLOC
#define TOLK_CONTEXT_MALLOC(size) malloc(size)
#define TOLK_CONTEXT_FREE(block) free(block)
#endif

/* In C each translation unit has its own copy (no external definition is
 * needed); in C++ the calls are inline functions of their own, so that the
 * inline calls of tolk.hpp refer to the same function everywhere. */
#ifdef __cplusplus
#define TOLK_INLINE inline
#else
#define TOLK_INLINE static inline
#endif

#ifdef __cplusplus
#define TOLK_IMPL_CHARS(block) static_cast<char *>(block)
#else
#define TOLK_IMPL_CHARS(block) (block)
#endif

/* The rare path of a context call, kept out of the common one where the
 * compiler knows how; in C a static function, which a translation unit may
 * leave unused. */
#if defined(__cplusplus) && (defined(__GNUC__) || defined(__clang__))
#define TOLK_IMPL_COLD inline __attribute__((noinline, cold))
#elif defined(__clang__)
#define TOLK_IMPL_COLD static inline __attribute__((noinline, cold))
#elif defined(__GNUC__)
#define TOLK_IMPL_COLD static __attribute__((noinline, cold, unused))
#else
#define TOLK_IMPL_COLD TOLK_INLINE
#endif

/* The lookup of KEY, joined by a caller below: the result, with the key
 * itself (which an untranslated lookup gives back) replaced by MSGID. */
TOLK_INLINE const char *tolk_impl_key_lookup(const char *domain, const char *key,
                                             const char *msgid, const char *plural,
                                             int is_plural, uint32_t count,
                                             int32_t category) {
  const char *result = is_plural ? dcngettext__(domain, key, plural, count, category)
                                 : dcgettext__(domain, key, category);
  return result == key ? msgid : result;
}

/* A key longer than the stack buffer, joined on the heap; not for direct
 * use.  A size that would wrap is refused like one the heap refuses: then
 * the untranslated text comes back. */
TOLK_IMPL_COLD const char *tolk_impl_heap_context(
    const char *domain, const char *context, size_t context_length, const char *msgid,
    size_t msgid_length, const char *plural, int is_plural, uint32_t count,
    int32_t category) {
  const char *result;
  char *key;
  int saved_errno = errno;
  key = context_length <= SIZE_MAX / 2 && msgid_length <= SIZE_MAX / 2 - 2
            ? TOLK_IMPL_CHARS(TOLK_CONTEXT_MALLOC(context_length + msgid_length + 2))
            : NULL;
  errno = saved_errno;
  if (key == NULL) return is_plural && count != 1 ? plural : msgid;
  memcpy(key, context, context_length);
  key[context_length] = '\004';
  memcpy(key + context_length + 1, msgid, msgid_length);
  key[context_length + 1 + msgid_length] = '\0';
  result = tolk_impl_key_lookup(domain, key, msgid, plural, is_plural, count, category);
  saved_errno = errno;
  TOLK_CONTEXT_FREE(key);
  errno = saved_errno;
  return result;
}

/* Where in its stack buffer a context call joins the key of MSGID.  The
 * library remembers recent lookups by the address of the key, so a key
 * joined at one fixed address would be looked up afresh whenever a call
 * site asks for another message than its last one; an offset taken from
 * MSGID's own address gives the messages of a call site (literals, or
 * strings that stay put) addresses of their own. */
#define TOLK_IMPL_KEY_SPREAD 256
TOLK_INLINE size_t tolk_impl_key_offset(const char *msgid) {
  /* The low byte tells apart the literals of one unit, the next one blocks
   * of aligned strings (which share their low bits). */
  const uintptr_t address = (uintptr_t)msgid;
  return (size_t)((address ^ (address >> 8)) & (TOLK_IMPL_KEY_SPREAD - 1));
}

/* The common path of a context call, inlined where the compiler knows how:
 * with literal arguments the lengths and the copies are then the
 * compiler's work. */
#if defined(__GNUC__) || defined(__clang__)
#define TOLK_IMPL_HOT TOLK_INLINE __attribute__((always_inline))
#else
#define TOLK_IMPL_HOT TOLK_INLINE
#endif

/* The six context calls share this one; not for direct use. */
TOLK_IMPL_HOT const char *tolk_impl_context(const char *domain, const char *context,
                                            const char *msgid, const char *plural,
                                            int is_plural, uint32_t count,
                                            int32_t category) {
  char buffer[TOLK_CONTEXT_KEY_STACK + TOLK_IMPL_KEY_SPREAD];
  char *const key = buffer + tolk_impl_key_offset(msgid);
  size_t context_length, msgid_length;
  if (msgid == NULL) return NULL;
  if (context == NULL)
    return is_plural ? dcngettext__(domain, msgid, plural, count, category)
                     : dcgettext__(domain, msgid, category);
  context_length = strlen(context);
  msgid_length = strlen(msgid);
  if (msgid_length >= TOLK_CONTEXT_KEY_STACK - 1 ||
      context_length >= TOLK_CONTEXT_KEY_STACK - 1 - msgid_length)
    return tolk_impl_heap_context(domain, context, context_length, msgid, msgid_length,
                                  plural, is_plural, count, category);
  memcpy(key, context, context_length);
  key[context_length] = '\004';
  memcpy(key + context_length + 1, msgid, msgid_length);
  key[context_length + 1 + msgid_length] = '\0';
  return tolk_impl_key_lookup(domain, key, msgid, plural, is_plural, count, category);
}

/* Translation of MSGID in CONTEXT, in the current default domain, category
 * TOLK_LC_MESSAGES. */
TOLK_IMPL_HOT const char *tolk_pgettext(const char *context, const char *msgid) {
  return tolk_impl_context(NULL, context, msgid, NULL, 0, 0, TOLK_LC_MESSAGES);
}
/* The same in DOMAIN (NULL: the current default domain). */
TOLK_IMPL_HOT const char *tolk_dpgettext(const char *domain, const char *context,
                                         const char *msgid) {
  return tolk_impl_context(domain, context, msgid, NULL, 0, 0, TOLK_LC_MESSAGES);
}
/* The same in DOMAIN for CATEGORY (a TOLK_LC_* number). */
TOLK_IMPL_HOT const char *tolk_dcpgettext(const char *domain, const char *context,
                                          const char *msgid, int32_t category) {
  return tolk_impl_context(domain, context, msgid, NULL, 0, 0, category);
}
/* Plural translation of MSGID in CONTEXT chosen by COUNT. */
TOLK_IMPL_HOT const char *tolk_npgettext(const char *context, const char *msgid,
                                         const char *plural, uint32_t count) {
  return tolk_impl_context(NULL, context, msgid, plural, 1, count, TOLK_LC_MESSAGES);
}
TOLK_IMPL_HOT const char *tolk_dnpgettext(const char *domain, const char *context,
                                          const char *msgid, const char *plural,
                                          uint32_t count) {
  return tolk_impl_context(domain, context, msgid, plural, 1, count, TOLK_LC_MESSAGES);
}
TOLK_IMPL_HOT const char *tolk_dcnpgettext(const char *domain, const char *context,
                                           const char *msgid, const char *plural,
                                           uint32_t count, int32_t category) {
  return tolk_impl_context(domain, context, msgid, plural, 1, count, category);
}

/* The same six for string literals, joined by the compiler: no copy, no
 * buffer, and the cost of the plain call of the joined key.  CONTEXT and
 * MSGID must be string literals (anything else, NULL included, does not
 * compile); the other arguments are evaluated once each.  The results are
 * those of the calls above.
 *
 *   puts(TOLK_PGETTEXT("menu", "Open"));
 */
#define TOLK_PGETTEXT(context, msgid) \
  TOLK_DCPGETTEXT(NULL, context, msgid, TOLK_LC_MESSAGES)
#define TOLK_DPGETTEXT(domain, context, msgid) \
  TOLK_DCPGETTEXT(domain, context, msgid, TOLK_LC_MESSAGES)
#define TOLK_DCPGETTEXT(domain, context, msgid, category) \
  tolk_impl_joined((domain), "" context "\004" msgid "", (msgid), NULL, 0, 0, (category))
#define TOLK_NPGETTEXT(context, msgid, plural, count) \
  TOLK_DCNPGETTEXT(NULL, context, msgid, plural, count, TOLK_LC_MESSAGES)
#define TOLK_DNPGETTEXT(domain, context, msgid, plural, count) \
  TOLK_DCNPGETTEXT(domain, context, msgid, plural, count, TOLK_LC_MESSAGES)
#define TOLK_DCNPGETTEXT(domain, context, msgid, plural, count, category)           \
  tolk_impl_joined((domain), "" context "\004" msgid "", (msgid), (plural), 1, (count), \
                   (category))

/* The lookup behind the literal forms; not for direct use.  KEY is the
 * joined literal, MSGID the caller's own.  A plural lookup gives KEY back
 * untranslated for a count of 1, and for another count only when PLURAL is
 * the same literal as KEY. */
TOLK_INLINE const char *tolk_impl_joined(const char *domain, const char *key,
                                         const char *msgid, const char *plural,
                                         int is_plural, uint32_t count,
                                         int32_t category) {
  const char *result = tolk_impl_key_lookup(domain, key, msgid, plural, is_plural, count,
                                            category);
  return result == msgid && is_plural && count != 1 ? plural : result;
}

#endif /* TOLK_H */

/* ------------------------------------------------------------------------
 * The standard names: the nine calls and the six context calls.  Outside
 * the include guard, so that a later inclusion without
 * TOLK_NO_STANDARD_NAMES still declares them (tolk.hpp includes this header
 * with the macro defined).
 * ------------------------------------------------------------------------ */
#if !defined(TOLK_NO_STANDARD_NAMES) && !defined(TOLK_STANDARD_NAMES_DECLARED)
#define TOLK_STANDARD_NAMES_DECLARED 1

#ifdef __cplusplus
extern "C" {
#endif

/* Translation of MSGID in the current default domain, category
 * TOLK_LC_MESSAGES.  Returns a string owned by the library, or MSGID itself
 * when there is no translation; NULL only for a NULL MSGID. */
char *gettext(const char *msgid);
/* The same in DOMAIN (NULL: the current default domain). */
char *dgettext(const char *domain, const char *msgid);
/* The same in DOMAIN for CATEGORY (a TOLK_LC_* number). */
char *dcgettext(const char *domain, const char *msgid, int32_t category);
/* Plural translation chosen by COUNT.  Without a translation: MSGID when
 * COUNT is 1, PLURAL for every other count. */
char *ngettext(const char *msgid, const char *plural, uint32_t count);
char *dngettext(const char *domain, const char *msgid, const char *plural,
                uint32_t count);
char *dcngettext(const char *domain, const char *msgid, const char *plural,
                 uint32_t count, int32_t category);
/* Sets the default domain (NULL: query; "" or "messages": the initial
 * domain).  Returns the default domain after the call, or NULL when memory
 * ran out (then nothing changed).  The string returned is released by a
 * later call that changes the default domain; in a thread-safe build that
 * may be another thread's call at any time, so threads do not keep it. */
char *textdomain(const char *domain);
/* Binds DOMAIN to DIRECTORY (NULL: query).  Returns the directory the
 * binding holds after the call, which may differ from the argument (the
 * platform's directory rules), or NULL for a NULL or empty DOMAIN or when
 * memory ran out.  The string returned stays valid until the binding's
 * directory is changed again, which in a thread-safe build another thread
 * may do at any time: threads do not keep it. */
char *bindtextdomain(const char *domain, const char *directory);
/* Binds DOMAIN's output codeset (NULL: query).  Returns the codeset after
 * the call (NULL when none is bound), or NULL on failure.  The string
 * returned stays valid until the binding's codeset is changed again, which
 * in a thread-safe build another thread may do at any time: threads do not
 * keep it. */
char *bind_textdomain_codeset(const char *domain, const char *codeset);

#ifdef __cplusplus
}
#endif

/* The context calls under their conventional names (tolk_pgettext, ...). */
TOLK_INLINE const char *pgettext(const char *context, const char *msgid) {
  return tolk_pgettext(context, msgid);
}
TOLK_INLINE const char *dpgettext(const char *domain, const char *context,
                                  const char *msgid) {
  return tolk_dpgettext(domain, context, msgid);
}
TOLK_INLINE const char *dcpgettext(const char *domain, const char *context,
                                   const char *msgid, int32_t category) {
  return tolk_dcpgettext(domain, context, msgid, category);
}
TOLK_INLINE const char *npgettext(const char *context, const char *msgid,
                                  const char *plural, uint32_t count) {
  return tolk_npgettext(context, msgid, plural, count);
}
TOLK_INLINE const char *dnpgettext(const char *domain, const char *context,
                                   const char *msgid, const char *plural,
                                   uint32_t count) {
  return tolk_dnpgettext(domain, context, msgid, plural, count);
}
TOLK_INLINE const char *dcnpgettext(const char *domain, const char *context,
                                    const char *msgid, const char *plural,
                                    uint32_t count, int32_t category) {
  return tolk_dcnpgettext(domain, context, msgid, plural, count, category);
}

#endif /* the standard names */
