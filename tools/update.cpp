// tolk update: brings a language's source up to a new template (what
// becomes of each entry: authoring/merge.h) and rewrites it, or writes the
// result to -o OUT.  Problems in either file are reported as
// FILE:LINE:COLUMN, all in one run, and leave every file as it was; the
// new file appears only complete, by a rename.
#include <sys/stat.h>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "authoring/document.h"
#include "authoring/merge.h"
#include "authoring/source.h"
#include "authoring/source_writer.h"
#include "tools/commands.h"
#include "tools/file_io.h"
#include "tools/help.h"
#include "tools/options.h"
#include "tools/text_escape.h"

namespace {

using tolk_cli::Opt;
namespace authoring = tolk::authoring;

constexpr const char kProgram[] = "tolk update";

constexpr const char kUsage[] =
    "usage: tolk update [-o OUT] [--backup] [--no-fuzzy-matching] [--previous]\n"
    "                   SOURCE TEMPLATE\n"
    "\n"
    "Brings SOURCE, the catalog source of one language, up to TEMPLATE, the\n"
    "messages the program has now (as 'tolk extract' writes them), and rewrites\n"
    "SOURCE with the result, in the template's order:\n"
    "  - a message SOURCE has (the same msgctxt and msgid) keeps its\n"
    "    translation, its flags and the translators' comments; the comments\n"
    "    from the code (#.) and the references (#:) are the template's;\n"
    "  - a message SOURCE lacks takes the translation of the most similar\n"
    "    translated entry with the same msgctxt (at least 60% of their\n"
    "    three-letter runs in common), flagged fuzzy for a translator to check;\n"
    "  - any other message is added without a translation;\n"
    "  - entries the template no longer has are kept at the end as obsolete\n"
    "    entries (#~), and come back when a later template has them again.\n"
    "No translation is lost.  Of the header only POT-Creation-Date changes.\n"
    "A new plural entry has as many msgstr[N] as the header's nplurals; a\n"
    "translated message that gains or loses its msgid_plural keeps its first\n"
    "form and is flagged fuzzy.\n"
    "\n"
    "Problems in either file are reported as FILE:LINE:COLUMN: error: ...,\n"
    "all of them in one run, and leave SOURCE as it was.  The new file\n"
    "appears only complete, under its name, by a rename.  SOURCE or TEMPLATE\n"
    "'-' is standard input (the result then goes to standard output unless\n"
    "-o says otherwise).  A line on standard error tells how many messages\n"
    "were kept, made fuzzy, added and made obsolete.\n"
    "\n"
    "  -o, --output FILE     write the result to FILE ('-': standard output)\n"
    "                        and leave SOURCE alone\n"
    "  --backup              keep the file that is replaced as FILE~ (SOURCE~,\n"
    "                        or OUT~ when OUT exists)\n"
    "  --no-fuzzy-matching   no message takes the translation of another one\n"
    "  --previous            keep the old msgid of an entry made fuzzy as\n"
    "                        '#| msgid ...' (and msgid_plural), to compare\n"
    "  -h, --help            this text\n"
    "  -V, --version         the version\n"
    "\n"
    "Exit status: 0 when the result was written, 1 on an error in SOURCE or\n"
    "TEMPLATE or when the result cannot be written, 2 on a usage error.\n";

constexpr size_t kBlock = 256 * 1024;  // output written in blocks of about this size

int fail(const std::string &name, const std::string &what) {
  return tolk_cli::file_error(kProgram, name, what);
}

// Reads PATH ("-": standard input) into *BYTES and *DOC, printing its
// diagnostics.  Returns the number of errors, or -1 (after a message) when
// the file cannot be read.
long read_input(const char *path, tolk_cli::FileBytes *bytes, authoring::Document *doc) {
  const char *name = tolk_cli::input_name(path);
  std::string error;
  if (!tolk_cli::read_file(path, bytes, &error)) {
    fail(name, error);
    return -1;
  }
  std::vector<authoring::Diagnostic> diagnostics;
  authoring::read_document(bytes->data(), bytes->size(), doc, &diagnostics);
  const std::string shown = tolk_cli::escape(name);
  long errors = 0;
  for (const authoring::Diagnostic &d : diagnostics) {
    static constexpr const char *kKinds[] = {"error", "warning", "note"};
    if (d.kind == authoring::Diagnostic::kError) ++errors;
    std::fprintf(stderr, "%s:%u:%u: %s: %s\n", shown.c_str(), d.line, d.column, kKinds[d.kind],
                 d.text.c_str());
  }
  return errors;
}

// Where the result goes: -o OUT, else SOURCE itself (standard output when
// SOURCE is standard input).
const char *output_of(const tolk_cli::ParsedArgs &args) {
  if (args.value(Opt::kOutput) != nullptr) return args.value(Opt::kOutput);
  return args.operands[0];
}

// What a failed update says it left: the source as it was, or no output.
std::string nothing_done(const tolk_cli::ParsedArgs &args, bool started) {
  if (started) return "the output written is incomplete";
  const char *output = output_of(args);
  if (output != args.operands[0] || tolk_cli::is_standard_stream(output)) return "nothing written";
  return tolk_cli::escape(output) + " left unchanged";
}

bool same_file(const char *a, const char *b) {
  struct stat x, y;
  return stat(a, &x) == 0 && stat(b, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// Keeps what OUTPUT holds now as OUTPUT~, before it is replaced: the bytes
// of SOURCE when it is that file, else those read from it.  Nothing when
// OUTPUT is not a regular file.
bool back_up(const char *output, const char *source_path, const tolk_cli::FileBytes &source,
             std::string *error) {
  struct stat st;
  if (tolk_cli::is_standard_stream(output) || stat(output, &st) != 0 || !S_ISREG(st.st_mode))
    return true;
  tolk_cli::FileBytes other;
  const tolk_cli::FileBytes *old = &source;
  if (!same_file(output, source_path)) {
    if (!tolk_cli::read_file(output, &other, error)) return false;
    old = &other;
  }
  const std::string name = std::string(output) + "~";
  tolk_cli::OutputFile backup;
  return backup.open(name.c_str(), error) && backup.write(old->data(), old->size(), error) &&
         backup.commit(error);
}

// The result's text, written in blocks as the merge makes its entries.
struct Writer {
  tolk_cli::OutputFile file;
  authoring::Text out, scratch;
  bool first = true, failed = false;
  bool *started;  // set once bytes went where they cannot be taken back
  std::string error;

  static void take(void *context, const authoring::Document &doc, const authoring::Entry &entry) {
    Writer &w = *static_cast<Writer *>(context);
    if (!w.first) w.out.push_back('\n');
    w.first = false;
    authoring::write_entry(&w.out, &w.scratch, doc, entry);
    if (!w.failed && w.out.size() >= kBlock) w.flush();
  }
  void flush() {
    failed = !file.write(out.data(), out.size(), &error);
    *started = file.started();
    out.clear();
  }
};

// Sets *STARTED once part of the result has gone where it cannot be taken
// back (standard output, a device).
int update(const tolk_cli::ParsedArgs &args, bool *started) {
  const char *source_path = args.operands[0];
  const char *template_path = args.operands[1];
  const char *output = output_of(args);
  const char *output_name = tolk_cli::output_name(output);

  // The documents' strings point into the bytes read.
  tolk_cli::FileBytes source_bytes, template_bytes;
  authoring::Document source, templ;
  const long source_errors = read_input(source_path, &source_bytes, &source);
  if (source_errors < 0) return 1;
  const long template_errors = read_input(template_path, &template_bytes, &templ);
  if (template_errors < 0) return 1;
  if (source_errors + template_errors > 0) {
    const long errors = source_errors + template_errors;
    std::fprintf(stderr, "%s: %ld error%s, %s\n", kProgram, errors, errors == 1 ? "" : "s",
                 nothing_done(args, false).c_str());
    return 1;
  }

  authoring::MergeOptions options;
  options.fuzzy_matching = !args.has(Opt::kNoFuzzyMatching);
  options.previous = args.has(Opt::kPrevious);
  Writer w;
  w.started = started;
  if (!w.file.open(output, &w.error)) return fail(output_name, w.error);
  w.out.reserve(kBlock + kBlock / 4);
  authoring::MergeCounts counts;
  authoring::merge_documents(source, templ, options, Writer::take, &w, &counts);
  if (!w.failed) w.flush();
  if (w.failed) return fail(output_name, w.error);
  // The backup is made once the new text is complete, just before it
  // replaces the file.
  std::string error;
  if (args.has(Opt::kBackup) && !back_up(output, source_path, source_bytes, &error))
    return fail(std::string(output) + "~", error);
  if (!w.file.commit(&error)) return fail(output_name, error);
  std::fprintf(stderr,
               "%s: %s: %llu kept (%llu revived), %llu fuzzy, %llu new, %llu made obsolete\n",
               kProgram, tolk_cli::escape(output_name).c_str(),
               static_cast<unsigned long long>(counts.kept),
               static_cast<unsigned long long>(counts.revived),
               static_cast<unsigned long long>(counts.fuzzy),
               static_cast<unsigned long long>(counts.added),
               static_cast<unsigned long long>(counts.obsoleted));
  return 0;
}

}  // namespace

int tolk_update(int argc, char **argv) {
  tolk_cli::ParsedArgs args;
  if (!tolk_cli::parse_args(argc, argv, 1, kProgram,
                            {Opt::kOutput, Opt::kBackup, Opt::kNoFuzzyMatching, Opt::kPrevious,
                             Opt::kHelp, Opt::kVersion},
                            &args))
    return 2;
  if (const int status = tolk_cli::take_help_and_version(args, kProgram, kUsage); status >= 0)
    return status;
  if (args.operands.size() < 2)
    return tolk_cli::usage_error(kProgram, args.operands.empty() ? "missing SOURCE and TEMPLATE"
                                                                 : "missing TEMPLATE");
  if (args.operands.size() > 2)
    return tolk_cli::usage_error(
        kProgram, "unexpected argument '" + tolk_cli::escape(args.operands[2]) + "'");
  for (const char *name : args.operands)
    if (name[0] == '\0') return tolk_cli::usage_error(kProgram, "empty file name");
  if (tolk_cli::is_standard_stream(args.operands[0]) &&
      tolk_cli::is_standard_stream(args.operands[1]))
    return tolk_cli::usage_error(kProgram, "SOURCE and TEMPLATE cannot both be standard input");
  if (args.value(Opt::kOutput) != nullptr && args.value(Opt::kOutput)[0] == '\0')
    return tolk_cli::usage_error(kProgram, "empty output name");
  bool started = false;
  try {
    return update(args, &started);
  } catch (const std::bad_alloc &) {
    std::fprintf(stderr, "%s: out of memory, %s\n", kProgram, nothing_done(args, started).c_str());
    return 1;
  }
}
