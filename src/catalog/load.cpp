// Loading a catalog file: the whole file is read once into one block and
// used in place from then on.  A node is loaded at most once; whatever the
// outcome it is settled, so a file that failed is never opened again.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "catalog/catalog.h"
#include "catalog/image.h"
#include "common/alloc.h"
#include "common/observer.h"
#include "plural/plural.h"

namespace tolk {
namespace {

using observe::Event;

// Owns an open descriptor; closes it on every way out.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor &) = delete;
  FileDescriptor &operator=(const FileDescriptor &) = delete;
  ~FileDescriptor() { close(); }
  int get() const { return fd_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

void reject(const catalog_file *node, const char *reason) {
  if (observe::current == nullptr) return;
  char text[96];
  std::snprintf(text, sizeof text, "not a valid catalog: %s", reason);
  observe::report(Event::kCandidate, node->file_name, text);
}

// Reads SIZE bytes of FD into BLOCK, continuing after short counts and
// interrupted calls.  Returns NULL, or why it stopped.
const char *read_whole(int fd, char *block, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, block + done, size - done);
    if (n > 0)
      done += static_cast<size_t>(n);
    else if (n == 0)
      return "file ends before its size";
    else if (errno != EINTR)
      return "read error";
  }
  return nullptr;
}

// The plural rule and count from the header text, or the default pair.
// "plural=" never matches inside "nplurals=", so the two keys are found in
// either order.
void take_plural_rule(domain_catalog *catalog, const char *header) {
  catalog->plural_rule = plural_default_rule();
  catalog->plural_count = kDefaultPluralCount;
  if (header == nullptr) return;
  const char *rule = std::strstr(header, "plural=");
  const char *count = std::strstr(header, "nplurals=");
  if (rule == nullptr || count == nullptr) return;
  count += std::strlen("nplurals=");
  while (std::isspace(static_cast<unsigned char>(*count))) ++count;
  char *end;
  const unsigned long forms = std::strtoul(count, &end, 10);
  if (end == count) return;
  plural_parse_context context{rule + std::strlen("plural="), nullptr};
  if (gettextparse__(&context) != 0) return;
  catalog->plural_rule = context.tree;
  catalog->plural_count = static_cast<uint32_t>(forms);
}

// Remembers the first fatal problem of an image.
void note_first_fatal(void *context, const CatalogProblem &problem) {
  const char **first = static_cast<const char **>(context);
  if (problem.fatal && *first == nullptr) *first = problem.what;
}

}  // namespace

bool catalog_from_image(catalog_file *node, domain_binding *binding, char *image,
                        size_t size) {
  CatalogLayout layout;
  const char *problem = nullptr;
  const bool valid = catalog_read_layout(image, size, &layout, note_first_fatal, &problem);
  if (!layout.magic_ok) {
    mem::release(image);
    reject(node, problem);
    return false;
  }
  auto *catalog = static_cast<domain_catalog *>(mem::zalloc(1, sizeof(domain_catalog)));
  if (catalog == nullptr) {
    mem::release(image);
    observe::report(Event::kCandidate, node->file_name, "not loaded: out of memory");
    return false;
  }
  node->catalog = catalog;
  catalog->image = image;
  catalog->image_size = static_cast<uint32_t>(size);
  catalog->byte_swapped = layout.swapped ? 1 : 0;
  if (!valid) {
    node->catalog = nullptr;
    mem::release(catalog);
    mem::release(image);
    if (problem == kProblemRevision) {
      char text[48];
      std::snprintf(text, sizeof text, "revision %u", static_cast<unsigned>(layout.revision));
      reject(node, text);
    } else {
      reject(node, problem);
    }
    return false;
  }
  catalog->string_count = layout.string_count;
  catalog->identifiers = image_at(image, size, layout.identifiers_offset);
  catalog->translations = image_at(image, size, layout.translations_offset);
  // A hash table outside the image is not used; the search then bisects.
  catalog->hash_slot_count = layout.hash_inside ? layout.hash_slot_count : 0;
  catalog->hash_slots = image_at(image, size, layout.hash_offset);

  // The setup finds the header through the ordinary search on NODE, which
  // is why the record is attached and settled before.
  const char *header = _nl_init_domain_conv(node, catalog, binding);
  take_plural_rule(catalog, header);
  observe::report(Event::kCandidate, node->file_name, "found");
  return true;
}

}  // namespace tolk

extern "C" void _nl_load_domain(catalog_file *node, domain_binding *binding) {
  using tolk::observe::Event;
  node->settled = 1;
  node->catalog = nullptr;
  if (node->file_name == nullptr) return;

  // Not blocking: a FIFO at a catalog's path must not stall the call before
  // fstat shows it is no regular file (reads of regular files ignore it).
  tolk::FileDescriptor file(::open(node->file_name, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) {
    tolk::observe::report(Event::kCandidate, node->file_name, "absent");
    return;
  }
  struct stat st;
  if (::fstat(file.get(), &st) != 0) return tolk::reject(node, "cannot examine the file");
  if (!S_ISREG(st.st_mode)) return tolk::reject(node, "not a regular file");
  if (st.st_size < static_cast<off_t>(tolk::kCatalogHeaderSize))
    return tolk::reject(node, tolk::kProblemTooShort);
  // The record keeps the size in 32 bits, as the format's offsets are.
  if (static_cast<uint64_t>(st.st_size) > UINT32_MAX) return tolk::reject(node, "too large");
  const size_t size = static_cast<size_t>(st.st_size);

  char *image = static_cast<char *>(tolk::mem::alloc(size));
  if (image == nullptr) {
    tolk::observe::report(Event::kCandidate, node->file_name, "not loaded: out of memory");
    return;
  }
  if (const char *failure = tolk::read_whole(file.get(), image, size)) {
    tolk::mem::release(image);
    return tolk::reject(node, failure);
  }
  file.close();
  tolk::catalog_from_image(node, binding, image, size);
}
