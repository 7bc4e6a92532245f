// The walk over a locale list, shared by the lookup and the memo's fill so
// that both see the same names.
#include "lookup/locale_names.h"

#include <cstring>

#include "lookup/lookup.h"
#include "platform/platform.h"

namespace tolk {
namespace {

// In a privileged process a locale name must not lead outside the catalog
// directory.
bool unsafe_locale_name(const char *name) {
  return platform::drive_letter(name) != 0 || std::strpbrk(name, "/\\") != nullptr;
}

}  // namespace

NameStep next_locale_name(const char **cursor, LocaleName &name) {
  const char *p = *cursor;
  while (*p == ':') ++p;
  if (*p == '\0') {
    std::memcpy(name.data(), "C", 2);  // fits the inline buffer
    *cursor = p;
    return NameStep::kName;
  }
  const char *end = p;
  while (*end != '\0' && *end != ':') ++end;
  const size_t length = static_cast<size_t>(end - p);
  *cursor = end;
  if (!name.ensure(length + 1)) return NameStep::kNoMemory;
  std::memcpy(name.data(), p, length);
  name.data()[length] = '\0';
  return secure_mode == 1 && unsafe_locale_name(name.data()) ? NameStep::kSkipped
                                                               : NameStep::kName;
}

// Tested byte by byte first: every name of a list comes here.
bool ends_locale_list(const char *name) {
  if (name[0] == 'C') return name[1] == '\0';
  return name[0] == 'P' && std::strcmp(name + 1, "OSIX") == 0;
}

}  // namespace tolk
