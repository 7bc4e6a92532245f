#define MSG _("in a " \
   "define")
#if 0
  _("zero")
#endif
#include <it's.h>
_("%" PRIu64 "\n"); _(L"wide"); _("\x41\101\u00e9\U0001F600\q");