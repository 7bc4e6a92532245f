// Directory values handed out through _nl_default_dirname__ and stored in
// bindings must stay valid for the life of the process, and they are
// recomputed at every call.  So each distinct text is stored once, in a
// list that is never released, and every later refresh that gives the same
// text reuses it: a million calls allocate nothing after the first.
#include "common/shared_directory.h"

#include <cstring>

#include "common/alloc.h"
#include "platform/platform.h"

namespace tolk {
namespace {

struct SharedDirectory {
  SharedDirectory *next;
  char text[];
};

// Constant-initialised; never released (callers may hold the values in
// atexit handlers).
SharedDirectory *shared_directories = nullptr;

}  // namespace

const char *shared_directory(const char *text) {
  for (SharedDirectory *d = shared_directories; d; d = d->next)
    if (std::strcmp(d->text, text) == 0) return d->text;
  size_t len = std::strlen(text);
  auto *d = static_cast<SharedDirectory *>(mem::alloc(sizeof(SharedDirectory) + len + 1));
  if (!d) return nullptr;
  std::memcpy(d->text, text, len + 1);
  d->next = shared_directories;
  shared_directories = d;
  return d->text;
}

namespace {

// shared_directory() of the N characters of PREFIX followed by PATH.
const char *shared_prefixed(const char prefix[2], size_t n, const char *path) {
  size_t len = std::strlen(path);
  char local[128];
  char *text = local;
  if (n + len + 1 > sizeof local) {
    text = static_cast<char *>(mem::alloc(n + len + 1));
    if (!text) return nullptr;
  }
  std::memcpy(text, prefix, n);
  std::memcpy(text + n, path, len + 1);
  const char *stored = shared_directory(text);
  if (text != local) mem::release(text);
  return stored;
}

}  // namespace

const char *shared_unixroot_path(const char *path, bool home_allowed) {
  char prefix[2];
  const size_t n = platform::standard_drive(home_allowed, prefix);
  return shared_prefixed(prefix, n, path);
}

const char *shared_standard_path(const char *path, const char *unixroot, const char *home) {
  char prefix[2];
  const size_t n = platform::standard_drive_of(unixroot, home, prefix);
  return shared_prefixed(prefix, n, path);
}

bool is_shared_directory(const char *p) {
  if (p == nullptr) return false;
  for (SharedDirectory *d = shared_directories; d; d = d->next)
    if (d->text == p) return true;
  return false;
}

}  // namespace tolk
