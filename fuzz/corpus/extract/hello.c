#include <stdio.h>
/* TRANSLATORS: a greeting */
int main(void) { printf(_("Hello, %s!\n"), name); puts(ngettext("%d file", "%d files", n)); }