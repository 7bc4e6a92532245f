// The pool that converted translations are carved from, shared by every
// catalog.  Visible to tests; the library itself touches it only in
// convert.cpp.
#ifndef TOLK_CATALOG_CONVERSION_POOL_H
#define TOLK_CATALOG_CONVERSION_POOL_H

#include <cstddef>

namespace tolk {

// Pool blocks are this size, or a multiple of it for a translation whose
// converted form does not fit in one.  Each converted entry is a 32-bit
// length word, 4-byte aligned, followed by the converted bytes.
constexpr size_t kPoolBlockSize = 4080;

// First free byte of the current block (NULL before the first block and
// after a block could not be had), and the free bytes from there to the end
// of that block.  Blocks are never released; a block is given up, with its
// free tail, when a conversion needs a new one.
extern char *conversion_pool_next;
extern size_t conversion_pool_left;

// Whether P lies in a pool block.  Every block ever made stays listed, so
// that leak checkers see the blocks that only the application's copies of
// returned strings reach (after a codeset change released their table).  A
// test hook.
bool TEST_conversion_pool_lists(const void *p);

}  // namespace tolk

#endif  // TOLK_CATALOG_CONVERSION_POOL_H
