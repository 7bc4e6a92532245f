#include "tools/file_io.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace tolk_cli {
namespace {

// The temporary file being written, for the signal handler to remove.  One
// at a time: the commands write one output.
char pending_path[4096];
volatile sig_atomic_t pending_set = 0;

void remove_pending_and_die(int signal_number) {
  if (pending_set) unlink(pending_path);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};

void watch_signals(bool on) {
  for (int s : kSignals) {
    struct sigaction action {};
    action.sa_handler = on ? remove_pending_and_die : SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(s, &action, nullptr);
  }
}

}  // namespace

int open_regular_file(const char *path, const char *directory_error, uint64_t *size,
                      std::string *error) {
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *error = std::string("cannot open: ") + std::strerror(errno);
    return -1;
  }
  struct stat info;
  if (fstat(fd, &info) != 0) {
    *error = std::string("cannot get its size: ") + std::strerror(errno);
  } else if (S_ISDIR(info.st_mode)) {
    *error = directory_error;
  } else if (!S_ISREG(info.st_mode)) {
    *error = "is not a regular file";
  } else {
    *size = static_cast<uint64_t>(info.st_size);
    return fd;
  }
  ::close(fd);
  return -1;
}

bool read_fully(int fd, char *data, size_t size, size_t *done, std::string *error) {
  *done = 0;
  while (*done < size) {
    const ssize_t n = ::read(fd, data + *done, size - *done);
    if (n > 0) {
      *done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n == 0) {
      break;  // the file shrank while being read
    } else {
      *error = std::string("read error: ") + std::strerror(errno);
      return false;
    }
  }
  return true;
}

bool read_file(const char *path, FileBytes *bytes, std::string *error) {
  uint64_t file_size = 0;
  const int fd = open_regular_file(path, "is a directory", &file_size, error);
  if (fd < 0) return false;
  const size_t size = static_cast<size_t>(file_size);
  char *data = size + 1 != 0 ? static_cast<char *>(tolk::mem::alloc(size + 1)) : nullptr;
  if (data == nullptr) {
    ::close(fd);
    throw std::bad_alloc();
  }
  tolk::mem::release(bytes->data_);
  bytes->data_ = data;
  size_t done = 0;
  const bool ok = read_fully(fd, data, size, &done, error);
  data[done] = '\0';
  bytes->size_ = done;
  ::close(fd);
  return ok;
}

AtomicFile::~AtomicFile() { abandon(); }

bool AtomicFile::open(const char *target, std::string *error) {
  target_ = target;
  temporary_ = target_ + ".tmpXXXXXX";
  if (temporary_.size() >= sizeof pending_path) {
    *error = "file name too long";
    return false;
  }
  std::memcpy(pending_path, temporary_.c_str(), temporary_.size() + 1);
  // The handler must know the name from the moment the file exists: the
  // signals wait while mkstemp creates it and the name is marked as ours.
  watch_signals(true);
  sigset_t held, before;
  sigemptyset(&held);
  for (int signal_number : kSignals) sigaddset(&held, signal_number);
  sigprocmask(SIG_BLOCK, &held, &before);
  fd_ = mkstemp(pending_path);
  const int saved = errno;
  if (fd_ >= 0) pending_set = 1;
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (fd_ < 0) {
    *error = std::string("cannot create a file beside it: ") + std::strerror(saved);
    watch_signals(false);
    return false;
  }
  temporary_ = pending_path;
  // mkstemp makes the file private; a catalog is for everyone to read, as
  // the user's umask allows.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd_, 0666 & ~mask);
  return true;
}

bool AtomicFile::write(const char *data, size_t size, std::string *error) {
  while (size > 0) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = std::string("write error: ") + std::strerror(n < 0 ? errno : ENOSPC);
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool AtomicFile::commit(std::string *error) {
  if (fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
    *error = std::string("cannot flush: ") + std::strerror(errno);
    return false;
  }
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) {
    *error = std::string("write error: ") + std::strerror(errno);
    return false;
  }
  if (rename(temporary_.c_str(), target_.c_str()) != 0) {
    *error = std::string("cannot rename the new file into place: ") + std::strerror(errno);
    return false;
  }
  pending_set = 0;
  watch_signals(false);
  temporary_.clear();
  return true;
}

void AtomicFile::abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty() && pending_set) {
    unlink(temporary_.c_str());
    pending_set = 0;
    watch_signals(false);
  }
  temporary_.clear();
}

}  // namespace tolk_cli
