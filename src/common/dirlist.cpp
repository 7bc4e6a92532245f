// Directory lists: NUL-terminated names back to back, with a byte length
// that counts every NUL.  Every walk is bounded by the length, so a list
// whose last name lacks its NUL is still never read past its end.
#include "common/dirlist.h"

#include <cstring>

namespace tolk {

namespace {

// The byte after the name at ENTRY (its NUL, or the end of the list).
const char *end_of_name(const char *list, size_t length, const char *entry) {
  const char *limit = list + length;
  const void *nul = std::memchr(entry, '\0', static_cast<size_t>(limit - entry));
  return nul != nullptr ? static_cast<const char *>(nul) : limit;
}

}  // namespace

size_t directory_list_count(const char *list, size_t length) {
  size_t count = 0;
  for (const char *e = directory_list_next(list, length, nullptr); e != nullptr;
       e = directory_list_next(list, length, e))
    ++count;
  return count;
}

void directory_list_join(char *list, size_t length, char separator) {
  if (length == 0) return;
  // The last byte is the final NUL, which stays.
  for (size_t i = 0; i + 1 < length; ++i)
    if (list[i] == '\0') list[i] = separator;
}

const char *directory_list_next(const char *list, size_t length,
                                const char *entry) {
  if (length == 0) return nullptr;
  if (entry == nullptr) return list;
  const char *next = end_of_name(list, length, entry) + 1;
  return next < list + length ? next : nullptr;
}

}  // namespace tolk
