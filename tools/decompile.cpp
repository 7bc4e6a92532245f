// tolk decompile: writes the source form of a catalog.  Compiling what it
// writes gives back every message with the same translation (unless the
// header's plural rule is one the compiler refuses: then it warns); for a
// catalog tolk wrote, compiled with the same options, the same bytes.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "catalog/catalog.h"
#include "catalog/image.h"
#include "common/alloc.h"
#include "tools/commands.h"
#include "tools/file_io.h"
#include "authoring/header_check.h"
#include "tools/help.h"
#include "authoring/mem_containers.h"
#include "authoring/source.h"
#include "authoring/source_writer.h"
#include "tools/options.h"
#include "tools/text_escape.h"

namespace {

using tolk_cli::Opt;
using tolk::authoring::Text;

constexpr const char kProgram[] = "tolk decompile";

constexpr const char kUsage[] =
    "usage: tolk decompile [-o OUT] CATALOG\n"
    "\n"
    "Writes the source form of a catalog file the library can read: the header\n"
    "entry first, then every entry in the catalog's order, contexts and plural\n"
    "forms split back out, control bytes escaped, long strings wrapped at 79\n"
    "columns, an empty translation flagged keep-empty.  'tolk compile' turns it\n"
    "back into the same messages, unless the catalog's plural rule is one the\n"
    "library cannot use (it then takes its default rule): decompile warns, and\n"
    "compile refuses the rule until it is mended.  CATALOG '-' is standard input.\n"
    "\n"
    "  -o, --output FILE   write to FILE instead of standard output ('-'); a file\n"
    "                      appears only complete, a link is followed, a device\n"
    "                      or FIFO is written in place\n"
    "  -h, --help          this text\n"
    "  -V, --version       the version\n"
    "\n"
    "Exit status: 0 on success, 1 when the file cannot be read or is not a\n"
    "catalog the library reads, the output cannot be written or memory runs\n"
    "out, 2 on a usage error.\n";

constexpr size_t kBlock = 256 * 1024;  // output written in blocks of about this size

int fail(const std::string &name, const std::string &what) {
  return tolk_cli::file_error(kProgram, name, what);
}

// Appends the source form of one entry.  An empty translation is the
// catalog's own (the lookup gives the empty text): the flag keeps it when
// the source is compiled again.
void put_entry(Text *out, Text &scratch, std::string_view id, std::string_view translation) {
  if (translation.find_first_not_of('\0') == std::string_view::npos) {
    out->append("#, ");
    out->append(tolk::authoring::kKeepEmptyFlag);
    out->push_back('\n');
  }
  const size_t nul = id.find('\0');
  std::string_view key = id.substr(0, nul);
  const size_t eot = key.find('\x04');
  if (eot != std::string_view::npos) {
    tolk::authoring::write_string(out, &scratch, "", "msgctxt", key.substr(0, eot));
    key = key.substr(eot + 1);
  }
  tolk::authoring::write_string(out, &scratch, "", "msgid", key);
  if (nul == std::string_view::npos) {
    tolk::authoring::write_string(out, &scratch, "", "msgstr", translation);
    return;
  }
  tolk::authoring::write_string(out, &scratch, "", "msgid_plural", id.substr(nul + 1));
  size_t form = 0;
  for (size_t start = 0;; ++form) {
    const size_t end = translation.find('\0', start);
    const std::string_view text = translation.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    const std::string keyword = "msgstr[" + std::to_string(form) + "]";
    tolk::authoring::write_string(out, &scratch, "", keyword, text);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

// The compiler refuses a header whose plural rule the library cannot use
// (the library falls back to its default rule): says so, since the source
// written will not compile until the rule is mended.
void warn_of_header(const char *path, std::string_view header) {
  std::string first_error;
  tolk::authoring::check_header_text(
      header,
      [&](bool is_error, size_t, std::string text) {
        if (is_error && first_error.empty()) first_error = std::move(text);
      },
      [](size_t offset) { return "byte " + std::to_string(offset) + " of the header"; });
  if (!first_error.empty())
    std::fprintf(stderr,
                 "%s: %s: warning: %s; the library uses its default rule (n != 1), and "
                 "'tolk compile' refuses the source until the header is mended\n",
                 kProgram, tolk_cli::escape(path).c_str(), first_error.c_str());
}

// Sets *STARTED once part of the text has gone where it cannot be taken
// back (standard output, a device).
int decompile(const char *path, const char *output, bool *started) {
  tolk_cli::FileBytes image;
  std::string error;
  const char *input = tolk_cli::input_name(path);
  if (!tolk_cli::read_file(path, &image, &error, UINT32_MAX)) return fail(input, error);
  tolk::CatalogLayout layout;
  if (!tolk::catalog_check_image(image.data(), image.size(), false, nullptr, nullptr) ||
      !tolk::catalog_read_layout(image.data(), image.size(), &layout, nullptr, nullptr))
    return fail(input, "not a catalog the library reads (see 'tolk inspect')");

  const char *base = image.data();
  const size_t size = image.size();
  const char *ids = tolk::image_at(base, size, layout.identifiers_offset);
  const char *translations = tolk::image_at(base, size, layout.translations_offset);
  const auto entry = [&](uint32_t i, std::string_view *id, std::string_view *translation) {
    uint32_t id_length = 0, translation_length = 0;
    const char *id_text =
        tolk::descriptor_string(base, size, layout.swapped, ids, i, &id_length);
    const char *translation_text = tolk::descriptor_string(base, size, layout.swapped,
                                                           translations, i, &translation_length);
    if (id_text == nullptr || translation_text == nullptr) return false;
    *id = {id_text, id_length};
    *translation = {translation_text, translation_length};
    return true;
  };

  // The text goes out in blocks as it is made.
  tolk_cli::OutputFile file;
  const char *shown = tolk_cli::output_name(output);
  if (!file.open(output, &error)) return fail(shown, error);
  Text out, scratch;
  out.reserve(kBlock + kBlock / 4);
  const auto flush = [&]() {
    const bool written = file.write(out.data(), out.size(), &error);
    *started = file.started();
    out.clear();
    return written;
  };
  // The header first, wherever the catalog keeps it.
  int64_t header = -1;
  std::string_view id, translation;
  for (uint32_t i = 0; i < layout.string_count && header < 0; ++i)
    if (entry(i, &id, &translation) && id.empty()) header = i;
  bool first = true;
  if (header >= 0) {
    entry(static_cast<uint32_t>(header), &id, &translation);
    put_entry(&out, scratch, id, translation);
    first = false;
    warn_of_header(input, translation);
  }
  uint32_t unreadable = 0;
  for (uint32_t i = 0; i < layout.string_count; ++i) {
    if (static_cast<int64_t>(i) == header) continue;
    if (!entry(i, &id, &translation)) {
      ++unreadable;
      continue;
    }
    if (!first) out.push_back('\n');
    first = false;
    put_entry(&out, scratch, id, translation);
    if (out.size() >= kBlock && !flush()) return fail(shown, error);
  }
  if (!flush()) return fail(shown, error);
  if (unreadable != 0)
    std::fprintf(stderr, "%s: %s: warning: %u entries lie outside the file and are left out\n",
                 kProgram, tolk_cli::escape(input).c_str(), unreadable);
  if (!file.commit(&error)) return fail(shown, error);
  return 0;
}

}  // namespace

int tolk_decompile(int argc, char **argv) {
  tolk_cli::ParsedArgs args;
  if (!tolk_cli::parse_args(argc, argv, 1, kProgram, {Opt::kOutput, Opt::kHelp, Opt::kVersion},
                            &args))
    return 2;
  if (const int status = tolk_cli::take_help_and_version(args, kProgram, kUsage); status >= 0)
    return status;
  if (args.operands.empty()) return tolk_cli::usage_error(kProgram, "missing CATALOG");
  if (args.operands.size() > 1)
    return tolk_cli::usage_error(kProgram, "more than one CATALOG given");
  if (args.operands[0][0] == '\0') return tolk_cli::usage_error(kProgram, "empty CATALOG name");
  const char *output = args.value(Opt::kOutput);
  if (output == nullptr) output = "-";
  if (output[0] == '\0') return tolk_cli::usage_error(kProgram, "empty output name");
  bool started = false;
  try {
    return decompile(args.operands[0], output, &started);
  } catch (const std::bad_alloc &) {
    std::fprintf(stderr, "%s: out of memory, %s\n", kProgram,
                 started ? "the output is incomplete" : "nothing written");
    return 1;
  }
}
