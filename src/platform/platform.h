// The port contract: everything this library asks of its host, and every
// rule of the platform it serves (drive letters, the standard directories
// on the drive of UNIXROOT).  No other file of the library makes a host
// call; a port to another host replaces the files of this directory and
// nothing else.
//
// Strings returned by these calls belong to the host (the environment) or
// are the caller's (tolk::mem) as each call says.  Nothing here keeps state.
//
// The thread-safe build adds the threads section at the end: a mutex, fork
// and thread-exit hooks, a process-wide barrier.  The default build has no
// locks, and the section is not compiled.
#ifndef TOLK_PLATFORM_PLATFORM_H
#define TOLK_PLATFORM_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#if TOLK_THREAD_SAFE
#include <pthread.h>
#endif

namespace tolk::platform {

// ---------------------------------------------------------------------------
// Path names.  Pure string rules: nothing here touches the file system or
// allocates.  Letters are ASCII only, so the current locale's idea of a
// letter never changes which paths have a drive.

// The drive letter of PATH ('A'..'Z' or 'a'..'z', as written) when it
// begins with an ASCII letter and ':', else 0 (also for a NULL PATH).
int drive_letter(const char *path);

// The parts of a path name, as views into it (not NUL-terminated):
// "d:/a/b/name.ext" gives drive "d:", directory "/a/b/", name "name" and
// extension ".ext".  Both '/' and '\\' separate directories.
//  - drive: the drive letter and ':' (empty without a drive letter);
//  - directory: what follows the drive up to and including the last
//    separator (empty when there is none);
//  - name and extension: the rest.  The extension starts at the last '.'
//    of the rest, unless that dot is its first character (".profile" is a
//    name without extension); it is empty when there is no such dot.
// Empty parts point where they would begin.  A NULL PATH splits as "".
struct PathParts {
  const char *drive;
  size_t drive_length;
  const char *directory;
  size_t directory_length;
  const char *name;
  size_t name_length;
  const char *extension;
  size_t extension_length;
};
PathParts split_path(const char *path);

// ---------------------------------------------------------------------------
// Standard directories.  The platform keeps its standard tree on the drive
// named by UNIXROOT; a directory of that tree is written without a drive
// and placed there at the time of use.

// The standard catalog directory, without a drive.
constexpr char kStandardDirectory[] = "/usr/share/locale";
// Room for kStandardDirectory behind a drive prefix, with its NUL.
constexpr size_t kStandardDirectorySize = 2 + sizeof kStandardDirectory;
// The directory of the installation's charset.alias, without a drive.
constexpr char kLibraryDirectory[] = "/usr/lib";

// Writes the drive prefix of VALUE (a variable's value, NULL when unset)
// into OUT and returns its length: its first two characters when it has at
// least two and its second is ':', else none (0).  Inline: every
// translation call asks it of UNIXROOT.
inline size_t drive_prefix(const char *value, char out[2]) {
  if (value == nullptr || value[0] == '\0' || value[1] != ':') return 0;
  out[0] = value[0];
  out[1] = value[1];
  return 2;
}

// Writes the drive prefix of the standard tree into OUT and returns its
// length (0 or 2): the first two characters of UNIXROOT when it has at
// least two and its second is ':'; else, with HOME_ALLOWED, those of HOME
// under the same condition; else none.
size_t standard_drive(bool home_allowed, char out[2]);
// The same rule for values already read: UNIXROOT's and HOME's (NULL when
// unset, or HOME NULL when its drive is not allowed).
size_t standard_drive_of(const char *unixroot, const char *home, char out[2]);

// What the rules make of the directory GIVEN (not NULL) that a binding is
// asked to store.  Either GIVEN stays as it is (KEEP), or the directory is
// a new text: ROOT (X11ROOT's value) or else the DRIVE_LENGTH characters of
// DRIVE, followed by PATH.  Nothing is allocated: the caller builds the text.
//
//  - no drive letter, the first 23 characters equal in any case to
//    "/XFree86/lib/X11/locale": X11ROOT's value followed by that directory
//    (the rest of GIVEN dropped); unchanged when X11ROOT is unset;
//  - no drive letter otherwise: kStandardDirectory on the drive of
//    UNIXROOT, else of HOME when GIVEN begins with "/", else without drive;
//  - a drive letter, longer than 20 characters and a directory part that
//    begins, in any case, with "/XFree86/lib/X11/": unchanged;
//  - a drive letter otherwise: kStandardDirectory on the drive of
//    UNIXROOT; unchanged when UNIXROOT names no drive.
struct DirectoryRule {
  bool keep;
  const char *root;  // NULL: the drive prefix below
  char drive[2];
  size_t drive_length;
  const char *path;
};
DirectoryRule directory_rule(const char *given);

// ---------------------------------------------------------------------------
// The process.

// The value of the environment variable NAME (the environment's own
// string, valid until the environment changes), or NULL when it is unset.
// Every read of the environment goes through here.  Inline: the
// translation call reads several variables at every call.
inline const char *environment(const char *name) { return std::getenv(name); }

// The variables every translation call reads, from one pass over the
// environment: each the value getenv gives for its name (the first entry
// of that name), or NULL when unset.  Empty values stay "": what an empty
// value means is the rules' business.  (HOME matters only to a binding
// rewritten to the standard tree while UNIXROOT names no drive, and is
// read there.)
struct CallEnvironment {
  const char *unixroot;
  const char *language;
  const char *lc_all;
  const char *category;  // the variable named like the call's category
  const char *lang;
};

// Reads the variables above in one pass.  CATEGORY_VARIABLE is the
// category's name ("LC_MESSAGES", "LC_XXX", ...), LENGTH bytes long.
CallEnvironment read_call_environment(const char *category_variable, size_t length);
inline CallEnvironment read_call_environment(const char *category_variable) {
  return read_call_environment(category_variable, __builtin_strlen(category_variable));
}

// Whether the process runs with other real than effective user or group
// ids.
bool privileged_process();

enum class WorkingDirectory { kWritten, kTooSmall, kFailed };
// Writes the working directory, NUL-terminated, into BUFFER of CAPACITY
// bytes.  kTooSmall: it needs more room; kFailed: it cannot be had.
WorkingDirectory working_directory(char *buffer, size_t capacity);

// The longest path name the host promises to handle, or 0 when it names
// no limit.
size_t path_max();

// ---------------------------------------------------------------------------
// Files.

// A file opened for reading in one piece (catalog files).  Opened without
// blocking, so that a FIFO at the path cannot stall the caller before
// examine() shows it is no regular file; closed on every way out.
class InputFile {
 public:
  explicit InputFile(const char *path);
  InputFile(const InputFile &) = delete;
  InputFile &operator=(const InputFile &) = delete;
  ~InputFile() { close(); }

  // False when the file is absent or cannot be opened.
  bool is_open() const { return fd_ >= 0; }

  enum class Kind { kRegular, kOther, kUnknown };
  // What the open file is; for a regular file *SIZE receives its size.
  Kind examine(uint64_t *size) const;

  // Reads SIZE bytes into BLOCK, continuing after short counts and
  // interrupted calls.  Returns NULL, or why it stopped.
  const char *read_all(char *block, size_t size) const;

  void close();

 private:
  int fd_;
};

// A text file opened for reading with the C library's streams (alias
// files), or NULL with errno telling why.  The caller closes it with
// close_text_file().
std::FILE *open_text_file(const char *path);
void close_text_file(std::FILE *file);

// ---------------------------------------------------------------------------
// Character set conversion (the host's converter).

// The value that means "no converter".
inline void *no_converter() {
  return reinterpret_cast<void *>(~static_cast<uintptr_t>(0));
}
// A converter from FROM to TO, or no_converter() when the host has none.
void *open_converter(const char *to, const char *from);
// Puts CONVERTER back into its initial shift state, writing nothing.
void reset_converter(void *converter);
enum class Conversion { kDone, kOutputFull, kBadInput };
// Converts *IN_LEFT bytes at *IN into *OUT_LEFT bytes at *OUT, moving all
// four along.  kBadInput also for input that ends inside a character.
Conversion convert(void *converter, const char **in, size_t *in_left, char **out,
                   size_t *out_left);
// Ends a conversion: writes into *OUT_LEFT bytes at *OUT what brings the
// output back to its initial shift state (nothing for most charsets; the
// return to ASCII for ISO-2022-JP), moving both along.
Conversion finish_conversion(void *converter, char **out, size_t *out_left);
void close_converter(void *converter);

#if TOLK_THREAD_SAFE
// ---------------------------------------------------------------------------
// Threads (thread-safe build only).

// A plain, non-recursive host mutex; constant-initialised, so a mutex with
// static storage is usable before anything of the library has run.
class Mutex {
 public:
  constexpr Mutex() = default;
  Mutex(const Mutex &) = delete;
  Mutex &operator=(const Mutex &) = delete;

  void lock() { pthread_mutex_lock(&mutex_); }
  void unlock() { pthread_mutex_unlock(&mutex_); }

 private:
  pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
};

// Gives the processor to another thread (a waiting writer spins on this).
void yield();

// A memory barrier in every running thread of the process at once, so that
// threads that only ever order their own accesses with the compiler meet a
// full barrier whenever the caller needs one.  process_barrier_available()
// registers the process for it, once, and says whether the host has it;
// process_barrier() may then be called.
bool process_barrier_available();
void process_barrier();

// Runs INIT once per process, however many threads get here at once; each
// returns after it has run.
using Once = pthread_once_t;
constexpr Once kOnceInit = PTHREAD_ONCE_INIT;
void run_once(Once *once, void (*init)());

// Calls AT_EXIT(VALUE) when the calling thread exits (not for the thread
// that ends the process by returning from main or calling exit).  One hook
// per thread; false when the host could not record it.  The hook points
// into the library, so a threaded build is never unloaded (linked with
// -z nodelete).
bool on_thread_exit(void (*at_exit)(void *), void *value);

// Adds fork handlers: PREPARE runs in the thread that calls fork() before
// the copy is made, PARENT and CHILD after it on each side.  False when the
// host has no room for them.
bool on_fork(void (*prepare)(), void (*parent)(), void (*child)());

#endif  // TOLK_THREAD_SAFE

}  // namespace tolk::platform

#endif  // TOLK_PLATFORM_PLATFORM_H
