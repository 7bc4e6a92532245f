// tolk compile: reads a catalog source and writes the binary catalog.
// Every problem is reported as FILE:LINE:COLUMN so that editors can jump to
// it; the output appears only complete, under its name, by a rename.
#include <bit>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "catalog/writer.h"
#include "common/alloc.h"
#include "tools/commands.h"
#include "tools/file_io.h"
#include "tools/options.h"
#include "tools/source.h"
#include "tools/text_escape.h"

namespace {

using tolk_cli::Opt;

constexpr const char kProgram[] = "tolk compile";

constexpr const char kUsage[] =
    "usage: tolk compile [-o OUT.mo] [--big-endian] [--signed-hash] [--use-fuzzy]\n"
    "                    [--check] SOURCE\n"
    "\n"
    "Reads a catalog source (entries of msgctxt, msgid, msgid_plural, msgstr and\n"
    "msgstr[N] with quoted strings, separated by blank lines; '#' comments) and\n"
    "writes the binary catalog the library reads.  The bytes are kept as they\n"
    "are: the charset is the one the header entry (msgid \"\") declares.\n"
    "Entries flagged fuzzy and entries without a translation are left out.\n"
    "Problems are reported as FILE:LINE:COLUMN: error: ... (or warning:), all\n"
    "of them in one run.\n"
    "\n"
    "  -o, --output FILE   the catalog to write (default: SOURCE with its\n"
    "                      extension replaced by .mo); it appears only complete\n"
    "  --big-endian        write big-endian words (default: this host's order)\n"
    "  --signed-hash       build the hash table with bytes taken as signed values\n"
    "                      (default: unsigned, as most catalogs in use are)\n"
    "  -f, --use-fuzzy     keep the entries flagged fuzzy\n"
    "  --check             report problems only, write nothing\n"
    "  -h, --help          this text\n"
    "\n"
    "Exit status: 0 when the catalog was written (or, with --check, would be),\n"
    "1 on an error in the source or when the catalog cannot be written, 2 on a\n"
    "usage error.\n";

int fail(const std::string &name, const std::string &what) {
  std::fprintf(stderr, "%s: %s: %s\n", kProgram, tolk_cli::escape(name).c_str(), what.c_str());
  return 1;
}

std::string default_output(const std::string &source) {
  const size_t slash = source.rfind('/');
  const size_t dot = source.rfind('.');
  const bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  return (has_extension ? source.substr(0, dot) : source) + ".mo";
}

int compile(const tolk_cli::ParsedArgs &args) {
  const char *source_path = args.operands[0];
  const std::string output =
      args.value(Opt::kOutput) != nullptr ? args.value(Opt::kOutput) : default_output(source_path);

  tolk_cli::Vec<tolk_cli::CompiledMessage> messages;
  std::vector<tolk_cli::Diagnostic> diagnostics;
  bool ok;
  {
    tolk_cli::Text source;
    std::string error;
    if (!tolk_cli::read_file(source_path, &source, &error)) return fail(source_path, error);
    tolk_cli::SourceOptions options;
    options.use_fuzzy = args.has(Opt::kUseFuzzy);
    ok = tolk_cli::read_source(source.data(), source.size(), options, &messages, &diagnostics);
  }
  const std::string shown = tolk_cli::escape(source_path);
  size_t errors = 0;
  for (const tolk_cli::Diagnostic &d : diagnostics) {
    static constexpr const char *kKinds[] = {"error", "warning", "note"};
    if (d.kind == tolk_cli::Diagnostic::kError) ++errors;
    std::fprintf(stderr, "%s:%u:%u: %s: %s\n", shown.c_str(), d.line, d.column, kKinds[d.kind],
                 d.text.c_str());
  }
  if (!ok) {
    std::fprintf(stderr, "%s: %zu error%s in %s, no catalog written\n", kProgram, errors,
                 errors == 1 ? "" : "s", shown.c_str());
    return 1;
  }
  if (args.has(Opt::kCheck)) return 0;

  tolk_cli::Vec<tolk::writer::Message> table;
  table.reserve(messages.size());
  for (const tolk_cli::CompiledMessage &m : messages)
    table.push_back({m.id.data(), m.id.size(), m.translation.data(), m.translation.size()});
  tolk::writer::Options layout;
  layout.swapped = args.has(Opt::kBigEndian) != (std::endian::native == std::endian::big);
  layout.signed_hash = args.has(Opt::kSignedHash);
  size_t size = 0;
  char *image = tolk::writer::build_image(table.data(), table.size(), layout, &size);
  if (image == nullptr) {
    // Sizes were checked against the format's limit in the writer; what is
    // left is exhausted memory, unless the catalog is simply too large.
    uint64_t total = 28;
    for (const auto &m : table) total += 16 + m.id_length + m.translation_length + 6;
    if (total > UINT32_MAX) return fail(output, "the catalog would exceed the format's 4 GiB");
    throw std::bad_alloc();
  }
  struct Release {
    char *p;
    ~Release() { tolk::mem::release(p); }
  } release{image};
  tolk_cli::AtomicFile file;
  std::string error;
  if (!file.open(output.c_str(), &error) || !file.write(image, size, &error) ||
      !file.commit(&error))
    return fail(output, error);
  return 0;
}

}  // namespace

int tolk_compile(int argc, char **argv) {
  tolk_cli::ParsedArgs args;
  if (!tolk_cli::parse_args(argc, argv, 1, kProgram,
                            {Opt::kOutput, Opt::kBigEndian, Opt::kSignedHash, Opt::kUseFuzzy,
                             Opt::kCheck, Opt::kHelp},
                            &args))
    return 2;
  if (args.has(Opt::kHelp)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (args.operands.empty()) return tolk_cli::usage_error(kProgram, "missing SOURCE");
  if (args.operands.size() > 1)
    return tolk_cli::usage_error(kProgram, "more than one SOURCE given");
  if (args.operands[0][0] == '\0') return tolk_cli::usage_error(kProgram, "empty SOURCE name");
  if (args.value(Opt::kOutput) != nullptr && args.value(Opt::kOutput)[0] == '\0')
    return tolk_cli::usage_error(kProgram, "empty output name");
  try {
    return compile(args);
  } catch (const std::bad_alloc &) {
    std::fprintf(stderr, "%s: out of memory, no catalog written\n", kProgram);
    return 1;
  }
}
