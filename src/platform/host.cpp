// The host calls of the port contract on a POSIX host: environment, user
// ids, working directory, files and the character set converter.
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

namespace tolk::platform {

bool privileged_process() { return getuid() != geteuid() || getgid() != getegid(); }

WorkingDirectory working_directory(char *buffer, size_t capacity) {
  errno = 0;
  if (getcwd(buffer, capacity) != nullptr) return WorkingDirectory::kWritten;
  return errno == ERANGE ? WorkingDirectory::kTooSmall : WorkingDirectory::kFailed;
}

size_t path_max() {
  const long limit = pathconf("/", _PC_PATH_MAX);
  return limit > 0 ? static_cast<size_t>(limit) : 0;
}

InputFile::InputFile(const char *path)
    : fd_(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}

InputFile::Kind InputFile::examine(uint64_t *size) const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return Kind::kUnknown;
  if (!S_ISREG(st.st_mode)) return Kind::kOther;
  *size = st.st_size < 0 ? 0 : static_cast<uint64_t>(st.st_size);
  return Kind::kRegular;
}

const char *InputFile::read_all(char *block, size_t size) const {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd_, block + done, size - done);
    if (n > 0)
      done += static_cast<size_t>(n);
    else if (n == 0)
      return "file ends before its size";
    else if (errno != EINTR)
      return "read error";
  }
  return nullptr;
}

void InputFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::FILE *open_text_file(const char *path) { return std::fopen(path, "r"); }

void close_text_file(std::FILE *file) { std::fclose(file); }

void *open_converter(const char *to, const char *from) {
  // iconv_open's failure value, (iconv_t)-1, is no_converter().
  return iconv_open(to, from);
}

void reset_converter(void *converter) {
  iconv(static_cast<iconv_t>(converter), nullptr, nullptr, nullptr, nullptr);
}

Conversion convert(void *converter, const char **in, size_t *in_left, char **out,
                   size_t *out_left) {
  // iconv takes its input as char ** without writing through it.
  char *from = const_cast<char *>(*in);
  const size_t result = iconv(static_cast<iconv_t>(converter), &from, in_left, out, out_left);
  *in = from;
  if (result != static_cast<size_t>(-1)) return Conversion::kDone;
  return errno == E2BIG ? Conversion::kOutputFull : Conversion::kBadInput;
}

void close_converter(void *converter) { iconv_close(static_cast<iconv_t>(converter)); }

}  // namespace tolk::platform
