#include "tools/file_io.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "authoring/huge_pages.h"

namespace tolk_cli {
namespace {

std::string with_reason(const char *what, int error_number) {
  return std::string(what) + ": " + std::strerror(error_number);
}

// ---------------------------------------------------------------------------
// Reading

// Capacity of the first block for an input of unknown size.
constexpr size_t kFirstBlock = 64 * 1024;

// Opens NAME for reading, "-" being standard input.  A FIFO waits for its
// writer, as the shell's '<' does (the open itself, since a FIFO opened
// without blocking reads as ended while no writer is there); anything else
// is opened without blocking, so that a serial line cannot hang the open,
// and then read blocking.
int open_for_reading(const char *name, struct stat *info, std::string *error) {
  if (is_standard_stream(name)) {
    if (fstat(STDIN_FILENO, info) != 0) {
      *error = with_reason("cannot read", errno);
      return -1;
    }
    return STDIN_FILENO;
  }
  struct stat before;
  const bool fifo = stat(name, &before) == 0 && S_ISFIFO(before.st_mode);
  int fd;
  do fd = ::open(name, O_RDONLY | O_NOCTTY | O_CLOEXEC | (fifo ? 0 : O_NONBLOCK));
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    *error = with_reason("cannot open", errno);
    return -1;
  }
  if (fstat(fd, info) != 0) {
    *error = with_reason("cannot open", errno);
    ::close(fd);
    return -1;
  }
  if (S_ISDIR(info->st_mode)) {
    *error = "is a directory";
    ::close(fd);
    return -1;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) != 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// One read into DATA, at most SIZE bytes; waits when FD was left
// non-blocking by whoever gave us standard input.  The count, 0 at the
// end, or -1 with errno set.
ssize_t read_some(int fd, char *data, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, data, size);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    pollfd wait{fd, POLLIN, 0};
    if (poll(&wait, 1, -1) < 0 && errno != EINTR) return -1;
  }
}

std::string too_large(uint64_t size, bool exact, uint64_t max_size) {
  return "too large: " + std::string(exact ? "" : "more than ") + std::to_string(size) +
         " bytes, the most this command reads is " + std::to_string(max_size);
}

// ---------------------------------------------------------------------------
// Writing

// The temporary files being written, for the signal handler to remove.
constexpr int kSlots = 8;
char pending_path[kSlots][4096];
volatile sig_atomic_t pending_used[kSlots];
int slots_in_use = 0;

void remove_pending_and_die(int signal_number) {
  for (int i = 0; i < kSlots; ++i)
    if (pending_used[i]) unlink(pending_path[i]);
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

void hold_signals(bool hold, sigset_t *before) {
  if (hold) {
    sigset_t held;
    sigemptyset(&held);
    for (int s : kSignals) sigaddset(&held, s);
    sigprocmask(SIG_BLOCK, &held, before);
  } else {
    sigprocmask(SIG_SETMASK, before, nullptr);
  }
}

// The directory part of PATH with its final '/', or "" for a bare name.
std::string directory_of(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The name that PATH finally stands for: while it is a symbolic link, the
// name the link holds (a relative one taken from the link's directory, as
// the system does).  False with *ERROR set on a loop or a link that cannot
// be read.
bool follow_links(const std::string &path, std::string *out, std::string *error) {
  std::string name = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info;
    if (lstat(name.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      *out = name;
      return true;
    }
    std::string held(static_cast<size_t>(info.st_size) + 1 > 256
                         ? static_cast<size_t>(info.st_size) + 1
                         : 256,
                     '\0');
    for (;;) {
      const ssize_t n = readlink(name.c_str(), held.data(), held.size());
      if (n < 0) {
        *error = with_reason("cannot follow the link", errno);
        return false;
      }
      if (static_cast<size_t>(n) < held.size()) {
        held.resize(static_cast<size_t>(n));
        break;
      }
      held.resize(held.size() * 2);
    }
    name = !held.empty() && held[0] == '/' ? held : directory_of(name) + held;
  }
  *error = with_reason("cannot follow the link", ELOOP);
  return false;
}

bool write_all(int fd, const char *data, size_t size, bool *started, std::string *error) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = with_reason("write error", n < 0 ? errno : ENOSPC);
      return false;
    }
    *started = true;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool read_file(const char *name, FileBytes *bytes, std::string *error, uint64_t max_size) {
  struct stat info;
  const int fd = open_for_reading(name, &info, error);
  if (fd < 0) return false;
  struct Closer {
    int fd;
    ~Closer() {
      if (fd != STDIN_FILENO) ::close(fd);
    }
  } closer{fd};

  // A regular file's size is a good first guess, but not the truth: a
  // file of /proc says 0, and a file may grow while it is read.
  const bool sized = S_ISREG(info.st_mode) && info.st_size > 0;
  const uint64_t reported = sized ? static_cast<uint64_t>(info.st_size) : 0;
  if (reported > max_size) {
    *error = too_large(reported, true, max_size);
    return false;
  }
  if (reported >= SIZE_MAX) throw std::bad_alloc();
  size_t capacity = sized ? static_cast<size_t>(reported) + 1 : kFirstBlock;
  char *data = nullptr;
  const bool reused = sized && bytes->data_ != nullptr && bytes->capacity_ >= capacity;
  if (reused) {
    capacity = bytes->capacity_;
    data = bytes->release();  // (its old bytes are not kept on failure either)
  } else {
    data = static_cast<char *>(tolk::mem::alloc(capacity));
    if (data == nullptr) throw std::bad_alloc();
    // A big input is written once by the read and then, for a compile,
    // read all over.
    tolk::authoring::advise_huge_pages(data, capacity);
  }
  size_t done = 0;
  const auto failed = [&](std::string why) {
    *error = std::move(why);
    tolk::mem::release(data);
    return false;
  };
  for (;;) {
    if (done > max_size) return failed(too_large(max_size, false, max_size));
    if (done + 1 == capacity) {
      // Full: a sized file is probably at its end, so look before growing.
      char probe = 0;
      const bool probing = sized && done == reported;
      const ssize_t n = probing ? read_some(fd, &probe, 1) : 1;
      if (n == 0) break;
      if (n < 0) return failed(with_reason("read error", errno));
      const size_t grown = capacity > SIZE_MAX / 2 ? SIZE_MAX : capacity * 2;
      char *larger = grown > capacity ? static_cast<char *>(tolk::mem::resize(data, grown))
                                      : nullptr;
      if (larger == nullptr) {
        tolk::mem::release(data);
        throw std::bad_alloc();
      }
      data = larger;
      capacity = grown;
      tolk::authoring::advise_huge_pages(data, capacity);
      if (probing) data[done++] = probe;
      continue;
    }
    const ssize_t n = read_some(fd, data + done, capacity - 1 - done);
    if (n == 0) break;
    if (n < 0) return failed(with_reason("read error", errno));
    done += static_cast<size_t>(n);
  }
  // A pipe's block may be up to twice what it holds: give the rest back.
  if (!reused && capacity - done > kFirstBlock)
    if (char *fitted = static_cast<char *>(tolk::mem::resize(data, done + 1))) {
      data = fitted;
      capacity = done + 1;
    }
  data[done] = '\0';
  tolk::mem::release(bytes->data_);
  bytes->data_ = data;
  bytes->size_ = done;
  bytes->capacity_ = capacity;
  return true;
}

bool OutputFile::open(const char *name, std::string *error) {
  abandon();
  started_ = false;
  written_ = sent_ = 0;
  if (is_standard_stream(name)) {
    std::fflush(stdout);  // whatever the command printed comes first
    mode_ = Mode::kStandardOutput;
    fd_ = STDOUT_FILENO;
    return true;
  }

  // What is there now, behind any link.
  struct stat info;
  const bool exists = stat(name, &info) == 0;
  if (!exists && errno != ENOENT) {
    *error = with_reason("cannot open", errno);
    return false;
  }
  if (exists && S_ISDIR(info.st_mode)) {
    *error = "is a directory";
    return false;
  }
  if (exists && S_ISBLK(info.st_mode)) {
    *error = "is a block device, not a file to write a catalog to";
    return false;
  }
  if (exists && !S_ISREG(info.st_mode)) {
    // A device, a FIFO or a socket (which cannot be opened and says so).
    do fd_ = ::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) {
      *error = with_reason("cannot open", errno);
      return false;
    }
    mode_ = Mode::kInPlace;
    return true;
  }

  // A regular file or a new one: replaced by a temporary file beside the
  // file that any link finally names, so that the link stays.
  if (!follow_links(name, &final_, error)) return false;
  struct stat final_info;
  const bool final_exists = lstat(final_.c_str(), &final_info) == 0;
  if (exists != final_exists ||
      (exists && (final_info.st_dev != info.st_dev || final_info.st_ino != info.st_ino))) {
    // A link of the system's own (/proc/self/fd/N) names no path to put a
    // file beside.
    *error = "cannot tell which file the link names";
    return false;
  }
  int slot = 0;
  while (slot < kSlots && pending_used[slot]) ++slot;
  if (slot == kSlots) {
    *error = "too many outputs open at once";
    return false;
  }
  temporary_ = directory_of(final_) + ".tolk-XXXXXX";
  if (temporary_.size() >= sizeof pending_path[slot]) {
    *error = with_reason("cannot create a file beside it", ENAMETOOLONG);
    return false;
  }
  char *path = pending_path[slot];
  std::memcpy(path, temporary_.c_str(), temporary_.size() + 1);
  // The handler must know the name from the moment the file exists: the
  // signals wait while mkstemp creates it and the slot is marked as ours.
  if (slots_in_use == 0) watch_signals(true);
  ++slots_in_use;
  sigset_t before;
  hold_signals(true, &before);
  fd_ = mkstemp(path);
  const int saved = errno;
  if (fd_ >= 0) pending_used[slot] = 1;
  hold_signals(false, &before);
  if (fd_ < 0) {
    if (--slots_in_use == 0) watch_signals(false);
    *error = with_reason("cannot create a file beside it", saved);
    return false;
  }
  slot_ = slot;
  temporary_ = path;
  mode_ = Mode::kReplace;
  // mkstemp makes the file private.  A replaced file keeps its permissions;
  // a new one is for everyone to read, as the user's umask allows.
  mode_t permissions;
  if (exists) {
    permissions = info.st_mode & 0777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    permissions = 0666 & ~mask;
  }
  fchmod(fd_, permissions);
  return true;
}

bool OutputFile::write(const char *data, size_t size, std::string *error) {
  if (mode_ == Mode::kClosed) {
    *error = "write error: the output is not open";
    return false;
  }
  bool reached = false;
  const bool ok = write_all(fd_, data, size, &reached, error);
  if (reached && mode_ != Mode::kReplace) started_ = true;
#ifdef SYNC_FILE_RANGE_WRITE
  // A big file is sent to the disk while the rest is still being made,
  // rather than all of it by the flush at the commit.  Only a start: an
  // error is the flush's to report.
  constexpr uint64_t kSendEvery = 4 << 20;
  written_ += size;
  if (ok && mode_ == Mode::kReplace && written_ - sent_ >= kSendEvery) {
    sync_file_range(fd_, static_cast<off_t>(sent_), static_cast<off_t>(written_ - sent_),
                    SYNC_FILE_RANGE_WRITE);
    sent_ = written_;
  }
#endif
  return ok;
}

namespace {

// Renames FROM to TO unless TO exists.  The kernel's no-replace rename
// where the file system has it, else a hard link (which fails on an
// existing name) and the removal of FROM; where neither works, a look
// just before an ordinary rename, which leaves the smallest window.
bool rename_unless_exists(const char *from, const char *to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
#endif
  if (link(from, to) == 0) {
    unlink(from);
    return true;
  }
  if (errno == EEXIST) return false;
  struct stat info;
  if (lstat(to, &info) == 0) {
    errno = EEXIST;
    return false;
  }
  return rename(from, to) == 0;
}

}  // namespace

bool OutputFile::commit(std::string *error, Existing existing) {
  switch (mode_) {
    case Mode::kClosed:
      *error = "write error: the output is not open";
      return false;
    case Mode::kStandardOutput:
      mode_ = Mode::kClosed;
      fd_ = -1;
      return true;
    case Mode::kInPlace: {
      const int closed = ::close(fd_);
      mode_ = Mode::kClosed;
      fd_ = -1;
      if (closed != 0 && errno != EINTR) {
        *error = with_reason("write error", errno);
        return false;
      }
      return true;
    }
    case Mode::kReplace:
      break;
  }
  if (fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
    *error = with_reason("cannot flush", errno);
    return false;
  }
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) {
    *error = with_reason("write error", errno);
    return false;
  }
  const bool renamed = existing == Existing::kReplace
                           ? rename(temporary_.c_str(), final_.c_str()) == 0
                           : rename_unless_exists(temporary_.c_str(), final_.c_str());
  if (!renamed) {
    *error = errno == EEXIST && existing == Existing::kKeepExisting
                 ? "exists, not replaced"
                 : with_reason("cannot rename the new file into place", errno);
    return false;
  }
  pending_used[slot_] = 0;
  slot_ = -1;
  if (--slots_in_use == 0) watch_signals(false);
  temporary_.clear();
  mode_ = Mode::kClosed;
  return true;
}

void OutputFile::abandon() {
  if (mode_ == Mode::kInPlace && fd_ >= 0) ::close(fd_);
  if (mode_ == Mode::kReplace) {
    if (fd_ >= 0) ::close(fd_);
    if (slot_ >= 0) {
      unlink(temporary_.c_str());
      pending_used[slot_] = 0;
      slot_ = -1;
      if (--slots_in_use == 0) watch_signals(false);
    }
  }
  fd_ = -1;
  temporary_.clear();
  mode_ = Mode::kClosed;
}

bool OutputFile::is_terminal() const {
  return (mode_ == Mode::kStandardOutput || mode_ == Mode::kInPlace) && isatty(fd_) == 1;
}

bool write_output(const char *name, const char *data, size_t size, std::string *error,
                  OutputFile::Existing existing) {
  OutputFile out;
  return out.open(name, error) && out.write(data, size, error) && out.commit(error, existing);
}

}  // namespace tolk_cli
