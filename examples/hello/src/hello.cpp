// The program the demo translates: its messages are marked through the
// C++ header, extracted with `tolk extract`, translated and compiled.
#include <cstdio>
#include <tolk.hpp>

static const tolk::domain texts("hello");  // the program's text domain

int main(int argc, char **) {
  std::puts(texts.gettext("Hello, world!"));
  const int files = argc - 1;
  std::printf(texts.ngettext("%d file given\n", "%d files given\n", files), files);
  std::puts(texts.pgettext("menu", "Open"));
}
