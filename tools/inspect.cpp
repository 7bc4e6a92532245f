// STUB: replaced by the inspect work.
#include "tools/commands.h"
int tolk_inspect(int, char **) { return 2; }
