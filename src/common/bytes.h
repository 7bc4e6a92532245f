// Reads of 32-bit words from catalog images, which may be unaligned and in
// either byte order.
#ifndef TOLK_COMMON_BYTES_H
#define TOLK_COMMON_BYTES_H

#include <cstdint>
#include <cstring>

namespace tolk {

inline uint32_t load_u32(const void *p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline uint32_t load_word(const void *p, bool swapped) {
  uint32_t v = load_u32(p);
  return swapped ? __builtin_bswap32(v) : v;
}

}  // namespace tolk

#endif  // TOLK_COMMON_BYTES_H
