// Counts the catalog files a test program opens: open() and open64() are
// interposed and every path ending in ".mo" is counted while a map is
// installed.  Defines open() itself, so include it in exactly one file of a
// test program, before any other header (the fortified open wrapper would
// clash with it).
#ifndef TOLK_TESTS_OPEN_COUNTER_H
#define TOLK_TESTS_OPEN_COUNTER_H

#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <fcntl.h>

#include <cstdarg>
#include <map>
#include <string>

namespace tolk_test {

// Opens of catalog files by path while it is not NULL.
inline std::map<std::string, int> *catalog_opens = nullptr;

inline void note_open(const char *path) {
  if (catalog_opens == nullptr || path == nullptr) return;
  const std::string p = path;
  if (p.size() >= 3 && p.compare(p.size() - 3, 3, ".mo") == 0) ++(*catalog_opens)[p];
}

inline int forward_open(const char *symbol, const char *path, int flags, va_list args) {
  // O_CREAT and O_TMPFILE are the flags that come with a mode.
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) mode = va_arg(args, mode_t);
  note_open(path);
  using OpenFunction = int (*)(const char *, int, ...);
  auto real = reinterpret_cast<OpenFunction>(dlsym(RTLD_NEXT, symbol));
  return real(path, flags, mode);
}

}  // namespace tolk_test

extern "C" int open(const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = tolk_test::forward_open("open", path, flags, args);
  va_end(args);
  return fd;
}

extern "C" int open64(const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = tolk_test::forward_open("open64", path, flags, args);
  va_end(args);
  return fd;
}

#endif  // TOLK_TESTS_OPEN_COUNTER_H
