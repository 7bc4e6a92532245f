// The ideal search over a catalog image: one hash, a probe with strcmp,
// nothing checked.  What a translation call cannot beat; the benchmarks
// measure the library against it over the same image.
#ifndef TOLK_BENCH_IDEAL_PROBE_H
#define TOLK_BENCH_IDEAL_PROBE_H

#include <cstdint>
#include <cstring>
#include <string>

#include "common/bytes.h"

namespace tolk_bench {

class IdealProbe {
 public:
  // IMAGE must outlive the probe.
  explicit IdealProbe(const std::string &image) : image_(image.data()) {
    ids_ = image_ + tolk::load_u32(image_ + 12);
    translations_ = image_ + tolk::load_u32(image_ + 16);
    slots_ = tolk::load_u32(image_ + 20);
    hash_ = image_ + tolk::load_u32(image_ + 24);
  }

  const char *find(const char *message) const {
    uint32_t h = 0;
    for (const char *p = message; *p; ++p) {
      h = (h << 4) + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
      const uint32_t g = h & 0xF0000000u;
      if (g) h ^= (g >> 24) ^ g;
    }
    uint32_t j = h % slots_;
    const uint32_t d = 1 + h % (slots_ - 2);
    for (;;) {
      const uint32_t k = tolk::load_u32(hash_ + 4 * j);
      if (k == 0) return nullptr;
      if (std::strcmp(message, image_ + tolk::load_u32(ids_ + 8 * (k - 1) + 4)) == 0)
        return image_ + tolk::load_u32(translations_ + 8 * (k - 1) + 4);
      j = j + d < slots_ ? j + d : j + d - slots_;
    }
  }

 private:
  const char *image_;
  uint32_t slots_;
  const char *ids_, *translations_, *hash_;
};

}  // namespace tolk_bench

#endif  // TOLK_BENCH_IDEAL_PROBE_H
