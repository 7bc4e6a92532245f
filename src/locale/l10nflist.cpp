// Candidate catalog files: one node per composed file name, on one list
// sorted by name in descending strcmp order, each new node with the nodes of
// its less specific names as fallbacks.
//
// A lookup that finds its node allocates nothing: the name is composed in a
// local buffer and only copied when a node is made.  A node, its fallback
// array, its head mark and its name are one block, so making a node either
// fully succeeds or leaves the list as it was.  Nodes are never freed.
//
// Once the process-wide list is longer than a few dozen nodes it is indexed
// by name, so that finding a node costs one hash probe rather than a walk
// over every name known so far (a program with many domains and locales
// knows thousands).  The list stays the authority: the index answers only
// while it holds every node of the list, and after memory ran out for it
// the list is walked until the index can be rebuilt.
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>

#include "common/alloc.h"
#include "common/call_lock.h"
#include "common/dirlist.h"
#include "common/scratch.h"
#include "locale/locale.h"

namespace tolk {

catalog_file *known_catalog_files = nullptr;

namespace {

// Room for a catalog directory, a locale name and LC_XXX/domain.mo of usual
// length; longer names move to the heap.
constexpr size_t kNameInline = 512;

// The eight parts a mask can name; other bits are ignored, so a stray bit
// can never multiply the fallback array.
constexpr int kAllParts = 0xff;

struct Parts {
  const char *language;
  const char *territory;
  const char *codeset;
  const char *normalized_codeset;
  const char *modifier;
  const char *special;
  const char *sponsor;
  const char *revision;
};

struct NodeIndex {
  catalog_file **slots;  // open addressing; capacity a power of two
  size_t capacity;
  size_t count;
  bool complete;  // holds every node of known_catalog_files
};
NodeIndex catalog_file_index = {nullptr, 0, 0, false};

// Nodes on known_catalog_files.  A short list is walked: hashing the whole
// name costs more than a few comparisons that mostly stop at the first
// bytes.  The index is made once the list grows past this many nodes.
constexpr size_t kIndexFrom = 48;
size_t catalog_file_count = 0;

uint64_t name_hash(const char *name) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; ++p)
    h = (h ^ *p) * 1099511628211ull;
  return h;
}

void index_put(catalog_file **slots, size_t capacity, catalog_file *node) {
  size_t i = name_hash(node->file_name) & (capacity - 1);
  while (slots[i] != nullptr) i = (i + 1) & (capacity - 1);
  slots[i] = node;
}

// The node named NAME when the index is complete: FOUND tells whether the
// index could answer at all.
catalog_file *index_find(const char *name, bool *answered) {
  *answered = catalog_file_index.complete;
  if (!catalog_file_index.complete) return nullptr;
  for (size_t i = name_hash(name) & (catalog_file_index.capacity - 1);; i = (i + 1) & (catalog_file_index.capacity - 1)) {
    catalog_file *n = catalog_file_index.slots[i];
    if (n == nullptr) return nullptr;
    if (std::strcmp(n->file_name, name) == 0) return n;
  }
}

// Rebuilds the index from the list with room for at least twice its nodes;
// without memory the index is dropped until the next node is made.
void index_rebuild() {
  size_t count = 0;
  for (const catalog_file *n = known_catalog_files; n != nullptr; n = n->next) ++count;
  size_t capacity = 64;
  while (capacity < 2 * count + 2) capacity *= 2;
  auto *slots = static_cast<catalog_file **>(mem::zalloc(capacity, sizeof(catalog_file *)));
  mem::release(catalog_file_index.slots);
  catalog_file_index = {slots, slots ? capacity : 0, 0, slots != nullptr};
  if (slots == nullptr) return;
  for (catalog_file *n = known_catalog_files; n != nullptr; n = n->next) index_put(slots, capacity, n);
  catalog_file_index.count = count;
}

// NODE was just linked into the process-wide list.
void index_add(catalog_file *node) {
  if (++catalog_file_count < kIndexFrom) return;
  if (!catalog_file_index.complete || 2 * (catalog_file_index.count + 1) > catalog_file_index.capacity) {
    index_rebuild();  // includes NODE, which is in the list already
    return;
  }
  index_put(catalog_file_index.slots, catalog_file_index.capacity, node);
  ++catalog_file_index.count;
}

// Builds a composed name by measuring first and then writing the same
// pieces, so that size and contents cannot drift apart.
class Composer {
 public:
  explicit Composer(char *out) : out_(out) {}
  void add(char c) {
    if (out_ != nullptr) out_[size_] = c;
    ++size_;
  }
  void add(const char *text, size_t length) {
    if (out_ != nullptr) std::memcpy(out_ + size_, text, length);
    size_ += length;
  }
  // A part the caller marked present but passed as NULL counts as empty.
  void add(const char *text) {
    if (text != nullptr) add(text, std::strlen(text));
  }
  size_t size() const { return size_; }

 private:
  char *out_;
  size_t size_ = 0;
};

// DIRECTORIES joined by ';', '/', the locale name under MASK, '/', FILE_NAME
// and a NUL.
void compose(Composer &c, const char *directories, size_t directories_length,
             int mask, const Parts &parts, const char *file_name) {
  c.add(directories, directories_length - 1);
  c.add('/');
  c.add(parts.language);
  if (mask & PART_TERRITORY) {
    c.add('_');
    c.add(parts.territory);
  }
  if (mask & PART_CODESET) {
    c.add('.');
    c.add(parts.codeset);
  }
  if (mask & PART_NORMALIZED_CODESET) {
    c.add('.');
    c.add(parts.normalized_codeset);
  }
  if (mask & (PART_AUDIENCE | PART_MODIFIER)) {
    c.add((mask & PART_AUDIENCE) ? '+' : '@');
    c.add(parts.modifier);
  }
  if (mask & PART_SPECIAL) {
    c.add('+');
    c.add(parts.special);
  }
  if (mask & (PART_SPONSOR | PART_REVISION)) {
    c.add(',');
    if (mask & PART_SPONSOR) c.add(parts.sponsor);
    if (mask & PART_REVISION) {
      c.add('_');
      c.add(parts.revision);
    }
  }
  c.add('/');
  c.add(file_name);
  c.add('\0');
}

// Whether a fallback of a node with MASK may use the parts of M.
bool fallback_mask_taken(int m, int mask) {
  constexpr int kBothCodesets = PART_CODESET | PART_NORMALIZED_CODESET;
  if ((m & ~mask) != 0) return false;
  if ((m & PARTS_SPONSOR_FORM) != 0 && (m & PARTS_CODESET_FORM) != 0) return false;
  return (m & kBothCodesets) != kBothCodesets;
}

// Beside each node, in its block just before its name: whether the node is
// the head that catalog location resolves the locale name inside its own
// file name to, and where that name lies (a composed name alone cannot tell
// "d/e" + "f" from "d" + "e/f").  Zero lengths: no such mark.  The record
// itself keeps the layout callers know.
struct HeadMark {
  uint32_t directory_length;  // + 1, so that 0 means unmarked
  uint32_t locale_length;
};

HeadMark *head_mark(const catalog_file *node) {
  return reinterpret_cast<HeadMark *>(const_cast<char *>(node->file_name) - sizeof(HeadMark));
}

// A new node named NAME (SIZE bytes with its NUL) with room for SLOTS
// fallbacks, all null; NULL when memory ran out.
catalog_file *new_node(const char *name, size_t size, size_t slots) {
  constexpr size_t kPointer = sizeof(catalog_file *);
  constexpr size_t kFixed = sizeof(catalog_file) + sizeof(HeadMark);
  static_assert(sizeof(catalog_file) % alignof(HeadMark) == 0 && kPointer % alignof(HeadMark) == 0);
  if (slots > (SIZE_MAX - kFixed - size) / kPointer) return nullptr;
  const size_t array = slots * kPointer;
  char *block = static_cast<char *>(mem::alloc(kFixed + array + size));
  if (block == nullptr) return nullptr;
  catalog_file *node = reinterpret_cast<catalog_file *>(block);
  new (block + sizeof(catalog_file) + array) HeadMark{0, 0};
  char *own_name = block + kFixed + array;
  std::memcpy(own_name, name, size);
  node->file_name = own_name;
  node->settled = 0;
  node->catalog = nullptr;
  node->next = nullptr;
  for (size_t i = 0; i < slots; ++i) node->fallbacks[i] = nullptr;
  return node;
}

catalog_file *make_list(catalog_file **list, const char *directories,
                        size_t directories_length, int mask, const Parts &parts,
                        const char *file_name, int create) {
  // The length counts every NUL, so a well-formed list ends in one.
  if (directories_length == 0 || directories[directories_length - 1] != '\0')
    return nullptr;
  mask &= kAllParts;
  const size_t directory_count = directory_list_count(directories, directories_length);
  catalog_file *node = nullptr;
  {
    Composer measure(nullptr);
    compose(measure, directories, directories_length, mask, parts, file_name);
    Scratch<kNameInline> name;
    if (!name.ensure(measure.size())) return nullptr;
    Composer write(name.data());
    compose(write, directories, directories_length, mask, parts, file_name);
    directory_list_join(name.data(), directories_length, ';');

    const bool indexed = list == &known_catalog_files;
    if (indexed) {
      bool answered;
      if (catalog_file *found = index_find(name.data(), &answered)) return found;
      if (answered && create == 0) return nullptr;
    }
    catalog_file *before = nullptr;
    for (catalog_file *n = *list; n != nullptr; n = n->next) {
      const int order = std::strcmp(n->file_name, name.data());
      if (order == 0) return n;
      if (order < 0) break;
      before = n;
    }
    if (create == 0 || !sync::may_change_state()) return nullptr;

    const int bits = std::popcount(static_cast<unsigned>(mask));
    if (directory_count > (SIZE_MAX >> bits) - 1) return nullptr;
    node = new_node(name.data(), write.size(), 1 + (directory_count << bits));
    if (node == nullptr) return nullptr;
    // Several directories joined, or two codesets at once: no file has
    // this name, so there is nothing to load.
    constexpr int kBothCodesets = PART_CODESET | PART_NORMALIZED_CODESET;
    node->settled = directory_count != 1 || (mask & kBothCodesets) == kBothCodesets;
    // In the list before the fallbacks are made, so that a fallback with
    // the node's own name is the node itself.
    catalog_file **link = before != nullptr ? &before->next : list;
    node->next = *link;
    *link = node;
    if (indexed) index_add(node);
  }

  // Most specific first: counting the mask down ranks the modifier highest
  // and the revision lowest.  With one directory the node itself is the
  // candidate for the full mask.
  size_t slot = 0;
  for (int m = directory_count == 1 ? mask - 1 : mask; m >= 0; --m) {
    if (!fallback_mask_taken(m, mask)) continue;
    for (const char *d = directory_list_next(directories, directories_length, nullptr);
         d != nullptr; d = directory_list_next(directories, directories_length, d)) {
      // A failed fallback leaves its slot null, which ends the array for
      // readers.
      node->fallbacks[slot++] =
          make_list(list, d, std::strlen(d) + 1, m, parts, file_name, 1);
    }
  }
  node->fallbacks[slot] = nullptr;
  return node;
}

}  // namespace

bool is_head_of_own_name(const catalog_file *node, size_t directory_length,
                         size_t locale_length) {
  const HeadMark *mark = head_mark(node);
  return mark->directory_length != 0 && mark->directory_length - 1 == directory_length &&
         mark->locale_length == locale_length;
}

void mark_head_of_own_name(catalog_file *node, size_t directory_length, size_t locale_length) {
  if (directory_length >= UINT32_MAX || locale_length > UINT32_MAX) return;  // stays unmarked
  *head_mark(node) = {static_cast<uint32_t>(directory_length + 1),
                      static_cast<uint32_t>(locale_length)};
}

bool TEST_catalog_files_indexed() { return catalog_file_index.slots != nullptr; }

void TEST_forget_catalog_files() {
  while (catalog_file *node = known_catalog_files) {
    known_catalog_files = node->next;
    mem::release(node);
  }
  mem::release(catalog_file_index.slots);
  catalog_file_index = {nullptr, 0, 0, false};
  catalog_file_count = 0;
}

catalog_file *make_l10nflist(
    catalog_file **list, const char *directories, size_t directories_length,
    int mask, const char *language, const char *territory, const char *codeset,
    const char *normalized_codeset, const char *modifier, const char *special,
    const char *sponsor, const char *revision, const char *file_name,
    int create) {
  const Parts parts{language, territory, codeset, normalized_codeset,
                          modifier, special,   sponsor, revision};
  return make_list(list, directories, directories_length, mask, parts,
                    file_name, create);
}

}  // namespace tolk
