// tolk extract: finds the messages that C and C++ sources mark for
// translation and writes them as a template, the source form with empty
// translations that translators start from.  Every problem is reported as
// FILE:LINE:COLUMN, all of them in one run; with an error nothing is
// written.
#include <dirent.h>
#include <iconv.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "authoring/extract.h"
#include "authoring/source_writer.h"
#include "tolk.h"
#include "tools/cli_args.h"
#include "tools/commands.h"
#include "tools/file_io.h"
#include "tools/help.h"
#include "tools/options.h"
#include "tools/text_escape.h"

namespace {

using tolk::authoring::Diagnostic;
using tolk::authoring::Text;
using tolk_cli::Opt;

constexpr const char kProgram[] = "tolk extract";

// Printed through take_help_and_version. The suffixes, options and exit statuses listed here are
// typed by hand, so a change to kExtensions or to the option list in tolk_extract has to be
// repeated in this text.
constexpr const char kUsage[] =
    "usage: tolk extract [-o OUT] [-k NAME[:ARGS]]... [--no-default-keywords]\n"
    "                    [--add-comments[=TAG]] [--flag NAME:ARG:c-format]...\n"
    "                    [--from-code CHARSET] [--files-from FILE]\n"
    "                    [--package-name NAME] [--package-version VERSION]\n"
    "                    [--msgid-bugs-address ADDRESS] [--no-location]\n"
    "                    [--sort-by-file] FILE|DIR...\n"
    "\n"
    "Finds the messages C and C++ sources mark for translation (the string\n"
    "literals given to the translation calls) and writes a template: a source\n"
    "with one entry per message and context, empty translations, and the places\n"
    "each message is used.  A directory is searched, depth first, for\n"
    ".c .h .cc .cpp .cxx .c++ .hh .hpp .hxx .ipp files (hidden names and linked\n"
    "directories passed over).  Adjacent literals are joined; a call whose\n"
    "message is not a literal is skipped.  Problems are reported as\n"
    "FILE:LINE:COLUMN: error: ... (or warning:), all of them in one run.\n"
    "\n"
    "  -o, --output FILE        write the template to FILE (it appears only\n"
    "                           complete); '-' or none: standard output\n"
    "  -k, --keyword NAME[:ARGS]\n"
    "                           also take the messages of calls to NAME (a\n"
    "                           function or macro, 'ns::name' for a qualified\n"
    "                           one); ARGS gives its arguments, counted from 1:\n"
    "                           N (the message; the default is 1), N,M (message,\n"
    "                           plural), Nc,M or Nc,M,K (context, message[,\n"
    "                           plural]); the same NAME replaces a default\n"
    "  --no-default-keywords    only the keywords given with -k\n"
    "  --add-comments[=TAG]     copy the comment just before a call into the\n"
    "                           entry for the translators (#.); with TAG, only a\n"
    "                           comment that begins with TAG, from TAG on\n"
    "  --flag NAME:ARG:c-format argument ARG of NAME is a printf format (the\n"
    "                           printf family is known); NAME:ARG:no-c-format: it\n"
    "                           never is\n"
    "  --from-code CHARSET      the sources' charset (default UTF-8); they are\n"
    "                           converted, and the template is UTF-8\n"
    "  --files-from FILE        also read the files named in FILE, one a line\n"
    "                           ('-': standard input; blank lines and lines\n"
    "                           beginning with '#' are skipped)\n"
    "  --package-name NAME      Project-Id-Version of the header: NAME VERSION\n"
    "  --package-version VERSION\n"
    "  --msgid-bugs-address ADDRESS\n"
    "                           Report-Msgid-Bugs-To of the header\n"
    "  --no-location            no '#: FILE:LINE' references\n"
    "  --sort-by-file           entries by file and line of first use (default:\n"
    "                           in the order they first appear)\n"
    "  -h, --help               this text\n"
    "  -V, --version            the version\n"
    "\n"
    "Default keywords: gettext, dgettext, dcgettext, ngettext, dngettext,\n"
    "dcngettext and their twins ending in '__'; pgettext:1c,2, dpgettext:2c,3,\n"
    "dcpgettext:2c,3, npgettext:1c,2,3, dnpgettext:2c,3,4, dcnpgettext:2c,3,4\n"
    "and the same names beginning with 'tolk_'; _ and N_.  Calls reached\n"
    "through a namespace or an object count: tolk::gettext(\"...\"),\n"
    "d.pgettext(\"menu\", \"Open\").\n"
    "\n"
    "A message is flagged c-format when it holds a printf conversion or its\n"
    "call is the format argument of printf, fprintf, snprintf, ... (see\n"
    "--flag).  A comment just before the call that holds tolk:no-c-format\n"
    "says it is no format (flag no-c-format); tolk:c-format, that it is one.\n"
    "\n"
    "The header's POT-Creation-Date is the current time, or the time that\n"
    "SOURCE_DATE_EPOCH gives (seconds since 1970, written in UTC) for\n"
    "reproducible builds.\n"
    "\n"
    "Exit status: 0 when the template was written, 1 on an error in a source\n"
    "or when a file cannot be read or the template written, 2 on a usage\n"
    "error.\n";

// Matched with case and with the dot included, so "x.CPP" is not taken. Consulted only for names
// found by searching a directory; a file named outright is read whatever its suffix.
constexpr const char *kExtensions[] = {".c",  ".h",   ".cc",  ".cpp", ".cxx",
                                       ".c++", ".hh", ".hpp", ".hxx", ".ipp"};

// The name must be longer than the suffix, which keeps the subtraction from wrapping and refuses a
// name that is nothing but a suffix. "a.cpp" fails ".c" because its last two characters are "pp",
// then matches ".cpp".
bool source_name(const std::string &name) {
  for (const char *e : kExtensions) {
    const size_t n = std::strlen(e);
    if (name.size() > n && name.compare(name.size() - n, n, e) == 0) return true;
  }
  return false;
}

// Filled by add_input and walk, used up by extract. The order of files is the order of reading,
// and a path may occur twice here; extract drops the repeat.
struct Inputs {
  std::vector<std::string> files;
  std::vector<std::string> problems;  // "NAME: what", for names that could not be searched
};

// Adds the source files under directory DIR, in name order.
void walk(const std::string &dir, Inputs *in) {
  DIR *d = opendir(dir.c_str());
  if (d == nullptr) {
    // Noted rather than fatal, so the remaining names are still searched. extract later counts
    // each of these as an error, which keeps the template from being written.
    in->problems.push_back(tolk_cli::escape(dir) + ": cannot open the directory: " +
                           std::strerror(errno));
    return;
  }
  // Each name with what the directory says it is, when it says (a file
  // or a directory needs no look of its own then).
  enum Kind { kUnknown, kFile, kDirectory };
  // The whole listing is collected and the directory closed before any descent, so a deep tree
  // holds only one directory open at a time.
  std::vector<std::pair<std::string, Kind>> names;
  while (const dirent *e = readdir(d)) {
    // Also passes over "." and "..", without which the recursion would never end.
    if (e->d_name[0] == '.') continue;
    Kind kind = kUnknown;
#ifdef _DIRENT_HAVE_D_TYPE
    // Links and entries of unknown type stay kUnknown and are settled by lstat below.
    if (e->d_type == DT_REG) kind = kFile;
    if (e->d_type == DT_DIR) kind = kDirectory;
#endif
    names.emplace_back(e->d_name, kind);
  }
  closedir(d);
  // readdir gives names in whatever order the file system keeps them; sorting by bytes makes the
  // order of the entries the same from one machine to the next.
  std::sort(names.begin(), names.end());
  const std::string prefix = !dir.empty() && dir.back() == '/' ? dir : dir + "/";
  for (const auto &[name, kind] : names) {
    // Drops an ordinary file with another suffix before a path is built for it.
    if (kind == kFile && !source_name(name)) continue;
    const std::string path = prefix + name;
    struct stat st {};
    // lstat, not stat: a linked directory must not look like a directory here, or a link to a
    // parent would be walked in circles. A name that vanished since the listing is passed over.
    if (kind == kUnknown && lstat(path.c_str(), &st) != 0) continue;
    if (kind == kDirectory || (kind == kUnknown && S_ISDIR(st.st_mode))) {
      // Descends at the directory's place among its siblings: a.c, b/ and c.c give a.c, then all
      // of b/, then c.c.
      walk(path, in);
    } else if (source_name(name) &&
               (kind == kFile || S_ISREG(st.st_mode) ||
                (S_ISLNK(st.st_mode) && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)))) {
      // Reached by regular files and by links that lead to one. A FIFO or device with a source
      // suffix is left out, as reading it could block.
      in->files.push_back(path);
    }
  }
}

// stat follows links, so a linked directory named outright is searched, while walk passes over one
// it meets on the way.
void add_input(const std::string &path, Inputs *in) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    walk(path, in);
  } else {
    in->files.push_back(path);  // read as a source whatever its name; errors come then
  }
}

// Reads the list of --files-from ("-": standard input).  False with
// *ERROR set when it cannot be read.
bool read_list(const char *path, Inputs *in, std::string *error) {
  tolk_cli::FileBytes bytes;
  if (!tolk_cli::read_file(path, &bytes, error)) return false;
  const std::string_view text(bytes.data(), bytes.size());
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    // The last line may lack its newline. For "a.c\nb.c" the first end is 3 and the second becomes
    // 7, the size; start is then 8 and the loop stops. A final newline adds no empty line.
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    start = end + 1;
    // Lists with CRLF line ends work too. This comes before the test for emptiness so that a line
    // of only "\r" counts as blank.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    // A line may name a directory as well, which is then searched like an operand.
    add_input(line, in);
  }
  return true;
}

// With either spelling extract hands the bytes over as read. Another alias of UTF-8 is not
// recognized here and takes the longer way through iconv.
bool is_utf8_name(const char *charset) {
  return tolk_cli::same_ignoring_ascii_case(charset, "UTF-8") ||
         tolk_cli::same_ignoring_ascii_case(charset, "UTF8");
}

// Converts BYTES from the charset of CD to UTF-8 into *OUT.  False on an
// invalid or incomplete sequence, with its offset in *BAD.
bool convert(iconv_t cd, const char *bytes, size_t size, Text *out, size_t *bad) {
  // Puts the descriptor back in its initial state. It serves every file in turn, and a shift state
  // left by the one before, above all one that failed midway, would garble the start of this one.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // A first guess of one and a half times the input: 100 bytes get 166. The 16 keeps the buffer
  // from being empty, since doubling zero would never make room.
  out->resize(size + size / 2 + 16);
  char *in = const_cast<char *>(bytes);
  size_t in_left = size;
  size_t done = 0;
  for (;;) {
    // Worked out anew each round from the offset, because the resize below may move the buffer.
    char *to = out->data() + done;
    size_t to_left = out->size() - done;
    const size_t r = iconv(cd, in_left > 0 ? &in : nullptr, &in_left, &to, &to_left);
    // Taken before the result is looked at: a call that fails may already have converted part of
    // the input, and that output has to be kept.
    done = static_cast<size_t>(to - out->data());
    if (r != static_cast<size_t>(-1)) {
      if (in_left == 0) break;
      continue;
    }
    // Only the room ran out. iconv has advanced in and in_left past what it converted, so the next
    // round goes on from there.
    if (errno == E2BIG) {
      out->resize(out->size() * 2);
      continue;
    }
    *bad = size - in_left;
    // iconv stops at the start of the sequence it refuses, so the offset is what was consumed:
    // with 10 bytes given and 4 left, 6. OUT still has its working size here and must not be used.
    return false;
  }
  out->resize(done);
  return true;
}

int fail(const std::string &name, const std::string &what) {
  return tolk_cli::file_error(kProgram, name, what);
}

// The creation date: SOURCE_DATE_EPOCH (UTC) or now (local time).  False
// when the variable is set but not a number of seconds.
bool creation_date(std::string *date) {
  const char *epoch = std::getenv("SOURCE_DATE_EPOCH");
  // An empty variable counts as unset and gives the current time.
  if (epoch != nullptr && epoch[0] != '\0') {
    unsigned long long seconds;
    if (!tolk_cli::parse_unsigned(epoch, 253402300799ull, &seconds)) return false;
    *date = tolk::authoring::template_date(static_cast<int64_t>(seconds), true);
    return true;
  }
  *date = tolk::authoring::template_date(static_cast<int64_t>(std::time(nullptr)), false);
  return true;
}

// Built once by tolk_extract and only read by extract. output is never null by then ("-" stands
// for none), a null from_code means UTF-8, and date sits beside header so that its text lasts as
// long as the header set from it.
struct Settings {
  const char *output = nullptr;
  const char *from_code = nullptr;
  bool sort_by_file = false, locations = true;
  tolk::authoring::TemplateHeader header;
  std::string date;
};

// *STARTED tells whether part of the template went where it cannot be
// taken back (standard output, a device).
int extract(const tolk_cli::ParsedArgs &args, tolk::authoring::Extractor &x, const Settings &set,
            const Inputs &inputs, bool *started) {
#ifdef __GLIBC__
  // One source after another in blocks of about the same sizes: freed
  // blocks kept in the heap serve the next file without fresh pages.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
  // The value iconv_open returns on failure doubles as "no conversion" for Closer and for the loop
  // below.
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
  if (set.from_code != nullptr && !is_utf8_name(set.from_code)) {
    // The target charset comes first, the source second. Opened before any source is read, so a
    // wrong name ends as a usage error.
    cd = iconv_open("UTF-8", set.from_code);
    if (cd == reinterpret_cast<iconv_t>(-1))
      return tolk_cli::usage_error(kProgram, "unknown charset '" +
                                                 tolk_cli::escape(set.from_code) + "'");
  }
  // Closes the descriptor on every way out, an exception included.
  struct Closer {
    iconv_t cd;
    ~Closer() {
      if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
  } closer{cd};
  (void)args;

  std::unordered_set<std::string> seen;  // a file named twice is read once
  Text converted;
  tolk_cli::FileBytes bytes;  // one block for every file that fits it
  for (const std::string &path : inputs.files) {
    // Compares paths as spelled: "a.c" and "./a.c" are two files here.
    if (!seen.insert(path).second) continue;
    std::string error;
    if (!tolk_cli::read_file(path.c_str(), &bytes, &error)) {
      // The failure is recorded and the loop goes on, so that one run shows the problems of all
      // files.
      x.fail_file(tolk_cli::input_name(path.c_str()), error);
      continue;
    }
    if (cd == reinterpret_cast<iconv_t>(-1)) {
      x.extract(tolk_cli::input_name(path.c_str()), bytes.data(), bytes.size());
      continue;
    }
    size_t bad = 0;
    if (!convert(cd, bytes.data(), bytes.size(), &converted, &bad)) {
      uint32_t line = 1;
      size_t line_start = 0;
      for (size_t i = 0; i < bad; ++i)
        if (bytes.data()[i] == '\n') ++line, line_start = i + 1;
      char text[200];
      std::snprintf(text, sizeof text, "%s:%u:%zu: error: byte 0x%02X is not %s text",
                    tolk_cli::escape(path).c_str(), line, bad - line_start + 1,
                    static_cast<unsigned char>(bytes.data()[bad]),
                    tolk_cli::escape(set.from_code).c_str());
      // The text already carries file, line and column, in the same escaped form that the printing
      // loop below compares against.
      x.fail_file(path, text);
      continue;
    }
    x.extract(tolk_cli::input_name(path.c_str()), converted.data(), converted.size());
  }

  // Names that could not be searched are unknown to the Extractor, so they are added to its count
  // here.
  size_t errors = x.error_count();
  for (const std::string &p : inputs.problems) {
    std::fprintf(stderr, "%s: error: %s\n", kProgram, p.c_str());
    ++errors;
  }
  for (const tolk::authoring::ExtractDiagnostic &d : x.diagnostics()) {
    // Indexed by d.kind, so the order must stay that of the kinds in ExtractDiagnostic.
    static constexpr const char *kKinds[] = {"error", "warning", "note"};
    const std::string name = tolk_cli::escape(std::string(x.file_name(d.file)));
    if (d.line == 0) {
      // Whole-file problems; a conversion error is already placed.
      if (d.text.compare(0, name.size() + 1, name + ":") == 0) {
        std::fprintf(stderr, "%s\n", d.text.c_str());
      } else {
        std::fprintf(stderr, "%s: %s: %s\n", name.c_str(), kKinds[d.kind], d.text.c_str());
      }
    } else {
      std::fprintf(stderr, "%s:%u:%u: %s: %s\n", name.c_str(), d.line, d.column, kKinds[d.kind],
                   d.text.c_str());
    }
  }
  // Stands before the output is opened, so an earlier template at that name is left as it was.
  if (errors != 0) {
    std::fprintf(stderr, "%s: %zu error%s, no template written\n", kProgram, errors,
                 errors == 1 ? "" : "s");
    return 1;
  }

  // The template goes out in pieces as it is made.
  tolk_cli::OutputFile file;
  std::string error;
  const std::string shown = tolk_cli::output_name(set.output);
  if (!file.open(set.output, &error)) return fail(shown, error);
  // Each piece goes straight to the file, and a failing write leaves its reason in error for the
  // message below. started is brought up to date even then, because the handler in tolk_extract
  // reads it.
  const bool written = x.write_template(set.header, set.sort_by_file, set.locations,
                                        [&](std::string_view piece) {
                                          const bool ok = file.write(piece.data(), piece.size(), &error);
                                          *started = file.started();
                                          return ok;
                                        });
  // For a regular file only commit puts the new template in place of the old; after a failed write
  // it is not called.
  if (!written || !file.commit(&error)) return fail(shown, error);
  return 0;
}

}  // namespace

// Settles options and header first, then gathers the inputs, then hands both to extract, whose
// result is the exit status. Usage errors in the options thus show before a list is read or a
// directory searched.
int tolk_extract(int argc, char **argv) {
  tolk_cli::ParsedArgs args;
  if (!tolk_cli::parse_args(
          argc, argv, 1, kProgram,
          {Opt::kOutput, Opt::kKeyword, Opt::kNoDefaultKeywords, Opt::kAddComments, Opt::kFlag,
           Opt::kFromCode, Opt::kFilesFrom, Opt::kPackageName, Opt::kPackageVersion,
           Opt::kBugsAddress, Opt::kNoLocation, Opt::kSortByFile, Opt::kHelp, Opt::kVersion},
          &args))
    return 2;
  // A negative status means that neither was asked for and the work goes on.
  if (const int status = tolk_cli::take_help_and_version(args, kProgram, kUsage); status >= 0)
    return status;
  // Declared outside the try so that the handler can still read it once everything inside is gone.
  bool started = false;
  try {
    tolk::authoring::Extractor x;
    Settings set;
    set.output = args.value(Opt::kOutput);
    if (set.output == nullptr) set.output = "-";
    if (set.output[0] == '\0') return tolk_cli::usage_error(kProgram, "empty output name");
    // The defaults go in before the -k options, as a NAME given there is to replace a default.
    if (!args.has(Opt::kNoDefaultKeywords)) x.add_default_keywords();
    for (const tolk_cli::OptionValue &o : args.options) {
      std::string error;
      if (o.option == Opt::kKeyword) {
        std::string_view name;
        tolk::authoring::KeywordShape shape;
        if (!tolk::authoring::parse_keyword(o.value, &name, &shape, &error))
          return tolk_cli::usage_error(kProgram, "-k " + tolk_cli::escape(o.value) + ": " +
                                                     tolk_cli::escape(error));
        x.add_keyword(name, shape);
      } else if (o.option == Opt::kFlag) {
        std::string_view name;
        uint8_t argument = 0;
        bool c_format = false;
        if (!tolk::authoring::parse_flag(o.value, &name, &argument, &c_format, &error))
          return tolk_cli::usage_error(kProgram, "--flag " + tolk_cli::escape(o.value) + ": " +
                                                     tolk_cli::escape(error));
        x.add_format_argument(name, argument, c_format);
      } else if (o.option == Opt::kAddComments) {
        x.set_comments(true, o.value != nullptr ? o.value : "");
      }
    }
    set.from_code = args.value(Opt::kFromCode);
    set.sort_by_file = args.has(Opt::kSortByFile);
    set.locations = !args.has(Opt::kNoLocation);
    // A string_view cannot be made from a null pointer, which is what value gives for an absent
    // option.
    const auto or_empty = [](const char *v) { return v != nullptr ? std::string_view(v) : std::string_view(); };
    set.header.package_name = or_empty(args.value(Opt::kPackageName));
    set.header.package_version = or_empty(args.value(Opt::kPackageVersion));
    set.header.bugs_address = or_empty(args.value(Opt::kBugsAddress));
    // Each value belongs on a single line of the header; a break inside would split it.
    for (std::string_view v : {set.header.package_name, set.header.package_version,
                               set.header.bugs_address})
      if (v.find_first_of("\n\r") != std::string_view::npos)
        return tolk_cli::usage_error(kProgram, "a header value holds a line break");
    // Status 1, not 2, as the fault is in the environment and not in the command line. The
    // variable is certainly set when this fails, so getenv below is not null.
    if (!creation_date(&set.date)) {
      std::fprintf(stderr, "%s: SOURCE_DATE_EPOCH is not a number of seconds: '%s'\n", kProgram,
                   tolk_cli::escape(std::getenv("SOURCE_DATE_EPOCH")).c_str());
      return 1;
    }
    set.header.creation_date = set.date;

    // A second pass over the options. Files from lists come before all operands wherever
    // --files-from stands on the command line, which decides the order of reading.
    Inputs inputs;
    for (const tolk_cli::OptionValue &o : args.options) {
      if (o.option != Opt::kFilesFrom) continue;
      std::string error;
      // Unlike an unreadable source, an unreadable list ends the run at once.
      if (!read_list(o.value, &inputs, &error)) return fail(o.value, error);
    }
    for (const char *operand : args.operands) {
      if (operand[0] == '\0') return tolk_cli::usage_error(kProgram, "empty file name");
      add_input(operand, &inputs);
    }
    // Only a command line that names nothing is refused. An empty list or a directory without
    // sources goes on to extract with no files.
    if (inputs.files.empty() && inputs.problems.empty() && args.operands.empty() &&
        !args.has(Opt::kFilesFrom))
      return tolk_cli::usage_error(kProgram, "missing FILE or DIR");
    return extract(args, x, set, inputs, &started);
  } catch (const std::bad_alloc &) {
    // started becomes true only for standard output or a device. A regular file is built under a
    // temporary name, so there nothing incomplete appears under the real one.
    std::fprintf(stderr, "%s: out of memory, %s\n", kProgram,
                 started ? "the template is incomplete" : "no template written");
    return 1;
  }
}
