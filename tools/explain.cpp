// STUB: replaced by the explain work.
#include "tools/commands.h"
int tolk_explain(int, char **) { return 2; }
