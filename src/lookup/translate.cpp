// The lookup driver behind every translation call: the directory of the
// domain, the category's file name, then the user's locale names one by one
// until a catalog holds the message.
//
// The environment is read afresh at every call, in one pass.  What a call
// resolved (the candidate nodes its walk of the locale list visited) is
// kept in the memo (lookup/memo.h), keyed by everything it depends on, so
// that a repeat searches those nodes directly; the message is searched at
// every call.
// The scratch strings of a call (absolute directory, catalog file name, one
// locale name) live in fixed buffers of the call and move to the heap only
// when outside input does not fit, so in the steady state a call allocates
// nothing.
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "bindings/bindings.h"
#include "catalog/catalog.h"
#include "common/call_lock.h"
#include "common/observer.h"
#include "common/scratch.h"
#include "locale/locale.h"
#include "lookup/locale_names.h"
#include "lookup/lookup.h"
#include "lookup/memo.h"
#include "platform/platform.h"

namespace tolk {

int32_t secure_mode = 0;

namespace {

using observe::Event;
using observe::report;

// The lookup of a hit comes in two instances.  OBSERVABLE: reports go to
// an installed observer.  The shared side of the thread-safe build is never
// observed (an observed call takes the exclusive side at once), so its
// instance leaves the reports out; the default build and the exclusive side
// keep them.
template <bool Observable>
inline bool observed() {
  return Observable && observe::installed();
}

template <bool Observable>
inline void note(Event event, const char *a, const char *b = nullptr) {
  if (Observable) report(event, a, b);
}

// A path-name limit of 4096 is common; with room for a short relative
// binding directory the working directory fits without the heap.
constexpr size_t kDirectoryInline = 4352;
constexpr size_t kFileNameInline = 256;

// Puts errno back as the caller left it when the call returns, whatever the
// file operations underneath (and the release of scratch storage) did.
// The location is asked for once: it is the thread's own and stays put.
class ErrnoKeeper {
 public:
  ErrnoKeeper() : where_(&errno), saved_(*where_) {}
  ErrnoKeeper(const ErrnoKeeper &) = delete;
  ErrnoKeeper &operator=(const ErrnoKeeper &) = delete;
  ~ErrnoKeeper() { *where_ = saved_; }

 private:
  int *where_;
  int saved_;
};

void determine_secure_mode() {
  if (secure_mode != 0 || !sync::may_change_state()) return;
  secure_mode = platform::privileged_process() ? 1 : -1;
}

// RELATIVE below the working directory, in SCRATCH; NULL when the working
// directory cannot be obtained or the heap refuses.
const char *absolute_directory(const char *relative,
                               Scratch<kDirectoryInline> &scratch) {
  const size_t relative_length = std::strlen(relative);
  const size_t limit = platform::path_max();
  size_t capacity = (limit > 0 ? limit : 1024) + 2;
  for (;;) {
    if (capacity > (SIZE_MAX - relative_length - 1) / 2) return nullptr;
    if (!scratch.ensure(capacity + relative_length + 1)) return nullptr;
    char *buffer = scratch.data();
    const platform::WorkingDirectory got = platform::working_directory(buffer, capacity);
    if (got == platform::WorkingDirectory::kWritten) {
      size_t n = std::strlen(buffer);
      buffer[n] = '/';
      std::memcpy(buffer + n + 1, relative, relative_length + 1);
      return buffer;
    }
    if (got != platform::WorkingDirectory::kTooSmall) return nullptr;
    capacity += capacity / 2 + 32;
  }
}

// Reports where the directory of the call came from (a relative binding
// reports once it is made absolute).
template <bool Observable>
void report_directory(DirectorySource source, const char *directory) {
  if (__builtin_expect(!observed<Observable>(), 1)) return;
  switch (source) {
    case DirectorySource::kDefault:
      report(Event::kDirectory, "default", directory);
      return;
    case DirectorySource::kRewritten:
      report(Event::kDirectory, "binding rewritten to the standard directory", directory);
      return;
    case DirectorySource::kUnchanged:
      report(Event::kDirectory, "binding used unchanged", directory);
      return;
    case DirectorySource::kRelative:
      return;
  }
}

struct Call {
  const char *message;
  const char *plural_message;
  int32_t plural;
  uint32_t count;

  template <bool Observable = true>
  char *untranslated() const {
    const char *result = plural != 0 && count != 1 ? plural_message : message;
    note<Observable>(Event::kResult, result != nullptr ? result : "(null)", "untranslated");
    return const_cast<char *>(result);
  }
};

// The message in NODE's catalog or, failing that, in its fallbacks'; *FOUND
// becomes the node that held it.
char *search_node(catalog_file *node, domain_binding *binding,
                  const char *message, size_t *length, catalog_file **found) {
  char *translation = find_message_remembered(node, binding, message, length);
  if (translation != nullptr) {
    *found = node;
    return translation;
  }
  for (catalog_file *const *f = node->fallbacks; *f != nullptr; ++f) {
    translation = find_message_remembered(*f, binding, message, length);
    if (translation != nullptr) {
      *found = *f;
      return translation;
    }
  }
  return nullptr;
}

// The translation found in the first of NODES that holds the message, or
// NULL.
template <bool Observable>
char *search_nodes(const memo::Nodes &nodes, domain_binding *binding, const Call &call) {
  for (size_t i = 0; i < nodes.count; ++i) {
    catalog_file *node = nodes.nodes[i];
    if (__builtin_expect(observed<Observable>(), 0) && node->settled != 0)
      report(Event::kCandidate, node->file_name, "already loaded");
    size_t length = 0;
    char *translation = find_message_remembered(node, binding, call.message, &length);
    if (translation == nullptr) continue;
    note<Observable>(Event::kMessageFound, node->file_name, translation);
    if (call.plural != 0) translation = select_plural_form(node, call.count, translation, length);
    note<Observable>(Event::kResult, translation, "translated");
    return translation;
  }
  return nullptr;
}

// CATEGORY/DOMAIN.mo in FILE_NAME; false when the heap refuses.
bool compose_file_name(const char *category_name, const char *domain,
                       Scratch<kFileNameInline> &file_name) {
  const size_t category_length = std::strlen(category_name);
  const size_t domain_length = std::strlen(domain);
  if (!file_name.ensure(category_length + domain_length + 5)) return false;
  char *f = file_name.data();
  std::memcpy(f, category_name, category_length);
  f[category_length] = '/';
  std::memcpy(f + category_length + 1, domain, domain_length);
  std::memcpy(f + category_length + 1 + domain_length, ".mo", 4);
  return true;
}

// The walk over the locale list from WALK_FROM (a place in the list LIST),
// name by name, making and loading candidates as it goes.  RESOLUTION
// collects the nodes of every name it reaches, for the memo: *COMPLETE
// becomes whether they cover the rest of the list, and otherwise *RESUME
// the offset in LIST of the names after the one that answered.  Memory
// running out on the way (a name not copied, its node not made or made
// while memory was short) leaves the resolution not kept.
char *walk_locale_list(const char *directory, const char *list, const char *walk_from,
                       const char *file_name, domain_binding *binding, const Call &call,
                       memo::Resolution &resolution, bool *complete, size_t *resume) {
  *complete = true;
  *resume = 0;
  LocaleName single;
  const char *p = walk_from;
  for (;;) {
    const NameStep step = next_locale_name(&p, single);
    if (step == NameStep::kNoMemory) {
      resolution.drop();
      return call.untranslated();
    }
    const char *name = single.data();
    if (step == NameStep::kSkipped) {
      report(Event::kLocaleSkipped, name,
             "privileged process: a path or drive in a locale name");
      continue;
    }
    if (ends_locale_list(name)) {
      report(Event::kLocaleStop, name);
      return call.untranslated();
    }
    report(Event::kLocaleName, name);

    bool lasting;
    catalog_file *node = find_domain(directory, single.data(), file_name, binding, &lasting);
    if (node == nullptr) {
      resolution.drop();
      continue;
    }
    if (!lasting) resolution.drop();
    resolution.add_with_fallbacks(node);
    size_t length = 0;
    catalog_file *found = nullptr;
    char *translation = search_node(node, binding, call.message, &length, &found);
    if (translation == nullptr) continue;

    // The names after this one are left for a call that needs them.
    const char *rest = p;
    while (*rest == ':') ++rest;
    *complete = *rest == '\0';
    *resume = static_cast<size_t>(p - list);
    report(Event::kMessageFound, found->file_name, translation);
    if (call.plural != 0)
      translation = select_plural_form(found, call.count, translation, length);
    report(Event::kResult, translation, "translated");
    return translation;
  }
}

// What a lookup in one directory is made of.
struct Search {
  const char *domain;
  const Call &call;
  int32_t category;
  const char *category_name;
  domain_binding *binding;
  const char *directory;
  // Whether DIRECTORY is a shared directory value (common/
  // shared_directory.h), stored once per text and never released.
  bool shared;
};

// The walk over the locale list from WALK_FROM and the memo filled from
// it: what a call does that the memo does not answer.  PREFIX: the nodes
// the memo holds for the names before WALK_FROM, or NULL.  Out of line, so
// that a call the memo answers never sets up the file name's buffer.
// FIRST_REPORTS: the category and the locale value are still to be
// reported (the memo did not answer at all).
__attribute__((noinline)) char *walk_and_fill(const Search &search, const memo::Key &key,
                                              const char *walk_from, const memo::Nodes *prefix,
                                              const char *source) {
  Scratch<kFileNameInline> file_name;
  if (!compose_file_name(search.category_name, search.domain, file_name))
    return search.call.untranslated();
  if (prefix == nullptr) {
    report(Event::kCategory, search.category_name, file_name.data());
    report(Event::kLocaleValue, source, key.value);
  }
  // Copied first: a fill may write the memo's record again in place.
  memo::Resolution resolution;
  if (prefix != nullptr) resolution.add_all(*prefix);
  bool complete;
  size_t resume;
  char *result = walk_locale_list(search.directory, key.value, walk_from, file_name.data(),
                                  search.binding, search.call, resolution, &complete, &resume);
  if (memo::fill(key, resolution, complete, resume))
    report(Event::kMemo, "filled for later calls");
  else
    report(Event::kMemo, "not filled");
  return result;
}

// The reports of a call the memo answers, for an observer.
__attribute__((noinline)) void report_memo_answer(const Search &search, const char *source,
                                                  const char *value) {
  Scratch<kFileNameInline> file_name;
  if (compose_file_name(search.category_name, search.domain, file_name))
    report(Event::kCategory, search.category_name, file_name.data());
  report(Event::kLocaleValue, source, value);
  report(Event::kMemo, "answered through the memo of an earlier call");
}

// Inline in both callers: the fields of SEARCH then stay in registers.
template <bool Observable>
__attribute__((always_inline)) inline char *search_directory(const Search &search,
                                                            const platform::CallEnvironment &env) {
  const char *source;
  const char *value = locale_value_of(env, search.category_name, &source);
  const memo::Key key{search.category, secure_mode, search.domain, search.directory,
                      search.shared, value};
  memo::Nodes nodes;
  if (!memo::find(key, &nodes)) return walk_and_fill(search, key, value, nullptr, source);
  if (__builtin_expect(observed<Observable>(), 0)) report_memo_answer(search, source, value);
  // A list none of whose names has a catalog is answered at once.
  if (nodes.count != 0)
    if (char *translation = search_nodes<Observable>(nodes, search.binding, search.call))
      return translation;
  if (nodes.complete) return search.call.untranslated<Observable>();
  // The names after the one that answered the first call are walked.
  report(Event::kMemo, "the rest of the list is walked");
  return walk_and_fill(search, key, value + nodes.resume, &nodes, source);
}

// A relative binding, searched below the working directory of this call.
template <bool Observable>
__attribute__((noinline)) char *search_relative(Search search,
                                                const platform::CallEnvironment &env) {
  Scratch<kDirectoryInline> scratch;
  search.directory = absolute_directory(search.directory, scratch);
  if (search.directory == nullptr) return search.call.untranslated<Observable>();
  note<Observable>(Event::kDirectory, "binding made absolute", search.directory);
  return search_directory<Observable>(search, env);
}

template <bool Observable>
__attribute__((always_inline)) inline char *lookup(const char *domain, const Call &call,
                                                  int32_t category, const char *category_name,
                                                  const platform::CallEnvironment &env) {
  note<Observable>(Event::kLookup, domain, call.message);
  determine_secure_mode();

  domain_binding *binding;
  DirectorySource source;
  const char *directory = catalog_directory(domain, &binding, &source, env.unixroot);
  if (directory == nullptr) return call.untranslated<Observable>();
  const Search search{domain, call, category, category_name, binding, directory,
                      source == DirectorySource::kDefault ||
                          source == DirectorySource::kRewritten};
  if (source == DirectorySource::kRelative) return search_relative<Observable>(search, env);
  report_directory<Observable>(source, directory);
  return search_directory<Observable>(search, env);
}

}  // namespace

void TEST_reset_caches(bool enabled) {
  memo::reset(enabled);
  reset_recent_messages(enabled);
}

namespace {

// A translation call inside the lock.
template <bool Observable>
__attribute__((always_inline)) inline char *translate_locked(
    const char *domain, const char *message, const char *plural_message, int32_t plural,
    uint32_t count, int32_t category) {
  // Before anything else, also for a NULL message; an allocation failing in
  // the refresh must not leave its errno behind either.
  ErrnoKeeper keep_errno;
  size_t category_length;
  const char *category_name = category_name_of(category, &category_length);
  const platform::CallEnvironment env =
      platform::read_call_environment(category_name, category_length);
  refresh_default_dirname(env.unixroot);
  if (message == nullptr) return nullptr;
  if (domain == nullptr) domain = default_domain();
  return lookup<Observable>(domain, {message, plural_message, plural, count}, category,
                            category_name, env);
}

// The instance that reports, for a call the lock runs alone or nested.
__attribute__((noinline)) char *translate_alone(const char *domain, const char *message,
                                                const char *plural_message, int32_t plural,
                                                uint32_t count, int32_t category) {
  return translate_locked<true>(domain, message, plural_message, plural, count, category);
}

// Whether the shared side can be observed: only in the default build,
// where every call runs there.
#if TOLK_THREAD_SAFE
constexpr bool kSharedSideObservable = false;
#else
constexpr bool kSharedSideObservable = true;
#endif

}  // namespace

char *translate(const char *domain, const char *message, const char *plural_message,
                int32_t plural, uint32_t count, int32_t category) {
  // The lock taken here rather than around the call: the lookup's frame
  // then serves the shared side of the lock too.
  return sync::shared_call(
      [=]() __attribute__((always_inline)) {
        return translate_locked<kSharedSideObservable>(domain, message, plural_message, plural,
                                                       count, category);
      },
      [=] { return translate_alone(domain, message, plural_message, plural, count, category); });
}

}  // namespace tolk
