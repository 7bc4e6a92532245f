/*
 * Turns entries into the bytes of a catalog, lets a test alter single words of them and stores the
 * result on disk. build_catalog lays out one string and writes every number through put_word,
 * which applies the byte order. catalog_shape reads the offsets of an image back through get_word,
 * so that set_word can change a field before write_catalog_bytes saves the image. No state is kept
 * between calls.
 */
#include "support/catalog_writer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tolk_test {

// Folding the top four bits back in after each byte keeps the result below 0x10000000. The first
// NUL ends the text, so a plural entry hashes by its singular alone. The single byte 0x80 gives
// 0x80 unsigned but 0x0FFFFF70 signed, because sign extension makes it 0xFFFFFF80 before the fold.
uint32_t catalog_table_hash(const std::string &text, bool unsigned_bytes) {
  uint32_t h = 0;
  for (char c : text) {
    if (c == '\0') break;
    uint32_t byte = unsigned_bytes
                        ? static_cast<uint32_t>(static_cast<unsigned char>(c))
                        : static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    h = (h << 4) + byte;
    uint32_t g = h & 0xF0000000u;
    if (g != 0) {
      h ^= g >> 24;
      h ^= g;
    }
  }
  return h;
}

CatalogEntry header_entry(const std::string &charset, const std::string &plural_forms) {
  std::string h = "Project-Id-Version: test\nMIME-Version: 1.0\n";
  if (!charset.empty()) h += "Content-Type: text/plain; charset=" + charset + "\n";
  h += "Content-Transfer-Encoding: 8bit\n";
  if (!plural_forms.empty()) h += "Plural-Forms: " + plural_forms + "\n";
  return {std::string(), h};
}

CatalogEntry plural_entry(const std::string &singular, const std::string &plural,
                          const std::vector<std::string> &forms) {
  CatalogEntry e;
  e.id = singular;
  e.id.push_back('\0');
  e.id += plural;
  for (size_t i = 0; i < forms.size(); ++i) {
    if (i) e.translation.push_back('\0');
    e.translation += forms[i];
  }
  return e;
}

namespace {

bool is_prime(uint32_t n) {
  if (n < 2) return false;
  for (uint32_t d = 2; d * d <= n; ++d)
    if (n % d == 0) return false;
  return true;
}

void put_word(std::string &out, size_t at, uint32_t v, bool swapped) {
  if (swapped) v = __builtin_bswap32(v);
  std::memcpy(&out[at], &v, 4);
}

}  // namespace

std::string build_catalog(std::vector<CatalogEntry> entries, const CatalogOptions &o) {
  if (o.sort) {
    // strcmp stops at the first NUL, so plural entries sort by their singular and an empty header
    // id comes first. Entries that compare equal keep their given order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const CatalogEntry &a, const CatalogEntry &b) {
                       return std::strcmp(a.id.c_str(), b.id.c_str()) < 0;
                     });
  }
  const uint32_t n = static_cast<uint32_t>(entries.size());
  uint32_t s = 0;
  if (o.hash) {
    s = o.hash_size;
    if (s == 0) {
      // Five entries give 5 * 4 / 3 + 1 = 7, already prime; six give 9, raised to 11.
      s = std::max<uint32_t>(3, n * 4 / 3 + 1);
      while (!is_prime(s)) ++s;
    }
  }
  const uint32_t ids_at = 28;
  const uint32_t trans_at = ids_at + 8 * n;
  const uint32_t hash_at = trans_at + 8 * n;
  uint32_t strings_at = hash_at + 4 * s;

  // The tables start zeroed and are filled in later, since a string's offset is known only when it
  // is appended. Two entries and 3 slots put the tables at 28, 44 and 60, the strings at 72.
  std::string out(strings_at, '\0');
  put_word(out, 0, o.magic, o.swapped);
  put_word(out, 4, o.revision, o.swapped);
  put_word(out, 8, n, o.swapped);
  put_word(out, 12, ids_at, o.swapped);
  put_word(out, 16, trans_at, o.swapped);
  put_word(out, 20, s, o.swapped);
  put_word(out, 24, hash_at, o.swapped);

  for (uint32_t i = 0; i < n; ++i) {
    put_word(out, ids_at + 8 * i, static_cast<uint32_t>(entries[i].id.size()), o.swapped);
    put_word(out, ids_at + 8 * i + 4, static_cast<uint32_t>(out.size()), o.swapped);
    out += entries[i].id;
    out.push_back('\0');
  }
  for (uint32_t i = 0; i < n; ++i) {
    put_word(out, trans_at + 8 * i, static_cast<uint32_t>(entries[i].translation.size()), o.swapped);
    put_word(out, trans_at + 8 * i + 4, static_cast<uint32_t>(out.size()), o.swapped);
    out += entries[i].translation;
    out.push_back('\0');
  }
  // With 2 slots the modulus s - 2 below would be zero, so smaller tables stay zeroed.
  if (s >= 3) {
    std::vector<uint32_t> slots(s, 0);
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t h = catalog_table_hash(entries[i].id, o.unsigned_hash);
      uint32_t j = h % s;
      // The step lies between 1 and s - 2, so with a prime s the probe reaches every slot.
      uint32_t d = 1 + h % (s - 2);
      // A hash_size set by the caller may be too small or not prime; the count then ends the probe
      // and the entry gets no slot.
      uint32_t tries = 0;
      while (slots[j] != 0 && tries++ < s) j = (j + d) % s;
      // Stored as index plus one, because 0 marks an empty slot.
      if (slots[j] == 0) slots[j] = i + 1;
    }
    for (uint32_t j = 0; j < s; ++j) put_word(out, hash_at + 4 * j, slots[j], o.swapped);
  }
  return out;
}

uint32_t get_word(const std::string &bytes, size_t at, bool swapped) {
  uint32_t v = 0;
  if (at + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 4);
  return swapped ? __builtin_bswap32(v) : v;
}

void set_word(std::string &bytes, size_t at, uint32_t value, bool swapped) {
  if (bytes.size() < at + 4) bytes.resize(at + 4, '\0');
  put_word(bytes, at, value, swapped);
}

CatalogShape catalog_shape(const std::string &bytes) {
  CatalogShape s;
  // This is the default magic 0x950412de with its bytes reversed; any other value is read in host
  // order.
  s.swapped = get_word(bytes, 0) == 0xde120495u;
  s.count = get_word(bytes, 8, s.swapped);
  s.identifiers = get_word(bytes, 12, s.swapped);
  s.translations = get_word(bytes, 16, s.swapped);
  s.hash_size = get_word(bytes, 20, s.swapped);
  s.hash = get_word(bytes, 24, s.swapped);
  return s;
}

bool write_catalog(const std::string &path, const std::vector<CatalogEntry> &entries,
                   const CatalogOptions &options) {
  return write_catalog_bytes(path, build_catalog(entries, options));
}

bool write_catalog_bytes(const std::string &path, const std::string &bytes) {
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] == '/') {
      std::string part = path.substr(0, i);
      if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
  }
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first so that the file is closed even after a short write.
  return std::fclose(f) == 0 && ok;
}

}  // namespace tolk_test
