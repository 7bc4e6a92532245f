// A field of a cache that calls on the shared side of the thread-safe
// build's lock read while other such calls may write it: the caches of the
// translation call (the memo of resolutions, the table of recent results)
// are filled from both sides, so their fields are atomics there.  Their
// loads and stores compile to plain moves on the common hosts; what a
// reader may see half-written is told by the cache's own checks (a record
// published whole behind one pointer, or a slot's sequence number).
//
// In the default build there are no other threads: a plain field.
#ifndef TOLK_COMMON_PUBLISHED_H
#define TOLK_COMMON_PUBLISHED_H

#if TOLK_THREAD_SAFE
#include <atomic>
#endif

namespace tolk {

template <typename T>
class Published {
 public:
  constexpr Published() : value_{} {}
  constexpr explicit Published(T value) : value_(value) {}
  Published(const Published &) = delete;
  Published &operator=(const Published &) = delete;

#if TOLK_THREAD_SAFE
  // What a store with release() made: everything written before it is
  // seen after this load.
  T acquire() const { return value_.load(std::memory_order_acquire); }
  void release(T value) { value_.store(value, std::memory_order_release); }
  // No order with other fields: a stamp, a count.
  T relaxed() const { return value_.load(std::memory_order_relaxed); }
  void set_relaxed(T value) { value_.store(value, std::memory_order_relaxed); }
  // Replaces EXPECTED by VALUE unless another writer changed it first.
  bool replace(T expected, T value) {
    return value_.compare_exchange_strong(expected, value, std::memory_order_acq_rel,
                                          std::memory_order_relaxed);
  }

 private:
  std::atomic<T> value_;
#else
  T acquire() const { return value_; }
  void release(T value) { value_ = value; }
  T relaxed() const { return value_; }
  void set_relaxed(T value) { value_ = value; }
  bool replace(T expected, T value) {
    if (value_ != expected) return false;
    value_ = value;
    return true;
  }

 private:
  T value_;
#endif
};

}  // namespace tolk

#endif  // TOLK_COMMON_PUBLISHED_H
