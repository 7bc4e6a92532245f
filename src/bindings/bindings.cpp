// Domain bindings: one record per bound domain in a list sorted by name,
// holding the catalog directory and the output codeset.
//
// Ownership.  A binding's codeset is always its own copy.  Its directory is
// either its own copy or a shared directory value (common/shared_directory.h):
// the values of _nl_default_dirname__ and the lookup's rewrites are such values,
// stored once per text and kept for the life of the process, because the
// default directory and callers of bindtextdomain may still hold them.
// is_shared_directory() tells the two apart, so a binding releases only its
// own strings when it replaces them.
//
// Failure.  Exhausted memory leaves an item as it was and gives NULL for it.
// In an existing binding the directory and the codeset are independent; a
// new binding is made whole or not at all.  A directory that the platform
// rules cannot build (no storage for it) fails like a copy that cannot be
// made.
#include "bindings/bindings.h"

#include <cstdint>
#include <cstring>

#include "common/shared_directory.h"
#include "common/alloc.h"
#include "common/call_lock.h"
#include "common/unixroot_path.h"
#include "platform/platform.h"

extern "C" {
domain_binding *_nl_domain_bindings__ = nullptr;
int32_t _nl_msg_cat_cntr = 0;
}

namespace tolk {
namespace {

// Counters wrap instead of overflowing (signed overflow is undefined).
void increment_wrapping(int32_t &counter) {
  counter = static_cast<int32_t>(static_cast<uint32_t>(counter) + 1u);
}

// Directory strings that a rewrite took out of a binding.  A caller of
// bindtextdomain may still hold one (it was valid "until the binding's
// directory is changed again" by a binding call), so they are never
// released, and they stay reachable from here rather than being lost.
struct RetiredDirectory {
  RetiredDirectory *next;
  char *text;
};
RetiredDirectory *retired_directories = nullptr;

bool retire(char *text) {
  auto *r = static_cast<RetiredDirectory *>(mem::alloc(sizeof(RetiredDirectory)));
  if (r == nullptr) return false;
  r->next = retired_directories;
  r->text = text;
  retired_directories = r;
  return true;
}

// Records make_binding() linked so far: with the list's head it tells the
// index below whether the list is still the one it was built from.
uint32_t linked_bindings = 0;

// The list by name, for lookups: open addressing, capacity a power of two.
// SLOTS NULL with a current index means the list is short and is walked.
struct BindingIndex {
  domain_binding **slots;
  size_t capacity;
  const domain_binding *head;  // the list head it was built from
  uint32_t links;              // linked_bindings then
  bool current;
};
BindingIndex binding_index = {nullptr, 0, nullptr, 0, false};

// A short list is walked: hashing a name costs more than a few comparisons
// that mostly end at the first byte.
constexpr size_t kIndexFrom = 8;

uint64_t name_hash(const char *name) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; ++p)
    h = (h ^ *p) * 1099511628211ull;
  return h;
}

// The walk that defines which record a domain has: the first of its name,
// unless a greater name comes before it.
domain_binding *walk_to(const char *domain) {
  const auto first = static_cast<unsigned char>(domain[0]);
  for (domain_binding *b = _nl_domain_bindings__; b != nullptr; b = b->next) {
    // Most names differ in their first byte, which decides the order then.
    const auto other = static_cast<unsigned char>(b->domain_name[0]);
    if (first != other) {
      if (first < other) break;
      continue;
    }
    const int order = std::strcmp(domain, b->domain_name);
    if (order == 0) return b;
    if (order < 0) break;
  }
  return nullptr;
}

// Builds the index from the list.  A record goes in only when its name is
// greater than every name before it, which is exactly when the walk reaches
// it for its name (a sorted list puts every record in).  Without memory the
// index stays stale and lookups walk until a rebuild succeeds.
//
// The one place the index changes: the thread-safe build asks here whether
// this call may change process-wide state, and walks the list when it may
// not (the call is then repeated alone, and rebuilds).
__attribute__((noinline)) void rebuild_binding_index() {
  if (!sync::may_change_state()) return;
  BindingIndex &index = binding_index;
  size_t count = 0;
  for (const domain_binding *b = _nl_domain_bindings__; b != nullptr; b = b->next) ++count;
  mem::release(index.slots);
  index = {nullptr, 0, _nl_domain_bindings__, linked_bindings, false};
  if (count >= kIndexFrom) {
    size_t capacity = 16;
    while (capacity < 2 * count) capacity *= 2;
    index.slots = static_cast<domain_binding **>(mem::zalloc(capacity, sizeof(domain_binding *)));
    if (index.slots == nullptr) return;
    index.capacity = capacity;
    const char *greatest = nullptr;
    for (domain_binding *b = _nl_domain_bindings__; b != nullptr; b = b->next) {
      if (greatest != nullptr && std::strcmp(b->domain_name, greatest) <= 0) continue;
      greatest = b->domain_name;
      size_t i = name_hash(b->domain_name) & (capacity - 1);
      while (index.slots[i] != nullptr) i = (i + 1) & (capacity - 1);
      index.slots[i] = b;
    }
  }
  index.current = true;
}

// DOMAIN's binding, as the walk finds it.
// DOMAIN's record through the index, which is current and has slots.  Out
// of line: a short list is walked, and the walk is most calls.
__attribute__((noinline)) domain_binding *indexed_binding(const char *domain) {
  const BindingIndex &index = binding_index;
  for (size_t i = name_hash(domain) & (index.capacity - 1);; i = (i + 1) & (index.capacity - 1)) {
    domain_binding *b = index.slots[i];
    if (b == nullptr || std::strcmp(b->domain_name, domain) == 0) return b;
  }
}

domain_binding *binding_of(const char *domain) {
  BindingIndex &index = binding_index;
  if (!index.current || index.head != _nl_domain_bindings__ || index.links != linked_bindings)
    rebuild_binding_index();
  if (!index.current || index.slots == nullptr) return walk_to(domain);
  return indexed_binding(domain);
}

// The default directory as a binding stores it (the very value, no copy).
char *default_directory() { return const_cast<char *>(_nl_default_dirname__); }

void release_directory(char *directory) {
  if (!is_shared_directory(directory)) mem::release(directory);
}

// Walks the sorted list to DOMAIN.  Returns its record or NULL; *LINK is then
// the link where a record for DOMAIN belongs (before the first greater name).
domain_binding *locate(const char *domain, domain_binding ***link) {
  domain_binding **at = &_nl_domain_bindings__;
  for (; *at != nullptr; at = &(*at)->next) {
    const int order = std::strcmp((*at)->domain_name, domain);
    if (order == 0) break;
    if (order > 0) {
      *link = at;
      return nullptr;
    }
  }
  *link = at;
  return *at;
}

// The effective directory of one call.  A string the platform rules made is
// released when the call ends unless a binding took it over.
class EffectiveDirectory {
 public:
  // GIVEN NULL: no directory passed.
  explicit EffectiveDirectory(const char *given) {
    if (given == nullptr) return;
    passed_ = true;
    const platform::DirectoryRule rule = platform::directory_rule(given);
    if (rule.keep) {
      text_ = given;
    } else {
      made_ = prefixed_path(rule.root, rule.drive, rule.drive_length, rule.path);
      text_ = made_;
    }
  }
  EffectiveDirectory(const EffectiveDirectory &) = delete;
  EffectiveDirectory &operator=(const EffectiveDirectory &) = delete;
  ~EffectiveDirectory() { mem::release(made_); }

  bool passed() const { return passed_; }
  // NULL when passed but the platform rules could not build it.
  const char *text() const { return text_; }

  // The directory a binding stores: the default directory itself when the
  // text equals it, else a string of the binding's own (the one made here,
  // or a copy of the caller's).  NULL when that copy cannot be made.
  char *store() {
    const char *dflt = _nl_default_dirname__;
    if (dflt != nullptr && std::strcmp(text_, dflt) == 0) return default_directory();
    if (made_ != nullptr) {
      char *taken = made_;
      made_ = nullptr;
      return taken;
    }
    return mem::dup(text_);
  }

 private:
  bool passed_ = false;
  const char *text_ = nullptr;
  char *made_ = nullptr;
};

bool same_text(const char *a, const char *b) {
  return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

void fail(const char **directory_ref, const char **codeset_ref) {
  if (directory_ref) *directory_ref = nullptr;
  if (codeset_ref) *codeset_ref = nullptr;
}

// Directory item of an existing binding; true when it was replaced.
bool update_directory(domain_binding *binding, EffectiveDirectory &directory,
                      const char **directory_ref) {
  if (!directory.passed()) {
    *directory_ref = binding->directory;
    return false;
  }
  if (directory.text() == nullptr) {
    *directory_ref = nullptr;
    return false;
  }
  if (same_text(directory.text(), binding->directory)) {
    *directory_ref = binding->directory;
    return false;
  }
  char *stored = directory.store();
  if (stored == nullptr) {
    *directory_ref = nullptr;
    return false;
  }
  release_directory(binding->directory);
  binding->directory = stored;
  *directory_ref = stored;
  return true;
}

// Codeset item of an existing binding; true when it was replaced.
bool update_codeset(domain_binding *binding, const char **codeset_ref) {
  const char *given = *codeset_ref;
  if (given == nullptr || same_text(given, binding->codeset)) {
    *codeset_ref = binding->codeset;
    return false;
  }
  char *copy = mem::dup(given);
  if (copy == nullptr) {
    *codeset_ref = nullptr;
    return false;
  }
  mem::release(binding->codeset);
  binding->codeset = copy;
  increment_wrapping(binding->codeset_changes);
  *codeset_ref = copy;
  return true;
}

// A new record for DOMAIN inserted at LINK, or nothing at all.
void make_binding(const char *domain, domain_binding **link,
                  EffectiveDirectory &directory, const char **directory_ref,
                  const char **codeset_ref) {
  const char *codeset = codeset_ref ? *codeset_ref : nullptr;
  if (directory.passed() && directory.text() == nullptr) {
    fail(directory_ref, codeset_ref);
    return;
  }
  const size_t name_size = std::strlen(domain) + 1;
  auto *record = static_cast<domain_binding *>(
      mem::alloc(sizeof(domain_binding) + name_size));
  if (record == nullptr) {
    fail(directory_ref, codeset_ref);
    return;
  }
  std::memcpy(record->domain_name, domain, name_size);

  // The default directory is NULL only when no value of it could ever be
  // stored; a binding never holds a NULL directory.
  char *stored = directory.passed() ? directory.store() : default_directory();
  char *codeset_copy = nullptr;
  if (stored == nullptr || (codeset != nullptr &&
                            (codeset_copy = mem::dup(codeset)) == nullptr)) {
    if (stored != nullptr) release_directory(stored);
    mem::release(record);
    fail(directory_ref, codeset_ref);
    return;
  }

  record->next = *link;
  record->directory = stored;
  record->codeset_changes = codeset_copy != nullptr ? 1 : 0;
  record->codeset = codeset_copy;
  *link = record;
  ++linked_bindings;
  count_catalog_change();
  if (directory_ref) *directory_ref = stored;
  if (codeset_ref) *codeset_ref = codeset_copy;
}

}  // namespace

void update_binding(const char *domain, const char **directory_ref,
                    const char **codeset_ref) {
  refresh_default_dirname();
  if (domain == nullptr || domain[0] == '\0') {
    fail(directory_ref, codeset_ref);
    return;
  }

  domain_binding **link = nullptr;
  domain_binding *binding = locate(domain, &link);
  EffectiveDirectory directory(directory_ref ? *directory_ref : nullptr);

  if (binding != nullptr) {
    bool changed = false;
    if (directory_ref) changed |= update_directory(binding, directory, directory_ref);
    if (codeset_ref) changed |= update_codeset(binding, codeset_ref);
    if (changed) count_catalog_change();
    return;
  }

  // Unbound and nothing to bind: a query, answered with the defaults.
  if (!directory.passed() && (codeset_ref == nullptr || *codeset_ref == nullptr)) {
    if (directory_ref) *directory_ref = _nl_default_dirname__;
    if (codeset_ref) *codeset_ref = nullptr;
    return;
  }
  make_binding(domain, link, directory, directory_ref, codeset_ref);
}

domain_binding *find_binding(const char *domain) {
  if (domain == nullptr) return nullptr;
  domain_binding **link = nullptr;
  return locate(domain, &link);
}

namespace {

// The directory of binding B, which holds a path from the root: rewritten
// to the standard directory of the call.  Out of line, so that the common
// case above stays a short function.
__attribute__((noinline)) const char *rewritten_directory(domain_binding *b,
                                                          const char *unixroot) {
  const char *directory = b->directory;
  // A shared value: the same text is stored once, and a later change of
  // the binding never releases it.  The old string is not released
  // either; a string of the binding's own is kept among the retired ones.
  // Without the storage for either, the binding stays as it is.
  const char *standard = shared_standard_path(platform::kStandardDirectory, unixroot,
                                              platform::environment("HOME"));
  if (standard == nullptr) return nullptr;
  if (standard != directory &&
      (!sync::may_change_state() || (!is_shared_directory(directory) && !retire(b->directory))))
    return nullptr;
  sync::store(b->directory, const_cast<char *>(standard));
  return standard;
}

}  // namespace

const char *catalog_directory(const char *domain, domain_binding **binding,
                              DirectorySource *source, const char *unixroot) {
  domain_binding *b = binding_of(domain);
  *binding = b;
  if (b == nullptr) {
    *source = DirectorySource::kDefault;
    return _nl_default_dirname__;
  }
  const char *directory = b->directory;
  if (directory[0] == '/') {
    *source = DirectorySource::kRewritten;
    return rewritten_directory(b, unixroot);
  }
  *source = directory[0] == '\\' || platform::drive_letter(directory) != 0
                ? DirectorySource::kUnchanged
                : DirectorySource::kRelative;
  return directory;
}

void count_catalog_change() { increment_wrapping(_nl_msg_cat_cntr); }

}  // namespace tolk

