// The host calls of the port contract on a POSIX host: environment, user
// ids, working directory, files and the character set converter.
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "platform/platform.h"

extern char **environ;

namespace tolk::platform {
namespace {

// Sets *SLOT to VALUE unless an earlier entry of the same name set it: the
// first entry of a name is the one getenv gives.
inline void first(const char **slot, const char *value) {
  if (*slot == nullptr) *slot = value;
}

// Whether ENTRY begins with the LENGTH bytes of NAME followed by '='.
// Byte by byte, so that an ENTRY shorter than NAME ends at its NUL.
inline bool named(const char *entry, const char *name, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (entry[i] != name[i]) return false;
  return entry[length] == '=';
}
template <size_t N>
inline bool named(const char *entry, const char (&name)[N]) {
  return named(entry, name, N - 1);
}

// The names read_call_environment() looks for begin "LA" (LANG,
// LANGUAGE), "LC" (LC_ALL, the category) or "UN" (UNIXROOT).  An entry is
// passed over on its first byte when that is neither 'L' nor 'U' (one load
// from kFirstBytes), and otherwise on its second (reading it is safe: the
// first is no NUL): kSecondBytes has bit 0 set for the second bytes of
// names beginning 'L' and bit 1 for those beginning 'U', which is the low
// bit of the first byte.  Only entries that pass both are taken apart, out
// of line.
static_assert(('L' & 1) == 0 && ('U' & 1) == 1);
struct ByteTable {
  unsigned char bits[256] = {};
  constexpr unsigned char operator[](char c) const { return bits[static_cast<unsigned char>(c)]; }
};
constexpr ByteTable byte_table(std::initializer_list<std::pair<char, unsigned char>> set) {
  ByteTable t;
  for (const auto &[c, bits] : set) t.bits[static_cast<unsigned char>(c)] = bits;
  return t;
}
constexpr ByteTable kFirstBytes = byte_table({{'L', 1}, {'U', 1}});
constexpr ByteTable kSecondBytes = byte_table({{'A', 1}, {'C', 1}, {'N', 2}});

struct Category {
  bool is_lc;  // the name begins with "LC_"
  const char *rest;  // what follows "LC_"
  size_t rest_length;
};

// Takes ENTRY, which begins "LA", "LC" or "UN", into ENV when it sets one
// of the variables.  The tests go byte by byte, each ending at a NUL.
__attribute__((noinline)) void take(const char *e, const Category &category,
                                    CallEnvironment *env) {
  if (e[1] == 'A') {
    if (e[2] == 'N' && e[3] == 'G') {
      if (e[4] == '=')
        first(&env->lang, e + 5);
      else if (named(e + 4, "UAGE"))
        first(&env->language, e + 9);
    }
  } else if (e[0] == 'L') {  // "LC"
    if (e[2] == '_') {
      if (named(e + 3, "ALL")) first(&env->lc_all, e + 7);
      if (category.is_lc && named(e + 3, category.rest, category.rest_length))
        first(&env->category, e + 4 + category.rest_length);
    }
  } else if (named(e + 2, "IXROOT")) {  // "UN"
    first(&env->unixroot, e + 9);
  }
}

// Whether ENTRY may set one of the variables: its first two bytes.
inline bool candidate(const char *e) {
  if (__builtin_expect(kFirstBytes[e[0]] == 0, 1)) return false;
  // The first byte is read again here rather than kept from the test
  // above: keeping it costs the loop a register copy for every entry.
  asm("" : "+r"(e));
  return (kSecondBytes[e[1]] >> (e[0] & 1) & 1) != 0;
}

}  // namespace

CallEnvironment read_call_environment(const char *category_variable, size_t length) {
  CallEnvironment env{};
  // Category names all begin with "LC_"; the rest is compared below.
  const bool category_is_lc = length >= 3 && std::memcmp(category_variable, "LC_", 3) == 0;
  const char *category_rest = category_variable + 3;
  const size_t category_rest_length = category_is_lc ? length - 3 : 0;
  if (!category_is_lc) env.category = std::getenv(category_variable);
  char **entries = environ;
  if (entries == nullptr) return env;
  // Most entries are passed over on their first byte, four a turn: this
  // loop is a good part of every call.  The rest is taken apart out of
  // line, so that the loop keeps nothing of an entry beyond its test.
  const Category category{category_is_lc, category_rest, category_rest_length};
  for (;; entries += 4) {
    const char *e = entries[0];
    if (e == nullptr) break;
    if (candidate(e)) take(e, category, &env);
    if ((e = entries[1]) == nullptr) break;
    if (candidate(e)) take(e, category, &env);
    if ((e = entries[2]) == nullptr) break;
    if (candidate(e)) take(e, category, &env);
    if ((e = entries[3]) == nullptr) break;
    if (candidate(e)) take(e, category, &env);
  }
  return env;
}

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

namespace {

// What iconv's RESULT (and errno) say.  EINVAL, input that ends inside a
// character, is bad input like EILSEQ: the text does not convert whole.
Conversion outcome(size_t result) {
  if (result != static_cast<size_t>(-1)) return Conversion::kDone;
  return errno == E2BIG ? Conversion::kOutputFull : Conversion::kBadInput;
}

}  // namespace

Conversion convert(void *converter, const char **in, size_t *in_left, char **out,
                   size_t *out_left) {
  // iconv takes its input as char ** without writing through it.
  char *from = const_cast<char *>(*in);
  const size_t result = iconv(static_cast<iconv_t>(converter), &from, in_left, out, out_left);
  *in = from;
  return outcome(result);
}

Conversion finish_conversion(void *converter, char **out, size_t *out_left) {
  return outcome(iconv(static_cast<iconv_t>(converter), nullptr, nullptr, out, out_left));
}

void close_converter(void *converter) { iconv_close(static_cast<iconv_t>(converter)); }

}  // namespace tolk::platform
