// Directory lists: NUL-terminated names back to back; the length counts
// every NUL.
#ifndef TOLK_COMMON_DIRLIST_H
#define TOLK_COMMON_DIRLIST_H

#include <cstddef>

namespace tolk {

size_t directory_list_count(const char *list, size_t length);
// Replaces the NUL after every name but the last with SEPARATOR.
void directory_list_join(char *list, size_t length, char separator);
// The first name for a NULL ENTRY, else the name after ENTRY; NULL at the end.
const char *directory_list_next(const char *list, size_t length,
                                const char *entry);

}  // namespace tolk

#endif  // TOLK_COMMON_DIRLIST_H
