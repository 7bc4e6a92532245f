// The input and output of every tolk command that reads or writes files.
//
// Reading: read_file() takes a file name, or "-" for standard input, and
// reads to the end whatever the name is: a regular file, a pipe, a FIFO, a
// device, a file whose reported size is 0 (/proc/version).
//
// Writing: an OutputFile takes a file name, or "-" for standard output.
// What is already at the name decides how it is written:
//   - a regular file, or nothing: the new file is written under a short
//     temporary name in the same directory and renamed over the target by
//     commit(), so it appears only complete; until then, a failed write,
//     abandon(), exhausted memory (the destructor runs) or a terminating
//     signal leaves the target as it was and no temporary file behind;
//   - a symbolic link: followed to the file it finally names, which is
//     replaced as above; the link stays a link;
//   - a character device, a FIFO or a socket: written in place, like the
//     shell's '>' (a FIFO waits for its reader); errors are reported, for
//     /dev/full "No space left on device";
//   - standard output ("-"): written as the bytes come;
//   - a directory or a block device: refused by open().
// Bytes written in place or to standard output cannot be taken back:
// started() tells a command whether a failure left part of its output
// behind.
//
// Every call that can fail returns false and sets *ERROR to a short reason
// ("write error: No space left on device"), to be printed after the name
// that input_name() or output_name() gives.
//
//   tolk_cli::OutputFile out;
//   std::string error;
//   if (!out.open(name, &error) || !out.write(data, size, &error) ||
//       !out.commit(&error))
//     return fail(tolk_cli::output_name(name), error);
#ifndef TOLK_TOOLS_FILE_IO_H
#define TOLK_TOOLS_FILE_IO_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/alloc.h"

namespace tolk_cli {

// The name of standard input and output on the command line.
inline bool is_standard_stream(const char *name) { return name[0] == '-' && name[1] == '\0'; }

// How diagnostics name an input or an output: "<stdin>" and "<stdout>" for
// "-", else NAME itself (to be escaped before it is printed).
inline const char *input_name(const char *name) {
  return is_standard_stream(name) ? "<stdin>" : name;
}
inline const char *output_name(const char *name) {
  return is_standard_stream(name) ? "<stdout>" : name;
}

// The bytes of a file, in one block from the library's allocator, with a
// NUL after the last one.  Unlike a string it is not zeroed before the
// file is read into it: a big source is touched once.
class FileBytes {
 public:
  FileBytes() = default;
  FileBytes(const FileBytes &) = delete;
  FileBytes &operator=(const FileBytes &) = delete;
  ~FileBytes() { tolk::mem::release(data_); }
  char *data() { return data_; }
  const char *data() const { return data_; }
  size_t size() const { return size_; }
  // Hands the block over: the caller releases it with tolk::mem::release.
  char *release() {
    char *block = data_;
    data_ = nullptr;
    size_ = capacity_ = 0;
    return block;
  }

 private:
  friend bool read_file(const char *name, FileBytes *bytes, std::string *error,
                        uint64_t max_size);
  char *data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;  // of the block
};

// Reads all of NAME ("-": standard input) into *BYTES.  An input longer
// than MAX_SIZE bytes is refused ("too large: ..."), a regular file before
// any of it is read.  On failure returns false with *ERROR set ("cannot
// open: ...", "is a directory", "read error: ..."); throws std::bad_alloc
// when memory runs out.  Standard input is left open.  The block *BYTES
// already holds is read into when a regular file fits it (a command that
// reads many files one after another allocates once); its old bytes are
// lost then, whatever happens.
bool read_file(const char *name, FileBytes *bytes, std::string *error,
               uint64_t max_size = UINT64_MAX);

// One output of a command; see the top of this file.  Up to eight may be
// open at once.  Not copyable; the destructor abandons an uncommitted one.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;
  ~OutputFile() { abandon(); }

  // Prepares the output NAME ("-": standard output): makes the temporary
  // file, or opens the device in place.  False, with *ERROR set, when that
  // cannot be done; nothing was changed then.
  bool open(const char *name, std::string *error);
  // Writes all SIZE bytes of DATA, resuming after short and interrupted
  // writes.  False, with *ERROR set, on an error; abandon() or the
  // destructor then cleans up.
  bool write(const char *data, size_t size, std::string *error);
  // Finishes the output: flushes and renames the temporary file over the
  // target, or closes the device.  False, with *ERROR set, when that
  // fails; a replaced target then keeps its old content.  With
  // kKeepExisting a file that appeared at the target since open() (another
  // process made it) is left as it is: false, *ERROR "exists, not
  // replaced", and no temporary file remains.
  enum class Existing { kReplace, kKeepExisting };
  bool commit(std::string *error, Existing existing = Existing::kReplace);
  // Gives the output up: removes the temporary file; a device or standard
  // output keeps what was written to it.  Safe to call at any time.
  void abandon();

  // Whether bytes have gone where they cannot be taken back (standard
  // output, a device, a FIFO).
  bool started() const { return started_; }
  // Whether the output is a terminal (standard output or a device in place).
  bool is_terminal() const;

 private:
  enum class Mode { kClosed, kReplace, kInPlace, kStandardOutput };
  Mode mode_ = Mode::kClosed;
  int fd_ = -1;
  int slot_ = -1;          // the temporary file's entry for the signal handler
  std::string final_;      // the file a replacement is renamed to
  std::string temporary_;  // its temporary name
  bool started_ = false;
  // Of a temporary file: the bytes written, and those whose writing to the
  // disk has been started, so that the flush at the commit finds most of
  // them on their way.
  uint64_t written_ = 0, sent_ = 0;
};

// Opens NAME, writes DATA and commits, for a command that has all of its
// output in one block.  False, with *ERROR set, when any step fails.
bool write_output(const char *name, const char *data, size_t size, std::string *error,
                  OutputFile::Existing existing = OutputFile::Existing::kReplace);

// The name the commands knew the output facility by.
using AtomicFile = OutputFile;

}  // namespace tolk_cli

#endif  // TOLK_TOOLS_FILE_IO_H
