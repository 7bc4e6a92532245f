// STUB: replaced by the CLI work.
#include <cstdio>
#include "tolk.h"
int main(int argc, char **argv) {
  if (argc < 2) return 2;
  std::puts(gettext(argv[argc - 1]));
  return 0;
}
