// tolk compile: reads a catalog source and writes the binary catalog.
// Every problem is reported as FILE:LINE:COLUMN so that editors can jump to
// it; the output appears only complete, under its name, by a rename.
#include <malloc.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "authoring/writer.h"
#include "common/alloc.h"
#include "tools/commands.h"
#include "tools/count_line.h"
#include "tools/file_io.h"
#include "tools/help.h"
#include "tools/options.h"
#include "authoring/source.h"
#include "tools/text_escape.h"

namespace {

using tolk_cli::Opt;

constexpr const char kProgram[] = "tolk compile";

constexpr const char kUsage[] =
    "usage: tolk compile [-o OUT.mo] [--big-endian] [--signed-hash] [--use-fuzzy]\n"
    "                    [--check] [--strict] [-v | --statistics] SOURCE\n"
    "\n"
    "Reads a catalog source (entries of msgctxt, msgid, msgid_plural, msgstr and\n"
    "msgstr[N] with quoted strings, separated by blank lines; '#' comments) and\n"
    "writes the binary catalog the library reads.  The bytes are kept as they\n"
    "are: the charset is the one the header entry (msgid \"\") declares.  A UTF-8\n"
    "byte-order mark is skipped (with a warning); a UTF-16 or UTF-32 source is\n"
    "refused: convert it to UTF-8 first.\n"
    "Entries flagged fuzzy and entries without a translation are left out, and\n"
    "only what is compiled is checked.  An entry flagged keep-empty keeps its\n"
    "empty translation (the lookup then gives the empty text).\n"
    "Problems are reported as FILE:LINE:COLUMN: error: ... (or warning:), all\n"
    "of them in one run (the first 100 errors and 100 warnings shown, the rest\n"
    "counted).  Errors stop the catalog; warnings (a plural form count other than\n"
    "nplurals, c-format conversions that differ, a header without Content-Type or\n"
    "with a charset the converter does not know, ...) do not, unless --strict.\n"
    "\n"
    "SOURCE '-' is standard input, named <stdin> in the diagnostics.\n"
    "\n"
    "  -o, --output FILE   the catalog to write (default: SOURCE with its\n"
    "                      extension replaced by .mo; for SOURCE '-', standard\n"
    "                      output); '-' is standard output, which must not be\n"
    "                      a terminal.  A file appears only complete; a link\n"
    "                      is followed; a device or FIFO is written in place\n"
    "  --big-endian        write big-endian words (default: this host's order)\n"
    "  --signed-hash       build the hash table with bytes taken as signed values\n"
    "                      (default: unsigned, as most catalogs in use are)\n"
    "  -f, --use-fuzzy     keep the entries flagged fuzzy\n"
    "  --check             report problems only, write nothing\n"
    "  --strict            count every warning as an error (for a build that must\n"
    "                      stay clean)\n"
    "  -v, --verbose, --statistics\n"
    "                      then print SOURCE: T translated, F fuzzy,\n"
    "                      U untranslated to standard error (see 'tolk stats')\n"
    "  -h, --help          this text\n"
    "  -V, --version       the version\n"
    "\n"
    "Exit status: 0 when the catalog was written (or, with --check, would be),\n"
    "1 on an error in the source (with --strict, a warning too), when the source\n"
    "cannot be read or the catalog cannot be written, or when memory runs out,\n"
    "2 on a usage error.\n";

int fail(const std::string &name, const std::string &what) {
  return tolk_cli::file_error(kProgram, name, what);
}

std::string default_output(const std::string &source) {
  const size_t slash = source.rfind('/');
  const size_t dot = source.rfind('.');
  const bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  return (has_extension ? source.substr(0, dot) : source) + ".mo";
}

// The big blocks of a compile (the source, the per-message lists, the
// sort's records, the writer's tables) follow one another: kept in the
// heap when freed rather than handed back, the later ones reuse pages
// already in use instead of having fresh ones zeroed and mapped.  (32 MiB
// is the most the C library takes from its heap; larger blocks are mapped
// on their own.)
void keep_freed_memory() {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
}

// Sets *STARTED once part of the catalog has gone where it cannot be taken
// back (standard output, a device).
int compile(const tolk_cli::ParsedArgs &args, bool *started) {
  keep_freed_memory();
  const char *source_path = args.operands[0];
  const char *source_name = tolk_cli::input_name(source_path);
  const std::string output = args.value(Opt::kOutput) != nullptr ? args.value(Opt::kOutput)
                             : tolk_cli::is_standard_stream(source_path)
                                 ? std::string("-")
                                 : default_output(source_path);
  const char *output_name = tolk_cli::output_name(output.c_str());

  // The messages point into the source, which the reader decodes in place.
  tolk_cli::FileBytes source;
  tolk::authoring::MessageList messages;
  std::vector<tolk::authoring::Diagnostic> diagnostics;
  tolk::authoring::DiagnosticCounts counts;
  std::string error;
  if (!tolk_cli::read_file(source_path, &source, &error)) return fail(source_name, error);
  tolk::authoring::SourceOptions options;
  options.use_fuzzy = args.has(Opt::kUseFuzzy);
  tolk::authoring::EntryCounts entries;
  const bool statistics = args.has(Opt::kStatistics) || args.has(Opt::kVerbose);
  if (statistics) options.entry_counts = &entries;
  const auto print_counts = [&]() {
    if (statistics)
      std::fprintf(stderr, "%s: %s\n", tolk_cli::escape(source_name).c_str(),
                   tolk_cli::count_line(entries).c_str());
    return 0;
  };
  const bool ok = tolk::authoring::read_source(source.data(), source.size(), options, &messages,
                                               &diagnostics, &counts);
  const std::string shown = tolk_cli::escape(source_name);
  for (const tolk::authoring::Diagnostic &d : diagnostics) {
    static constexpr const char *kKinds[] = {"error", "warning", "note"};
    std::fprintf(stderr, "%s:%u:%u: %s: %s\n", shown.c_str(), d.line, d.column, kKinds[d.kind],
                 d.text.c_str());
  }
  const auto some = [](uint64_t n, const char *what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
  };
  if (!ok) {
    std::fprintf(stderr, "%s: %s in %s, no catalog written\n", kProgram,
                 some(counts.errors, "error").c_str(), shown.c_str());
    return 1;
  }
  if (args.has(Opt::kStrict) && counts.warnings != 0) {
    std::fprintf(stderr, "%s: %s in %s, errors under --strict, no catalog written\n", kProgram,
                 some(counts.warnings, "warning").c_str(), shown.c_str());
    return 1;
  }
  if (args.has(Opt::kCheck)) return print_counts();

  tolk::writer::Options layout;
  layout.swapped = args.has(Opt::kBigEndian) != (std::endian::native == std::endian::big);
  layout.signed_hash = args.has(Opt::kSignedHash);
  layout.sort = false;  // the reader gives them in the catalog's order
  // The writer checks the format's limit exactly; this rough count (the
  // hash table at 4/3 slots per entry) tells that failure from exhausted
  // memory, before there is a file.
  uint64_t total = 28;
  for (const auto &m : messages) total += 16 + m.id_length + m.translation_length + 6;
  if (total > UINT32_MAX) return fail(output_name, "the catalog would exceed the format's 4 GiB");

  tolk_cli::OutputFile file;
  if (!file.open(output.c_str(), &error)) return fail(output_name, error);
  // A catalog holds any byte: none of them reaches a terminal.
  if (file.is_terminal())
    return fail(output_name, "is a terminal: a binary catalog is not written to one");
  struct Target {
    tolk_cli::OutputFile *file;
    std::string *error;
    bool failed;
  } target{&file, &error, false};
  const tolk::writer::Sink to_file = [](void *context, const char *bytes, size_t n) {
    Target *t = static_cast<Target *>(context);
    t->failed = !t->file->write(bytes, n, t->error);
    return !t->failed;
  };
  if (!tolk::writer::write_image(messages.data(), messages.size(), layout, to_file, &target)) {
    if (target.failed) return fail(output_name, error);
    *started = file.started();
    throw std::bad_alloc();  // the file is abandoned on the way out
  }
  if (!file.commit(&error)) return fail(output_name, error);
  return print_counts();
}

}  // namespace

int tolk_compile(int argc, char **argv) {
  tolk_cli::ParsedArgs args;
  if (!tolk_cli::parse_args(argc, argv, 1, kProgram,
                            {Opt::kOutput, Opt::kBigEndian, Opt::kSignedHash, Opt::kUseFuzzy,
                             Opt::kCheck, Opt::kStrict, Opt::kStatistics, Opt::kVerbose,
                             Opt::kHelp, Opt::kVersion},
                            &args))
    return 2;
  if (const int status = tolk_cli::take_help_and_version(args, kProgram, kUsage); status >= 0)
    return status;
  if (args.operands.empty()) return tolk_cli::usage_error(kProgram, "missing SOURCE");
  if (args.operands.size() > 1)
    return tolk_cli::usage_error(kProgram, "more than one SOURCE given");
  if (args.operands[0][0] == '\0') return tolk_cli::usage_error(kProgram, "empty SOURCE name");
  if (args.value(Opt::kOutput) != nullptr && args.value(Opt::kOutput)[0] == '\0')
    return tolk_cli::usage_error(kProgram, "empty output name");
  bool started = false;
  try {
    return compile(args, &started);
  } catch (const std::bad_alloc &) {
    std::fprintf(stderr, "%s: out of memory, %s\n", kProgram,
                 started ? "the catalog written is incomplete" : "no catalog written");
    return 1;
  }
}
