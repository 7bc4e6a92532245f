// The explicit stacks of the plural parser and evaluator: room for INLINE
// entries inside the object (on the caller's frame), then heap storage that
// the object releases when it goes out of scope.
#ifndef TOLK_PLURAL_STACK_H
#define TOLK_PLURAL_STACK_H

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "common/alloc.h"

namespace tolk {

template <typename T, size_t Inline>
class InlineStack {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  InlineStack() = default;
  InlineStack(const InlineStack &) = delete;
  InlineStack &operator=(const InlineStack &) = delete;
  ~InlineStack() {
    if (heap_ != nullptr) mem::release(heap_);
  }

  size_t depth() const { return depth_; }
  size_t capacity() const { return capacity_; }
  // The entry DOWN places below the top.
  T &at(size_t down) { return entries_[depth_ - 1 - down]; }
  T &top() { return at(0); }
  T &operator[](size_t i) { return entries_[i]; }
  void pop(size_t count = 1) { depth_ -= count; }
  // Needs depth() < capacity().
  void put(const T &e) { entries_[depth_++] = e; }

  // Moves the entries to heap storage for CAPACITY of them; false when the
  // heap refuses (the stack is unchanged then).
  bool grow_to(size_t capacity) {
    auto *p = static_cast<T *>(mem::alloc(capacity * sizeof(T)));
    if (p == nullptr) return false;
    std::memcpy(p, entries_, depth_ * sizeof(T));
    mem::release(heap_);
    heap_ = p;
    entries_ = p;
    capacity_ = capacity;
    return true;
  }

 private:
  T inline_[Inline];
  T *heap_ = nullptr;
  T *entries_ = inline_;
  size_t depth_ = 0;
  size_t capacity_ = Inline;
};

}  // namespace tolk

#endif  // TOLK_PLURAL_STACK_H
