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
#include "tolk.h"
#include "tools/commands.h"
#include "tools/file_io.h"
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
    "appears only complete, under its name, by a rename.  A line on standard\n"
    "error tells how many messages were kept, made fuzzy, added and made\n"
    "obsolete.\n"
    "\n"
    "  -o, --output FILE     write the result to FILE and leave SOURCE alone\n"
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
  std::fprintf(stderr, "%s: %s: %s\n", kProgram, tolk_cli::escape(name).c_str(), what.c_str());
  return 1;
}

// Reads PATH into *BYTES and *DOC, printing its diagnostics.  Returns the
// number of errors, or -1 (after a message) when the file cannot be read.
long read_input(const char *path, tolk_cli::FileBytes *bytes, authoring::Document *doc) {
  std::string error;
  if (!tolk_cli::read_file(path, bytes, &error)) {
    fail(path, error);
    return -1;
  }
  std::vector<authoring::Diagnostic> diagnostics;
  authoring::read_document(bytes->data(), bytes->size(), doc, &diagnostics);
  const std::string shown = tolk_cli::escape(path);
  long errors = 0;
  for (const authoring::Diagnostic &d : diagnostics) {
    static constexpr const char *kKinds[] = {"error", "warning", "note"};
    if (d.kind == authoring::Diagnostic::kError) ++errors;
    std::fprintf(stderr, "%s:%u:%u: %s: %s\n", shown.c_str(), d.line, d.column, kKinds[d.kind],
                 d.text.c_str());
  }
  return errors;
}

// What a failed update says it left: the source as it was, or (with -o)
// no output.
std::string nothing_done(const tolk_cli::ParsedArgs &args) {
  if (args.value(Opt::kOutput) != nullptr) return "nothing written";
  return tolk_cli::escape(args.operands[0]) + " left unchanged";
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
  if (stat(output, &st) != 0 || !S_ISREG(st.st_mode)) return true;
  tolk_cli::FileBytes other;
  const tolk_cli::FileBytes *old = &source;
  if (!same_file(output, source_path)) {
    if (!tolk_cli::read_file(output, &other, error)) return false;
    old = &other;
  }
  const std::string name = std::string(output) + "~";
  tolk_cli::AtomicFile backup;
  return backup.open(name.c_str(), error) && backup.write(old->data(), old->size(), error) &&
         backup.commit(error);
}

int update(const tolk_cli::ParsedArgs &args) {
  const char *source_path = args.operands[0];
  const char *template_path = args.operands[1];
  const char *output = args.value(Opt::kOutput) != nullptr ? args.value(Opt::kOutput) : source_path;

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
                 nothing_done(args).c_str());
    return 1;
  }

  authoring::MergeOptions options;
  options.fuzzy_matching = !args.has(Opt::kNoFuzzyMatching);
  options.previous = args.has(Opt::kPrevious);
  // The text goes out in blocks as the merge makes its entries.  With
  // --backup it is kept whole until the backup is written, before the new
  // file is opened, so that one file at a time is pending.
  struct Writer {
    tolk_cli::AtomicFile file;
    authoring::Text out, scratch;
    bool whole = false, first = true, failed = false;
    std::string error;
  } w;
  w.whole = args.has(Opt::kBackup);
  if (!w.whole && !w.file.open(output, &w.error)) return fail(output, w.error);
  w.out.reserve(kBlock + kBlock / 4);
  const authoring::MergeSink sink = [](void *context, const authoring::Document &doc,
                                       const authoring::Entry &entry) {
    Writer &w = *static_cast<Writer *>(context);
    if (!w.first) w.out.push_back('\n');
    w.first = false;
    authoring::write_entry(&w.out, &w.scratch, doc, entry);
    if (w.whole || w.failed || w.out.size() < kBlock) return;
    w.failed = !w.file.write(w.out.data(), w.out.size(), &w.error);
    w.out.clear();
  };
  authoring::MergeCounts counts;
  authoring::merge_documents(source, templ, options, sink, &w, &counts);
  if (w.failed) return fail(output, w.error);
  std::string &error = w.error;
  tolk_cli::AtomicFile &file = w.file;
  if (w.whole) {
    if (!back_up(output, source_path, source_bytes, &error))
      return fail(std::string(output) + "~", error);
    if (!file.open(output, &error)) return fail(output, error);
  }
  if (!file.write(w.out.data(), w.out.size(), &error)) return fail(output, error);
  if (!file.commit(&error)) return fail(output, error);
  std::fprintf(stderr,
               "%s: %s: %llu kept (%llu revived), %llu fuzzy, %llu new, %llu made obsolete\n",
               kProgram, tolk_cli::escape(output).c_str(),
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
  if (args.has(Opt::kHelp)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (args.has(Opt::kVersion)) {
    std::printf("tolk %s\n", TOLK_VERSION_STRING);
    return 0;
  }
  if (args.operands.size() < 2)
    return tolk_cli::usage_error(kProgram, args.operands.empty() ? "missing SOURCE and TEMPLATE"
                                                                 : "missing TEMPLATE");
  if (args.operands.size() > 2)
    return tolk_cli::usage_error(
        kProgram, "unexpected argument '" + tolk_cli::escape(args.operands[2]) + "'");
  for (const char *name : args.operands)
    if (name[0] == '\0') return tolk_cli::usage_error(kProgram, "empty file name");
  if (args.value(Opt::kOutput) != nullptr && args.value(Opt::kOutput)[0] == '\0')
    return tolk_cli::usage_error(kProgram, "empty output name");
  try {
    return update(args);
  } catch (const std::bad_alloc &) {
    std::fprintf(stderr, "%s: out of memory, %s\n", kProgram, nothing_done(args).c_str());
    return 1;
  }
}
