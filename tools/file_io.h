// File reading and atomic file writing for the catalog commands.
#ifndef TOLK_TOOLS_FILE_IO_H
#define TOLK_TOOLS_FILE_IO_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/alloc.h"
#include "authoring/mem_containers.h"

namespace tolk_cli {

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

 private:
  friend bool read_file(const char *path, FileBytes *bytes, std::string *error);
  char *data_ = nullptr;
  size_t size_ = 0;
};

// Opens PATH for reading when it is a regular file and returns the
// descriptor, with its size in *SIZE.  Opened without blocking, so that a
// FIFO or device cannot hang the open.  On failure returns -1 with *ERROR
// set ("cannot open: ...", "cannot get its size: ...", DIRECTORY_ERROR for a
// directory, "is not a regular file").
int open_regular_file(const char *path, const char *directory_error, uint64_t *size,
                      std::string *error);

// Reads up to SIZE bytes from FD into DATA, resuming after short and
// interrupted reads; stops early at the end of the file.  *DONE receives
// the count.  False, with *ERROR set, on a read error.
bool read_fully(int fd, char *data, size_t size, size_t *done, std::string *error);

// Reads the whole regular file PATH into *BYTES.  On failure returns false
// with *ERROR set.  Throws std::bad_alloc when memory runs out.
bool read_file(const char *path, FileBytes *bytes, std::string *error);

// A file written under a temporary name beside its target and renamed
// over it only by commit(): a failed write, an error, exhausted memory or
// a terminating signal leaves the target as it was, and no temporary file
// behind.
class AtomicFile {
 public:
  AtomicFile() = default;
  AtomicFile(const AtomicFile &) = delete;
  AtomicFile &operator=(const AtomicFile &) = delete;
  ~AtomicFile();  // abandons an uncommitted file

  bool open(const char *target, std::string *error);
  bool write(const char *data, size_t size, std::string *error);
  bool commit(std::string *error);
  void abandon();

 private:
  int fd_ = -1;
  std::string target_;
  std::string temporary_;
};

}  // namespace tolk_cli

#endif  // TOLK_TOOLS_FILE_IO_H
