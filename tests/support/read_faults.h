// read() as the library sees it in a test program: calls can fail with
// EINTR or another error, return short counts, or report the end of a file
// early (a file that shrinks while it is read).  Defines read() itself, so
// include it in exactly one file of a test program.
#ifndef TOLK_TESTS_READ_FAULTS_H
#define TOLK_TESTS_READ_FAULTS_H

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

namespace tolk_test {

struct ReadFaults {
  int eintr_left = 0;    // calls that fail with EINTR first
  int error = 0;         // when not 0, every call fails with it
  size_t chunk = 0;      // when not 0, at most this many bytes a call
  long end_after = -1;   // when >= 0, end of file after this many bytes
  long given = 0;        // bytes handed out so far
};

inline ReadFaults read_faults;

}  // namespace tolk_test

extern "C" ssize_t read(int fd, void *buf, size_t count) {
  using real_read_t = ssize_t (*)(int, void *, size_t);
  static real_read_t real_read = reinterpret_cast<real_read_t>(dlsym(RTLD_NEXT, "read"));
  tolk_test::ReadFaults &f = tolk_test::read_faults;
  if (f.eintr_left > 0) {
    --f.eintr_left;
    errno = EINTR;
    return -1;
  }
  if (f.error != 0) {
    errno = f.error;
    return -1;
  }
  if (f.end_after >= 0) {
    if (f.given >= f.end_after) return 0;
    count = std::min(count, static_cast<size_t>(f.end_after - f.given));
  }
  if (f.chunk != 0 && count > f.chunk) count = f.chunk;
  const ssize_t n = real_read(fd, buf, count);
  if (n > 0) f.given += n;
  return n;
}

#endif  // TOLK_TESTS_READ_FAULTS_H
