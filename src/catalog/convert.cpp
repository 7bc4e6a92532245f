// Output charset conversion of found translations.
//
// Each loaded catalog gets a conversion descriptor from its header's charset
// to the output charset (the binding's codeset, else OUTPUT_CHARSET, else
// the locale's charset).  A translation is converted the first time it is
// found and kept in a process-wide pool; later searches return the same
// copy.  Pool entries are never released, so a translation returned once
// stays valid even after the conversion is set up again.
#include <cstdint>
#include <cstring>

#include "catalog/catalog.h"
#include "catalog/conversion_pool.h"
#include "charset/charset.h"
#include "common/alloc.h"
#include "common/bytes.h"
#include "common/call_lock.h"
#include "common/observer.h"
#include "common/scratch.h"
#include "platform/platform.h"

#if defined(__SANITIZE_ADDRESS__)
#define TOLK_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLK_LEAK_CHECKER 1
#endif
#endif
#ifdef TOLK_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

namespace tolk {

char *conversion_pool_next = nullptr;
size_t conversion_pool_left = 0;

namespace {

constexpr char kTransliterate[] = "//TRANSLIT";
constexpr size_t kLengthWord = sizeof(uint32_t);

// Up to this block size a conversion that runs out of room grows its block
// by one more 4080 bytes; beyond it by half the block (still a multiple of
// 4080), so that a huge translation, which is converted again from its
// first byte after each growth, costs linear rather than quadratic time.
constexpr size_t kLinearGrowthLimit = 16 * kPoolBlockSize;

// The next size of a conversion's own block; 0 when it would overflow.
size_t grown_block_size(size_t size) {
  size_t step = kPoolBlockSize;
  if (size >= kLinearGrowthLimit)
    step = (size / 2 + kPoolBlockSize - 1) / kPoolBlockSize * kPoolBlockSize;
  return size > SIZE_MAX - step ? 0 : size + step;
}

// Every pool block ever made.  Blocks are kept for good, yet once a codeset
// change has released the table that pointed into an abandoned block, only
// the application's copies of returned pointers reach it; listing the
// blocks keeps them reachable, so leak checkers see what the design keeps
// on purpose.
struct PoolBlock {
  void *start;
  size_t size;
};
struct PoolBlocks {
  PoolBlock *blocks;
  size_t count;
  size_t capacity;
};
PoolBlocks pool_blocks = {nullptr, 0, 0};

// When the list itself cannot grow, the block is kept all the same: tell a
// leak checker so directly.
void keep_unlisted([[maybe_unused]] void *block) {
#ifdef TOLK_LEAK_CHECKER
  __lsan_ignore_object(block);
#endif
}

// Lists BLOCK of SIZE bytes, which replaces PREVIOUS (this conversion's own
// block before it grew; NULL for a new block).
void list_block(void *previous, void *block, size_t size) {
  PoolBlocks &list = pool_blocks;
  if (previous && list.count > 0 && list.blocks[list.count - 1].start == previous) {
    list.blocks[list.count - 1] = {block, size};
    return;
  }
  if (list.count == list.capacity) {
    size_t capacity = list.capacity ? list.capacity * 2 : 16;
    auto *grown = static_cast<PoolBlock *>(mem::resize(list.blocks, capacity * sizeof(PoolBlock)));
    if (!grown) {
      keep_unlisted(block);
      return;
    }
    list.blocks = grown;
    list.capacity = capacity;
  }
  list.blocks[list.count++] = {block, size};
}

// Drops the pool after a block could not be had.  BLOCK, this conversion's
// own block, holds no entry yet, so it goes back.
void empty_pool(void *block) {
  PoolBlocks &list = pool_blocks;
  if (block && list.count > 0 && list.blocks[list.count - 1].start == block) --list.count;
  mem::release(block);
  conversion_pool_next = nullptr;
  conversion_pool_left = 0;
}

// One attempt at converting the SIZE bytes of TEXT into the OUT_LEFT bytes
// at OUT, from the initial shift state and back to it, and writing the NUL
// that ends the result.  Returns the bytes written, the NUL included, or
// the reason the attempt failed.
struct Attempt {
  platform::Conversion result;
  size_t written;
};
Attempt convert_text(void *converter, const char *text, size_t size, char *out,
                     size_t out_left) {
  if (out_left == 0) return {platform::Conversion::kOutputFull, 0};
  // Every attempt starts in the initial shift state: a retry after running
  // out of room converts from the first byte again, and a stateful target
  // (ISO-2022-JP) would otherwise carry over the state the previous attempt
  // or the previous message left.
  platform::reset_converter(converter);
  char *const start = out;
  size_t room = out_left - 1;  // the NUL's byte
  platform::Conversion result = platform::convert(converter, &text, &size, &out, &room);
  if (result == platform::Conversion::kDone)
    result = platform::finish_conversion(converter, &out, &room);
  if (result != platform::Conversion::kDone) return {result, 0};
  *out++ = '\0';
  return {result, static_cast<size_t>(out - start)};
}

// Converts TEXT (LENGTH bytes with its final NUL) through CONVERTER into the
// pool.  The stored NUL is not converted: a source charset whose units are
// wider than a byte would take it as part of a unit.  The converter gets
// the text alone, which must convert whole, and the library ends the result
// with a NUL of its own, after the return to the initial shift state.
// Returns the new entry (length word, then the converted bytes), or NULL
// when the text does not convert or no pool memory could be had.
char *convert_into_pool(void *converter, const char *text, size_t length) {
  char *block = nullptr;  // the block this conversion allocated, if any
  size_t block_size = 0;
  for (;;) {
    if (conversion_pool_left >= kLengthWord) {
      char *entry = conversion_pool_next;
      const Attempt attempt = convert_text(converter, text, length - 1, entry + kLengthWord,
                                           conversion_pool_left - kLengthWord);
      if (attempt.result == platform::Conversion::kDone) {
        uint32_t word = static_cast<uint32_t>(attempt.written);
        std::memcpy(entry, &word, kLengthWord);
        // Keep the next length word 4-byte aligned: blocks start aligned and
        // their sizes are multiples of 4.  The bytes skipped are zeroed, so
        // that a result in a charset of 2- or 4-byte units (whose text is a
        // whole number of units) also ends in a whole zero unit.
        char *end = entry + kLengthWord + attempt.written;
        size_t rest = conversion_pool_left - (kLengthWord + attempt.written);
        std::memset(end, 0, rest % 4);
        conversion_pool_next = end + rest % 4;
        conversion_pool_left = rest - rest % 4;
        return entry;
      }
      if (attempt.result != platform::Conversion::kOutputFull)
        return nullptr;  // the text does not convert whole
    }
    size_t size = grown_block_size(block_size);
    void *grown = size == 0 ? nullptr
                  : block   ? mem::resize(block, size)
                            : mem::alloc(size);
    if (!grown) {
      empty_pool(block);
      return nullptr;
    }
    list_block(block, grown, size);
    block = static_cast<char *>(grown);
    block_size = size;
    conversion_pool_next = block;
    conversion_pool_left = block_size;
  }
}

// Copies LENGTH bytes of TEXT and then SUFFIX into OUT as one string.
template <size_t N>
bool compose(Scratch<N> &out, const char *text, size_t length,
             const char *suffix = "") {
  size_t suffix_length = std::strlen(suffix);
  if (!out.ensure(length + suffix_length + 1)) return false;
  std::memcpy(out.data(), text, length);
  std::memcpy(out.data() + length, suffix, suffix_length + 1);
  return true;
}

// The output charset: the binding's codeset (an empty one counts), else a
// non-empty OUTPUT_CHARSET, else the locale's charset.  The result may be
// an environment string: copy it at once.
const char *output_charset(const domain_binding *binding) {
  if (binding && binding->codeset) return binding->codeset;
  const char *value = platform::environment("OUTPUT_CHARSET");
  if (value && *value) return value;
  return locale_charset_name();
}

}  // namespace

bool TEST_conversion_pool_lists(const void *p) {
  const auto *byte = static_cast<const char *>(p);
  for (size_t i = 0; i < pool_blocks.count; ++i) {
    const auto *start = static_cast<const char *>(pool_blocks.blocks[i].start);
    if (byte >= start && byte < start + pool_blocks.blocks[i].size) return true;
  }
  return false;
}

namespace {

// The conversion step beyond the steady state: sets the conversion up
// again, makes the table, converts the message.
__attribute__((noinline)) const char *convert_afresh(catalog_file *node, domain_binding *binding,
                                                     uint32_t index, const char *text,
                                                     size_t length, size_t *length_out) {
  domain_catalog *catalog = node->catalog;
  *length_out = length;
  // Each change below is asked for first: a call that shares the lock with
  // others changes nothing and is repeated alone.
  if (conversion_is_stale(catalog, binding)) {
    if (!sync::may_change_state()) return text;
    tear_down_conversion(catalog);
    set_up_conversion(catalog, binding, read_header_entry(catalog));
  }
  if (catalog->converter == no_converter()) return text;
  if (!catalog->converted) {
    if (!sync::may_change_state()) return text;
    void *table = mem::zalloc(catalog->string_count, sizeof(char *));
    catalog->converted =
        table ? static_cast<char **>(table) : converted_table_failed();
  }
  if (catalog->converted == converted_table_failed()) return text;
  if (index >= catalog->string_count) return text;
  char *entry = catalog->converted[index];
  if (!entry) {
    if (!sync::may_change_state()) return text;
    entry = convert_into_pool(catalog->converter, text, length);
    if (!entry) return text;  // entry stays NULL: the next search tries again
    catalog->converted[index] = entry;
  }
  *length_out = load_u32(entry);
  return entry + kLengthWord;
}

}  // namespace

const char *convert_translation(catalog_file *node, domain_binding *binding,
                                uint32_t index, const char *text,
                                size_t length, size_t *length_out) {
  // The steady state, a message converted before under the current setup,
  // calls nothing.
  const domain_catalog *catalog = node->catalog;
  char **const table = catalog->converted;
  if (__builtin_expect(!conversion_is_stale(catalog, binding) &&
                           catalog->converter != no_converter() && table != nullptr &&
                           table != converted_table_failed() && index < catalog->string_count &&
                           table[index] != nullptr,
                       1)) {
    const char *entry = table[index];
    *length_out = load_u32(entry);
    return entry + kLengthWord;
  }
  return convert_afresh(node, binding, index, text, length, length_out);
}

void set_up_conversion(domain_catalog *catalog, const domain_binding *binding,
                       const HeaderEntry &header) {
  catalog->codeset_changes_seen = binding ? binding->codeset_changes : 0;
  catalog->converter = no_converter();
  catalog->converted = nullptr;
  if (header.charset == nullptr) return;

  // Names come from the catalog and the environment, so their size is the
  // input's; the scratch buffers go to the heap only for long ones.  When
  // memory runs out the catalog simply gets no conversion.
  Scratch<64> source;
  Scratch<64> target;
  const char *output = output_charset(binding);
  if (!compose(source, header.charset, header.charset_length) ||
      !compose(target, output, std::strlen(output), kTransliterate))
    return;

  catalog->converter = platform::open_converter(target.data(), source.data());
  if (catalog->converter == no_converter())
    observe::report(observe::Event::kNoConversion, source.data(), target.data());
  observe::report(observe::Event::kConversion, source.data(),
                  catalog->converter == no_converter() ? nullptr : target.data());
}

void tear_down_conversion(domain_catalog *catalog) {
  if (catalog->converted && catalog->converted != converted_table_failed())
    mem::release(catalog->converted);  // the entries stay in the pool
  if (catalog->converter != no_converter()) platform::close_converter(catalog->converter);
  // Left harmless, so that a second teardown does nothing.
  catalog->converted = nullptr;
  catalog->converter = no_converter();
}

}  // namespace tolk
