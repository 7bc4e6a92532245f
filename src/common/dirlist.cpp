// STUB: replaced by the candidate-files work.
#include "common/dirlist.h"
namespace tolk {
size_t directory_list_count(const char *, size_t) { return 0; }
void directory_list_join(char *, size_t, char) {}
const char *directory_list_next(const char *, size_t, const char *) { return nullptr; }
}
