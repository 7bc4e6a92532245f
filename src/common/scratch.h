// Scratch storage for one call: a fixed buffer inside the object, and the
// heap only when a request does not fit.  Sized by outside input (LANGUAGE
// may be megabytes), so it never puts an input-sized array on the stack.
#ifndef TOLK_COMMON_SCRATCH_H
#define TOLK_COMMON_SCRATCH_H

#include <cstddef>

#include "common/alloc.h"

namespace tolk {

template <size_t Inline>
class Scratch {
 public:
  Scratch() = default;
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;
  ~Scratch() {
    if (heap_ != nullptr) mem::release(heap_);
  }

  // Makes room for SIZE bytes; the contents are not preserved.  False when
  // the heap refuses (the old storage stays usable).
  bool ensure(size_t size) {
    if (size <= capacity_) return true;
    char *p = static_cast<char *>(mem::alloc(size));
    if (!p) return false;
    mem::release(heap_);
    heap_ = p;
    data_ = p;
    capacity_ = size;
    return true;
  }

  char *data() { return data_; }
  size_t capacity() const { return capacity_; }

 private:
  char inline_[Inline];
  char *heap_ = nullptr;
  char *data_ = inline_;
  size_t capacity_ = Inline;
};

}  // namespace tolk

#endif  // TOLK_COMMON_SCRATCH_H
