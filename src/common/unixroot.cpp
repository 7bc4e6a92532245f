// The platform's standard directories: "/usr/share/locale" and friends lie
// on the drive named by UNIXROOT (or, where a site allows it, by HOME).
//
// Directory values handed out through _nl_default_dirname__ and stored in
// bindings must stay valid for the life of the process, and they are
// recomputed at every call.  So each distinct text is stored once, in a
// list that is never released, and every later refresh that gives the same
// text reuses it: a million calls allocate nothing after the first.
#include "common/unixroot.h"

#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "tolk.h"

extern "C" {
const char *_nl_default_dirname__ = nullptr;
}

namespace tolk {
namespace {

struct SharedDirectory {
  SharedDirectory *next;
  char text[];
};

// Constant-initialised; never released (callers may hold the values in
// atexit handlers).
SharedDirectory *g_shared = nullptr;

// Writes the drive prefix (0 or 2 characters) of VALUE into OUT.
size_t drive_of(const char *value, char out[2]) {
  if (value == nullptr || value[0] == '\0' || value[1] != ':') return 0;
  out[0] = value[0];
  out[1] = value[1];
  return 2;
}

size_t prefix_for(bool home_allowed, char out[2]) {
  size_t n = drive_of(std::getenv("UNIXROOT"), out);
  if (n == 0 && home_allowed) n = drive_of(std::getenv("HOME"), out);
  return n;
}

constexpr const char kStandardDirectory[] = "/usr/share/locale";

}  // namespace

char *unixroot_path(const char *path, bool home_allowed) {
  char prefix[2];
  size_t n = prefix_for(home_allowed, prefix);
  size_t len = std::strlen(path);
  char *out = static_cast<char *>(mem::alloc(n + len + 1));
  if (!out) return nullptr;
  std::memcpy(out, prefix, n);
  std::memcpy(out + n, path, len + 1);
  return out;
}

const char *shared_directory(const char *text) {
  for (SharedDirectory *d = g_shared; d; d = d->next)
    if (std::strcmp(d->text, text) == 0) return d->text;
  size_t len = std::strlen(text);
  auto *d = static_cast<SharedDirectory *>(mem::alloc(sizeof(SharedDirectory) + len + 1));
  if (!d) return nullptr;
  std::memcpy(d->text, text, len + 1);
  d->next = g_shared;
  g_shared = d;
  return d->text;
}

const char *shared_unixroot_path(const char *path, bool home_allowed) {
  char prefix[2];
  size_t n = prefix_for(home_allowed, prefix);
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

bool is_shared_directory(const char *p) {
  if (p == nullptr) return false;
  for (SharedDirectory *d = g_shared; d; d = d->next)
    if (d->text == p) return true;
  return false;
}

void refresh_default_dirname() {
  // The default directory never takes the drive of HOME: the same
  // environment then gives the same directory at every call.
  char text[2 + sizeof kStandardDirectory];
  size_t n = prefix_for(false, text);
  std::memcpy(text + n, kStandardDirectory, sizeof kStandardDirectory);
  const char *current = _nl_default_dirname__;
  if (current && std::strcmp(current, text) == 0) return;
  // When the new value cannot be stored the previous one stays.
  const char *stored = shared_directory(text);
  if (stored) _nl_default_dirname__ = stored;
}

}  // namespace tolk
