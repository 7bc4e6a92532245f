// tolk inspect: checks a catalog file the way the library does and shows
// what the library would make of it.  The checks are the loader's own
// (catalog_check_image, in its deep mode), the catalog is loaded by the
// library's loader, entries are looked up with the library's search and the
// plural forms come from the library's evaluation of the rule it took.
#define TOLK_NO_STANDARD_NAMES 1

#include <iconv.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/format.h"
#include "catalog/image.h"
#include "common/bytes.h"
#include "plural/plural.h"
#include "tolk.h"
#include "common/alloc.h"
#include "tools/commands.h"
#include "tools/file_io.h"
#include "tools/help.h"
#include "tools/options.h"
#include "tools/text_escape.h"

namespace {

using tolk_cli::escape;

constexpr const char kUsage[] =
    "usage: tolk inspect [--list] FILE\n"
    "\n"
    "Checks a catalog file as the library's loader does and prints its byte\n"
    "order, revision, number of messages, header fields, charset, plural rule\n"
    "with the forms it gives for the counts 0 to 10, and every problem found\n"
    "with its offset.  Control bytes are always printed escaped.  FILE '-' is\n"
    "standard input.\n"
    "\n"
    "  -l, --list      also print every message and its translation\n"
    "  -h, --help      this text\n"
    "  -V, --version   the version\n"
    "\n"
    "Exit status: 0 when the library loads the file and reaches every entry,\n"
    "1 when the file cannot be read, the library would reject it or cannot\n"
    "reach some entry, or the report cannot be written, 2 on a usage error.\n";

// Problems and warnings beyond this many are counted, not printed.
constexpr size_t kMaxShown = 100;

constexpr const char kProgram[] = "tolk inspect";

int usage_error(const std::string &what) { return tolk_cli::usage_error(kProgram, what); }

int file_error(const char *name, const std::string &what) {
  return tolk_cli::file_error(kProgram, name, what);
}

std::string hex_offset(uint64_t offset) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "0x%08" PRIx64, offset);
  return buffer;
}

struct Problems {
  std::vector<tolk::CatalogProblem> all;
};

void collect_problem(void *context, const tolk::CatalogProblem &problem) {
  static_cast<Problems *>(context)->all.push_back(problem);
}

// The parts of TEXT separated by NUL bytes.
std::vector<std::string_view> split_nul(std::string_view text) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t end = text.find('\0', start);
    if (end == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// A header value: the text after KEY up to the first byte of STOPS.
std::string header_value(std::string_view header, std::string_view key, const char *stops,
                         bool *present) {
  const size_t at = header.find(key);
  *present = at != std::string_view::npos;
  if (!*present) return "";
  std::string_view rest = header.substr(at + key.size());
  return std::string(rest.substr(0, rest.find_first_of(stops)));
}

struct Report {
  std::vector<std::string> warnings;
  uint32_t unreachable = 0;
  void warn(std::string text) { warnings.push_back(std::move(text)); }
};

void show_header(std::string_view header, const tolk::HeaderEntry &decoded, Report *report) {
  std::printf("header:\n");
  size_t start = 0;
  while (start < header.size()) {
    size_t end = header.find('\n', start);
    if (end == std::string_view::npos) end = header.size();
    std::printf("  %s\n", escape(header.substr(start, end - start)).c_str());
    start = end + 1;
  }

  // The charset as the library decodes it, for its conversion.
  if (decoded.charset == nullptr) {
    std::printf("charset: none in the header (translations are returned as stored)\n");
    return;
  }
  const std::string charset(decoded.charset, decoded.charset_length);
  std::printf("charset: \"%s\"\n", escape(charset).c_str());
  iconv_t probe = iconv_open("UTF-8", charset.c_str());
  if (probe == reinterpret_cast<iconv_t>(-1)) {
    report->warn("charset \"" + escape(charset) +
                 "\" is not known to the conversion facility: translations are "
                 "returned as stored");
  } else {
    iconv_close(probe);
  }
}

// The plural rule the library took, with its forms for 0..10 and, when it
// fell back to the default, why the header's rule was not taken.
// The rule and count come from the library's decoding of the header; the
// header's own text is looked at only to show it and to say what is
// missing.
void show_plural(const domain_catalog &catalog, std::string_view header,
                 const tolk::HeaderEntry &decoded, Report *report) {
  bool has_rule = false, has_count = false;
  const std::string rule_text = header_value(header, "plural=", ";\n", &has_rule);
  const std::string count_text = header_value(header, "nplurals=", ";\n", &has_count);
  const bool is_default = catalog.plural_rule == tolk::plural_default_rule();

  if (has_rule || has_count) {
    std::printf("plural header: nplurals=%s plural=%s\n",
                has_count ? tolk_cli::quoted(count_text.c_str()).c_str() : "(missing)",
                has_rule ? tolk_cli::quoted(rule_text.c_str()).c_str() : "(missing)");
  }
  if (is_default) {
    std::printf("plural rule: the default, n != 1, with %" PRIu32 " forms\n",
                catalog.plural_count);
    if (has_rule || has_count) {
      std::string why;
      if (!has_rule) why = "the header has no \"plural=\"";
      else if (!has_count) why = "the header has no \"nplurals=\"";
      else if (decoded.plural_rule == nullptr) why = "\"nplurals=\" is not followed by a number";
      if (why.empty()) {
        // Parse the rule the loader was given only to say what is wrong
        // with it.
        plural_parse_context context{decoded.plural_rule, nullptr};
        const int32_t parsed = gettextparse__(&context);
        if (parsed == 0) gettext_free_exp__(context.tree);
        why = parsed == 2   ? "the rule is nested too deeply"
              : parsed != 0 ? "the rule does not parse (it ends at ';' or a line feed; a "
                              "carriage return is not white space)"
                            : "the loader did not take it";
      }
      report->warn("the header's plural rule is not used: " + why);
    }
  } else {
    std::printf("plural rule: from the header, %" PRIu32 " forms\n", catalog.plural_count);
  }

  if (catalog.plural_rule == nullptr) return;
  std::printf("plural forms for counts 0 to 10:");
  for (uint32_t n = 0; n <= 10; ++n) {
    const uint32_t form = tolk::plural_evaluate(catalog.plural_rule, n);
    std::printf(" %" PRIu32 ":%" PRIu32, n, form);
    if (form >= catalog.plural_count) {
      std::printf("(!)");
      report->warn("the plural rule gives form " + std::to_string(form) + " for the count " +
                   std::to_string(n) + ", but the catalog declares " +
                   std::to_string(catalog.plural_count) +
                   " forms: the library uses the first form");
    }
  }
  std::printf("\n");
}

// Walks every entry: checks that the library's search reaches it, warns
// about plural entries with too few forms, and prints it with LIST.
void walk_entries(const domain_catalog &catalog, bool list, Report *report) {
  size_t reported = 0;
  auto unreachable = [&](uint32_t i, const std::string &why) {
    ++report->unreachable;
    if (reported++ < kMaxShown) report->warn("entry " + std::to_string(i) + why);
  };
  for (uint32_t i = 0; i < catalog.string_count; ++i) {
    // The loader has checked that the table lies inside; the string may not.
    uint32_t id_length = 0;
    const char *id_text =
        tolk::descriptor_string(catalog.image, catalog.image_size, catalog.byte_swapped != 0,
                                catalog.identifiers, i, &id_length);
    if (id_text == nullptr) {
      unreachable(i, ": its identifier lies outside the file or lacks its NUL");
      if (list) std::printf("entry %" PRIu32 ": (identifier unreadable)\n", i);
      continue;
    }
    const std::vector<std::string_view> id_parts = split_nul({id_text, id_length});
    const std::string singular(id_parts[0]);
    const std::string label = " \"" + escape(singular) + "\"";

    size_t length = 0;
    const char *stored = tolk::catalog_translation(&catalog, i, &length);
    const int64_t found = tolk::catalog_find_index(&catalog, singular.c_str());
    if (stored == nullptr) {
      unreachable(i, label + ": its translation lies outside the file or lacks its NUL");
    } else if (found < 0) {
      unreachable(i, label + ": the search does not find it (identifiers not sorted, or "
                             "the hash table was built differently)");
    } else if (found != i) {
      unreachable(i, label + ": the search finds entry " + std::to_string(found) +
                         " with the same identifier");
    }

    std::vector<std::string_view> forms;
    if (stored != nullptr) forms = split_nul(std::string_view(stored, length - 1));
    if (id_parts.size() > 1 && stored != nullptr && forms.size() < catalog.plural_count &&
        report->warnings.size() < kMaxShown) {
      report->warn("entry " + std::to_string(i) + label + " has " +
                   std::to_string(forms.size()) + " forms, the catalog declares " +
                   std::to_string(catalog.plural_count) +
                   ": counts that select a missing form get the first");
    }

    if (!list) continue;
    std::printf("entry %" PRIu32 ":%s", i, label.c_str());
    for (size_t p = 1; p < id_parts.size(); ++p)
      std::printf(" plural \"%s\"", escape(id_parts[p]).c_str());
    std::printf("\n");
    if (stored == nullptr) {
      std::printf("  translation: (unreadable)\n");
    } else if (id_parts.size() > 1 || forms.size() > 1) {
      for (size_t f = 0; f < forms.size(); ++f)
        std::printf("  form %zu: \"%s\"\n", f, escape(forms[f]).c_str());
    } else {
      std::printf("  translation: \"%s\"\n", escape(forms[0]).c_str());
    }
  }
  if (reported > kMaxShown)
    report->warn("... and " + std::to_string(reported - kMaxShown) +
                 " more entries that cannot be reached");
}

// The node of the inspected file.  Held here so that it, and the catalog
// the library hangs on it, stay reachable until exit, as the library's own
// nodes do.
catalog_file *inspected_node = nullptr;

// Gives IMAGE, the bytes of PATH already read and checked, to the
// library's own loader, with a node of our own (not on the library's list
// of known files).  NULL when the loader rejects it.
const domain_catalog *load_with_library(const char *path, tolk_cli::FileBytes *image) {
  // A node with an empty fallback list.
  auto *node = static_cast<catalog_file *>(
      std::calloc(1, sizeof(catalog_file) + sizeof(catalog_file *)));
  if (node == nullptr) return nullptr;
  inspected_node = node;
  node->file_name = path;
  node->settled = 1;
  const size_t size = image->size();
  tolk::catalog_from_image(node, nullptr, image->release(), size);
  return node->catalog;
}

struct Arguments {
  const char *path = nullptr;
  bool list = false;
};

int parse_arguments(int argc, char **argv, Arguments *args) {
  using tolk_cli::Opt;
  tolk_cli::ParsedArgs parsed;
  if (!tolk_cli::parse_args(argc, argv, 1, kProgram, {Opt::kList, Opt::kHelp, Opt::kVersion},
                            &parsed))
    return 2;
  if (const int status = tolk_cli::take_help_and_version(parsed, kProgram, kUsage); status >= 0)
    return status;
  args->list = parsed.has(Opt::kList);
  if (parsed.operands.empty()) return usage_error("missing FILE");
  if (parsed.operands.size() > 1)
    return usage_error("more than one FILE given ('" + escape(parsed.operands[0]) + "' and '" +
                       escape(parsed.operands[1]) + "')");
  args->path = parsed.operands[0];
  if (args->path[0] == '\0') return usage_error("empty FILE name");
  return -1;
}

// Reads PATH (its name as shown: SHOWN) into *IMAGE and checks that it
// begins as a catalog does; sets *SWAPPED from its magic.  -1 when it does,
// else the exit status, with the reason reported.
int read_catalog_file(const char *path, const char *shown, tolk_cli::FileBytes *image,
                      bool *swapped) {
  std::string error;
  try {
    if (!tolk_cli::read_file(path, image, &error, UINT32_MAX)) return file_error(shown, error);
  } catch (const std::bad_alloc &) {
    return file_error(shown, "out of memory");
  }
  const size_t size = image->size();
  if (size < tolk::format::kHeaderSize) {
    return file_error(shown,
                      "not a catalog: " + std::to_string(size) + " bytes, shorter than the " +
                          std::to_string(tolk::format::kHeaderSize) + "-byte header");
  }
  const uint32_t magic = tolk::load_word(image->data() + tolk::format::kMagicAt, false);
  *swapped = magic == tolk::format::kMagicSwapped;
  if (magic != tolk::format::kMagic && !*swapped) {
    char text[80];
    std::snprintf(text, sizeof text, "not a catalog: the first word is 0x%08" PRIx32
                  ", not the catalog magic number", magic);
    return file_error(shown, text);
  }
  return -1;
}

// The header's fields, as the file gives them.
void show_layout(const char *shown, const tolk_cli::FileBytes &image, bool swapped) {
  namespace format = tolk::format;
  const auto word = [&](size_t offset) { return tolk::load_word(image.data() + offset, swapped); };
  const bool host_little = std::endian::native == std::endian::little;
  const bool file_little = host_little != swapped;
  const uint32_t revision = word(format::kRevisionAt), count = word(format::kCountAt);
  const uint32_t hash_slots = word(format::kHashSizeAt);
  std::printf("file: %s\n", escape(shown).c_str());
  std::printf("size: %zu bytes\n", image.size());
  std::printf("byte order: %s (%s)\n", file_little ? "little-endian" : "big-endian",
              swapped ? "the opposite of this host's, read byte-reversed" : "this host's");
  std::printf("revision: %" PRIu32 "%s\n", revision,
              revision == 0 ? "" : " (the library reads revision 0 only)");
  std::printf("messages: %" PRIu32 "\n", count);
  std::printf("identifier table: at offset %s\n",
              hex_offset(word(format::kIdentifiersAt)).c_str());
  std::printf("translation table: at offset %s\n",
              hex_offset(word(format::kTranslationsAt)).c_str());
  if (hash_slots > 2)
    std::printf("hash table: %" PRIu32 " slots at offset %s\n", hash_slots,
                hex_offset(word(format::kHashAt)).c_str());
  else
    std::printf("hash table: %s (%" PRIu32 " slots; the search bisects the sorted table)\n",
                hash_slots == 0 ? "none" : "not used", hash_slots);
}

// The catalog as the library uses it: its header, plural rule and entries.
void show_catalog(const domain_catalog &catalog, bool list, Report *report) {
  // The header as the library decodes it when it loads the catalog.
  const tolk::HeaderEntry decoded = tolk::read_header_entry(&catalog);
  std::string_view header_text;
  if (decoded.text == nullptr) {
    std::printf("header: none (no entry with the empty identifier)\n");
    std::printf("charset: none (translations are returned as stored)\n");
  } else {
    // The library reads the header as a C string.
    header_text = decoded.text;
    show_header(header_text, decoded, report);
  }
  show_plural(catalog, header_text, decoded, report);
  walk_entries(catalog, list, report);
}

void show_problems(const Problems &problems, const Report &report) {
  if (problems.all.empty()) {
    std::printf("problems: none\n");
  } else {
    std::printf("problems:\n");
    for (size_t i = 0; i < problems.all.size() && i < kMaxShown; ++i) {
      const tolk::CatalogProblem &p = problems.all[i];
      std::printf("  offset %s: %s%s\n", hex_offset(p.offset).c_str(),
                  p.what != nullptr ? p.what : "(unnamed problem)",
                  p.fatal ? " (the loader rejects the file)" : "");
    }
    if (problems.all.size() > kMaxShown)
      std::printf("  ... and %zu more\n", problems.all.size() - kMaxShown);
  }
  if (!report.warnings.empty()) {
    std::printf("warnings:\n");
    for (const std::string &w : report.warnings) std::printf("  %s\n", w.c_str());
  }
}

// Prints the status line; returns the exit status, with *VERDICT the
// reason of a failing one.
int show_status(bool loaded, const Problems &problems, const Report &report,
                std::string *verdict) {
  if (!loaded) {
    std::string reason = "the loader rejects it";
    for (const tolk::CatalogProblem &p : problems.all) {
      if (p.fatal && p.what != nullptr) {
        reason = std::string(p.what) + " at offset " + hex_offset(p.offset);
        break;
      }
    }
    std::printf("status: rejected: the library does not load this file\n");
    *verdict = "rejected: " + reason;
    return 1;
  }
  if (report.unreachable != 0) {
    std::printf("status: loads, but %" PRIu32 " %s cannot be reached\n", report.unreachable,
                report.unreachable == 1 ? "entry" : "entries");
    *verdict = std::to_string(report.unreachable) +
               (report.unreachable == 1 ? " entry" : " entries") + " cannot be reached";
    return 1;
  }
  std::printf("status: ok: the library loads this catalog and reaches every entry%s\n",
              problems.all.empty() ? "" : " (the problems above do not stop it)");
  return 0;
}

}  // namespace

int tolk_inspect(int argc, char **argv) {
  Arguments args;
  const int parsed = parse_arguments(argc, argv, &args);
  if (parsed >= 0) return parsed;
  const char *path = tolk_cli::input_name(args.path);

  // The block the checks read is the one the library's loader takes.
  tolk_cli::FileBytes image;
  bool swapped = false;
  if (const int status = read_catalog_file(args.path, path, &image, &swapped); status >= 0)
    return status;

  Problems problems;
  const bool accepted =
      tolk::catalog_check_image(image.data(), image.size(), true, collect_problem, &problems);
  show_layout(path, image, swapped);
  // The library's own load of the file gives the catalog as it would be used.
  const domain_catalog *catalog = accepted ? load_with_library(path, &image) : nullptr;
  Report report;
  if (catalog != nullptr) show_catalog(*catalog, args.list, &report);
  show_problems(problems, report);
  std::string verdict;
  const int exit_status = show_status(catalog != nullptr, problems, report, &verdict);
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    return file_error(path,
                      std::string("cannot write the report") +
                          (errno != 0 ? std::string(": ") + std::strerror(errno) : ""));
  if (exit_status != 0) file_error(path, verdict);
  return exit_status;
}
