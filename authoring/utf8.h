// UTF-8 validity, for the texts the authoring commands write as UTF-8.
#ifndef TOLK_AUTHORING_UTF8_H
#define TOLK_AUTHORING_UTF8_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tolk::authoring {

// The offset of the first byte of TEXT that does not belong to a valid
// UTF-8 sequence (overlong forms, surrogates and values above U+10FFFF are
// not valid), or std::string_view::npos when all of TEXT is valid.
inline size_t invalid_utf8_at(std::string_view text) {
  const auto *p = reinterpret_cast<const unsigned char *>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    // Runs of ASCII, eight bytes at a time.
    while (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, p + i, 8);
      if ((word & 0x8080808080808080ull) != 0) break;
      i += 8;
    }
    if (i >= n) break;
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t length;
    uint32_t min;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4, min = 0x10000;
    } else {
      return i;
    }
    if (n - i < length) return i;
    uint32_t value = c & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return i;
      value = (value << 6) | (p[i + k] & 0x3F);
    }
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return i;
    i += length;
  }
  return std::string_view::npos;
}

}  // namespace tolk::authoring

#endif  // TOLK_AUTHORING_UTF8_H
