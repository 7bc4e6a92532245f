// The lookup driver behind every translation call: the directory of the
// domain, the category's file name, then the user's locale names one by one
// until a catalog holds the message.
//
// Nothing is cached between calls.  The scratch strings of a call (absolute
// directory, catalog file name, one locale name) live in fixed buffers of
// the call and move to the heap only when outside input does not fit, so in
// the steady state a call allocates nothing.
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "bindings/bindings.h"
#include "catalog/catalog.h"
#include "common/observer.h"
#include "common/scratch.h"
#include "locale/locale.h"
#include "lookup/lookup.h"
#include "platform/platform.h"

namespace tolk {

int32_t g_secure_mode = 0;

namespace {

using observe::Event;
using observe::report;

// A path-name limit of 4096 is common; with room for a short relative
// binding directory the working directory fits without the heap.
constexpr size_t kDirectoryInline = 4352;
constexpr size_t kFileNameInline = 256;
constexpr size_t kLocaleNameInline = 128;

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
  if (g_secure_mode != 0) return;
  g_secure_mode = platform::privileged_process() ? 1 : -1;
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

// The catalog directory of DOMAIN for this call, or NULL when there is
// none to search (the call then returns the untranslated message).
// *BINDING becomes the domain's binding or NULL.
const char *directory_of(const char *domain, domain_binding **binding,
                         Scratch<kDirectoryInline> &scratch) {
  DirectorySource source;
  const char *directory = catalog_directory(domain, binding, &source);
  if (directory == nullptr) return nullptr;
  switch (source) {
    case DirectorySource::kDefault:
      report(Event::kDirectory, "default", directory);
      return directory;
    case DirectorySource::kRewritten:
      report(Event::kDirectory, "binding rewritten to the standard directory", directory);
      return directory;
    case DirectorySource::kUnchanged:
      report(Event::kDirectory, "binding used unchanged", directory);
      return directory;
    case DirectorySource::kRelative:
      break;
  }
  const char *absolute = absolute_directory(directory, scratch);
  if (absolute != nullptr)
    report(Event::kDirectory, "binding made absolute", absolute);
  return absolute;
}

// "C" and "POSIX" end the walk over the locale names.  Tested byte by byte
// first: every name of the list comes here.
bool ends_the_walk(const char *name) {
  if (name[0] == 'C') return name[1] == '\0';
  return name[0] == 'P' && std::strcmp(name + 1, "OSIX") == 0;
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
  char *translation = find_message(node, binding, message, length);
  if (translation != nullptr) {
    *found = node;
    return translation;
  }
  for (catalog_file *const *f = node->fallbacks; *f != nullptr; ++f) {
    translation = find_message(*f, binding, message, length);
    if (translation != nullptr) {
      *found = *f;
      return translation;
    }
  }
  return nullptr;
}

char *lookup(const char *domain, const Call &call, int32_t category) {
  report(Event::kLookup, domain, call.message);
  determine_secure_mode();

  domain_binding *binding;
  Scratch<kDirectoryInline> directory_scratch;
  const char *directory = directory_of(domain, &binding, directory_scratch);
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
      if (g_secure_mode == 1 && unsafe_locale_name(name)) {
        report(Event::kLocaleSkipped, name,
               "privileged process: a path or drive in a locale name");
        continue;
      }
    }
    if (ends_the_walk(name)) {
      report(Event::kLocaleStop, name);
      return call.untranslated();
    }
    report(Event::kLocaleName, name);

    catalog_file *node = find_domain(directory, single.data(), f, binding);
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

char *translate(const char *domain, const char *message, const char *plural_message,
                int32_t plural, uint32_t count, int32_t category) {
  // Before anything else, also for a NULL message; an allocation failing in
  // the refresh must not leave its errno behind either.
  ErrnoKeeper keep_errno;
  refresh_default_dirname();
  if (message == nullptr) return nullptr;
  if (domain == nullptr) domain = default_domain();
  return lookup(domain, {message, plural_message, plural, count}, category);
}

}  // namespace tolk
