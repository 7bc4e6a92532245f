// The catalog writer: turns a list of messages into the bytes of a binary
// catalog, as the compiler, the demo, the tests, the benchmarks and the
// fuzzers write them.
//
// Layout of a written image: the 28-byte header, the identifier
// descriptors, the translation descriptors, the hash table, then the
// identifiers and the translations (each with its NUL; the descriptors give
// lengths without it).  Entries are in strcmp order of their identifiers
// (the header entry, whose identifier is empty, first).  The hash table has
// the smallest prime number of slots that is at least 4/3 of the entries
// (at least 3) and is filled with the library's own hash and probe sequence.
//
// Every field can be bent for tests of bad input (magic, revision, table
// size, order), so that those tests use this writer rather than one of
// their own.
//
// It allocates through tolk::mem and reports exhausted memory by returning
// NULL or false.  Tests build catalogs through the std::string layer over it
// in tests/support/catalog_builder.h.
#ifndef TOLK_AUTHORING_WRITER_H
#define TOLK_AUTHORING_WRITER_H

#include <cstddef>
#include <cstdint>

#include "catalog/catalog.h"
#include "catalog/image.h"

namespace tolk::writer {

// One message as the writer takes it.  ID may hold NULs (a plural entry's
// singular, NUL, plural; a context, 0x04, then the id); so may TRANSLATION
// (the plural forms joined by NUL).  Neither needs a final NUL.
struct Message {
  const char *id;
  size_t id_length;
  const char *translation;
  size_t translation_length;
};

struct Options {
  bool swapped = false;         // write in the opposite of the host's byte order
  uint32_t magic = 0x950412de;  // written in the file's byte order
  uint32_t revision = 0;
  bool hash = true;             // write a hash table
  uint32_t hash_size = 0;       // 0: the smallest prime >= 4/3 of the entries, at least 3
  bool signed_hash = false;     // hash bytes as signed values (default: unsigned)
  bool sort = true;             // sort by identifier (off: keep the given order)
};

// The table size the writer picks for COUNT entries.
uint32_t hash_table_size(uint32_t count);

// Sets ORDER (COUNT entries) to the indices of the COUNT MESSAGES in the
// catalog's order: strcmp order of the identifiers up to their first NUL,
// equal ones in the given order.  With MAYBE_EQUAL, also sets
// MAYBE_EQUAL[i] to whether ORDER[i]'s key may equal ORDER[i - 1]'s (same
// length and first bytes; 0 means they differ), so that a search for
// duplicates compares few keys.  False when memory runs out.
bool sort_by_key(const Message *messages, size_t count, uint32_t *order,
                 uint8_t *maybe_equal = nullptr);

// A key to sort: LENGTH bytes at TEXT.
struct Key {
  const char *text;
  uint32_t length;
};
// Key I of a list (to its first NUL), for sort_keys.
using KeyAt = Key (*)(const void *context, uint32_t i);

// The mark of sort_keys' words whose key may equal the one before.
constexpr uint32_t kSortedMaybeEqual = 0x80000000u;

// The same order as sort_by_key for the COUNT keys that KEY_AT gives (with
// CONTEXT), in a block of COUNT words from tolk::mem (the caller releases
// it with tolk::mem::release): word I holds the index of the key at place
// I, with kSortedMaybeEqual set when it may equal the key before it.  It
// needs less memory than sort_by_key: the words take the room of the sort's
// own records.  NULL when memory runs out or COUNT is 2^31 or more.
uint32_t *sort_keys(size_t count, KeyAt key_at, const void *context);

// Receives the bytes of a catalog in order, piece by piece; false stops
// the writing.
using Sink = bool (*)(void *context, const char *bytes, size_t size);

// Writes the catalog of the COUNT MESSAGES to SINK (with CONTEXT) in one
// pass, holding only its tables and a buffer, not the whole image.  False
// when memory runs out, the catalog would not fit the format's 32-bit
// offsets, or SINK returned false.
bool write_image(const Message *messages, size_t count, const Options &options, Sink sink,
                 void *context);

// The bytes of the catalog of the COUNT MESSAGES, in a block from
// tolk::mem (release it with tolk::mem::release) of *SIZE_OUT bytes.  NULL
// when memory runs out or the catalog would not fit the format's 32-bit
// offsets.  The messages are not changed.
char *build_image(const Message *messages, size_t count, const Options &options,
                  size_t *size_out);

}  // namespace tolk::writer

#endif  // TOLK_AUTHORING_WRITER_H
