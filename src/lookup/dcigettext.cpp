// The lookup driver behind every translation call: the directory of the
// domain, the category's file name, then the user's locale names one by one
// until a catalog holds the message.
//
// Nothing is cached between calls.  The scratch strings of a call (absolute
// directory, catalog file name, one locale name) live in fixed buffers of
// the call and move to the heap only when outside input does not fit, so in
// the steady state a call allocates nothing.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "common/alloc.h"
#include "common/observer.h"
#include "common/scratch.h"
#include "common/unixroot.h"
#include "lookup/lookup.h"
#include "platform/path.h"

namespace tolk {

int32_t secure_mode = 0;

namespace {

using observe::Event;
using observe::report;

// pathconf("/", _PC_PATH_MAX) is 4096 here; with room for a short relative
// binding directory the working directory fits without the heap.
constexpr size_t kDirectoryInline = 4352;
constexpr size_t kFileNameInline = 256;
constexpr size_t kLocaleNameInline = 128;

constexpr const char kStandardDirectory[] = "/usr/share/locale";

// Puts errno back as the caller left it when the call returns, whatever the
// file operations underneath (and the release of scratch storage) did.
class ErrnoKeeper {
 public:
  ErrnoKeeper() : saved_(errno) {}
  ErrnoKeeper(const ErrnoKeeper &) = delete;
  ErrnoKeeper &operator=(const ErrnoKeeper &) = delete;
  ~ErrnoKeeper() { errno = saved_; }

 private:
  int saved_;
};

bool has_drive(const char *p) { return platform::drive_letter(p) != 0; }

void determine_secure_mode() {
  if (secure_mode != 0) return;
  secure_mode = (getuid() != geteuid() || getgid() != getegid()) ? 1 : -1;
}

// Directory strings that a rewrite took out of a binding.  A caller of
// bindtextdomain may still hold one (it was valid "until the binding's
// directory is changed again" by a binding call), so they are never
// released, and they stay reachable from here rather than being lost.
struct RetiredDirectory {
  RetiredDirectory *next;
  char *text;
};
RetiredDirectory *g_retired = nullptr;

bool retire(char *text) {
  auto *r = static_cast<RetiredDirectory *>(mem::alloc(sizeof(RetiredDirectory)));
  if (r == nullptr) return false;
  r->next = g_retired;
  r->text = text;
  g_retired = r;
  return true;
}

// The sorted list stops the walk at the first greater name.
domain_binding *binding_of(const char *domain) {
  for (domain_binding *b = _nl_domain_bindings__; b != nullptr; b = b->next) {
    int order = std::strcmp(domain, b->domain_name);
    if (order == 0) return b;
    if (order < 0) break;
  }
  return nullptr;
}

// RELATIVE below the working directory, in SCRATCH; NULL when the working
// directory cannot be obtained or the heap refuses.
const char *absolute_directory(const char *relative,
                               Scratch<kDirectoryInline> &scratch) {
  const size_t relative_length = std::strlen(relative);
  long limit = pathconf("/", _PC_PATH_MAX);
  size_t capacity = (limit > 0 ? static_cast<size_t>(limit) : 1024) + 2;
  for (;;) {
    if (capacity > (SIZE_MAX - relative_length - 1) / 2) return nullptr;
    if (!scratch.ensure(capacity + relative_length + 1)) return nullptr;
    char *buffer = scratch.data();
    errno = 0;
    if (getcwd(buffer, capacity) != nullptr) {
      size_t n = std::strlen(buffer);
      buffer[n] = '/';
      std::memcpy(buffer + n + 1, relative, relative_length + 1);
      return buffer;
    }
    if (errno != ERANGE) return nullptr;
    capacity += capacity / 2 + 32;
  }
}

// The catalog directory of the domain for this call, or NULL when there is
// none to search (the call then returns the untranslated message).
const char *directory_of(domain_binding *binding,
                         Scratch<kDirectoryInline> &scratch) {
  if (binding == nullptr) {
    const char *directory = _nl_default_dirname__;
    if (directory != nullptr) report(Event::kDirectory, "default", directory);
    return directory;
  }
  const char *directory = binding->directory;
  if (directory[0] == '/') {
    // A shared value: the same text is stored once, and a later change of
    // the binding never releases it.  The old string is not released
    // either; a string of the binding's own is kept among the retired ones.
    // Without the storage for either, the binding stays as it is.
    const char *standard = shared_unixroot_path(kStandardDirectory, true);
    if (standard == nullptr) return nullptr;
    if (standard != directory && !is_shared_directory(directory) &&
        !retire(binding->directory))
      return nullptr;
    binding->directory = const_cast<char *>(standard);
    report(Event::kDirectory, "binding rewritten to the standard directory",
           standard);
    return standard;
  }
  if (directory[0] == '\\' || has_drive(directory)) {
    report(Event::kDirectory, "binding used unchanged", directory);
    return directory;
  }
  const char *absolute = absolute_directory(directory, scratch);
  if (absolute != nullptr)
    report(Event::kDirectory, "binding made absolute", absolute);
  return absolute;
}

// In a privileged process a locale name must not lead outside the catalog
// directory.
bool unsafe_locale_name(const char *name) {
  return has_drive(name) || std::strpbrk(name, "/\\") != nullptr;
}

struct Call {
  const char *message;
  const char *plural_message;
  int32_t plural;
  uint32_t count;

  char *untranslated() const {
    const char *result = plural != 0 && count != 1 ? plural_message : message;
    report(Event::kResult, result != nullptr ? result : "(null)", "untranslated");
    return const_cast<char *>(result);
  }
};

// The message in NODE's catalog or, failing that, in its fallbacks'; *FOUND
// becomes the node that held it.
char *search_node(catalog_file *node, domain_binding *binding,
                  const char *message, size_t *length, catalog_file **found) {
  char *translation = _nl_find_msg(node, binding, message, length);
  if (translation != nullptr) {
    *found = node;
    return translation;
  }
  for (catalog_file *const *f = node->fallbacks; *f != nullptr; ++f) {
    translation = _nl_find_msg(*f, binding, message, length);
    if (translation != nullptr) {
      *found = *f;
      return translation;
    }
  }
  return nullptr;
}

char *lookup(const char *domain, const Call &call, int32_t category) {
  ErrnoKeeper keep_errno;
  report(Event::kLookup, domain, call.message);
  determine_secure_mode();

  domain_binding *binding = binding_of(domain);
  Scratch<kDirectoryInline> directory_scratch;
  const char *directory = directory_of(binding, directory_scratch);
  if (directory == nullptr) return call.untranslated();

  const char *category_name = category_name_of(category);
  const char *source;
  const char *value = locale_value_source(category, category_name, &source);

  // CATEGORY/DOMAIN.mo
  const size_t category_length = std::strlen(category_name);
  const size_t domain_length = std::strlen(domain);
  Scratch<kFileNameInline> file_name;
  if (!file_name.ensure(category_length + domain_length + 5))
    return call.untranslated();
  char *f = file_name.data();
  std::memcpy(f, category_name, category_length);
  f[category_length] = '/';
  std::memcpy(f + category_length + 1, domain, domain_length);
  std::memcpy(f + category_length + 1 + domain_length, ".mo", 4);
  report(Event::kCategory, category_name, f);
  report(Event::kLocaleValue, source, value);

  // The value is read in place; each name is copied because catalog
  // location cuts it up.  Sized per name, so that a long list of short
  // names needs no heap.
  Scratch<kLocaleNameInline> single;
  const char *p = value;
  for (;;) {
    while (*p == ':') ++p;
    const char *name = "C";  // the end of the list
    if (*p != '\0') {
      const char *end = p;
      while (*end != '\0' && *end != ':') ++end;
      const size_t length = static_cast<size_t>(end - p);
      if (!single.ensure(length + 1)) return call.untranslated();
      std::memcpy(single.data(), p, length);
      single.data()[length] = '\0';
      p = end;
      name = single.data();
      if (secure_mode == 1 && unsafe_locale_name(name)) {
        report(Event::kLocaleSkipped, name,
               "privileged process: a path or drive in a locale name");
        continue;
      }
    }
    if (std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0) {
      report(Event::kLocaleStop, name);
      return call.untranslated();
    }
    report(Event::kLocaleName, name);

    catalog_file *node = _nl_find_domain(directory, single.data(), f, binding);
    if (node == nullptr) continue;
    size_t length = 0;
    catalog_file *found = nullptr;
    char *translation = search_node(node, binding, call.message, &length, &found);
    if (translation == nullptr) continue;

    report(Event::kMessageFound, found->file_name, translation);
    if (call.plural != 0)
      translation = select_plural_form(found, call.count, translation, length);
    report(Event::kResult, translation, "translated");
    return translation;
  }
}

}  // namespace
}  // namespace tolk

extern "C" char *dcigettext__(const char *domain, const char *message,
                              const char *plural_message, int32_t plural,
                              uint32_t count, int32_t category) {
  // Before anything else, also for a NULL message; an allocation failing in
  // the refresh must not leave its errno behind either.
  const int saved_errno = errno;
  tolk::refresh_default_dirname();
  errno = saved_errno;
  if (message == nullptr) return nullptr;
  if (domain == nullptr) domain = _nl_current_default_domain__;
  return tolk::lookup(domain, {message, plural_message, plural, count}, category);
}
