// STUB: replaced by the bindings work.
#include "platform/path.h"
namespace tolk::platform {
int drive_letter(const char *) { return 0; }
PathParts split_path(const char *p) { return PathParts{p, 0, p, 0, p, 0, p, 0}; }
}
