// The binary catalog format, in one place: the header's fields, the
// descriptors of the two string tables and the hash slots, by offset and
// size.  The loader's checks, the search, the writer and the tools that
// read or write catalogs all take the layout from here.
//
//   offset  field (32-bit words, in the byte order the magic shows)
//        0  magic 0x950412de
//        4  revision (0)
//        8  N, the number of strings
//       12  offset of the identifier descriptors (N of them)
//       16  offset of the translation descriptors (N of them)
//       20  S, the number of hash slots (0: no hash table)
//       24  offset of the hash table (S slots)
//
// A descriptor is a length (without the NUL that must follow the string)
// and the offset of the string; a hash slot is 0 (empty) or 1 + the index
// of an entry.
#ifndef TOLK_CATALOG_FORMAT_H
#define TOLK_CATALOG_FORMAT_H

#include <cstddef>
#include <cstdint>

namespace tolk::format {

constexpr uint32_t kMagic = 0x950412de;
constexpr uint32_t kMagicSwapped = 0xde120495;  // the magic of the other byte order

constexpr size_t kWordSize = 4;

// The header.
constexpr size_t kMagicAt = 0;
constexpr size_t kRevisionAt = 4;
constexpr size_t kCountAt = 8;
constexpr size_t kIdentifiersAt = 12;
constexpr size_t kTranslationsAt = 16;
constexpr size_t kHashSizeAt = 20;
constexpr size_t kHashAt = 24;
constexpr size_t kHeaderSize = 28;

// A descriptor of a string table.
constexpr size_t kDescriptorSize = 8;
constexpr size_t kDescriptorLengthAt = 0;
constexpr size_t kDescriptorOffsetAt = 4;

// A slot of the hash table.
constexpr size_t kSlotSize = 4;

// Where descriptor INDEX of the table at TABLE lies, and slot J of the
// hash table at HASH.
constexpr uint64_t descriptor_at(uint64_t table, uint64_t index) {
  return table + kDescriptorSize * index;
}
constexpr uint64_t slot_at(uint64_t hash, uint64_t j) { return hash + kSlotSize * j; }

}  // namespace tolk::format

#endif  // TOLK_CATALOG_FORMAT_H
