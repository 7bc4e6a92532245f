// tolk init: starts a new language's source from a template.  The plural
// rule comes from the table of CLDR's rules (authoring/plural_rules.h); the
// output appears only complete, and an existing file is replaced only when
// asked for.
#include <dirent.h>
#include <iconv.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "authoring/document.h"
#include "authoring/header_check.h"
#include "authoring/header_fields.h"
#include "authoring/mem_containers.h"
#include "authoring/new_language.h"
#include "authoring/plural_rules.h"
#include "authoring/source.h"
#include "authoring/source_writer.h"
#include "authoring/utf8.h"
#include "tolk.h"
#include "tools/cli_args.h"
#include "tools/commands.h"
#include "tools/file_io.h"
#include "tools/help.h"
#include "tools/options.h"
#include "tools/text_escape.h"

namespace {

using tolk::authoring::Text;
using tolk_cli::Opt;
using tolk_cli::escape;

constexpr const char kProgram[] = "tolk init";

constexpr const char kUsage[] =
    "usage: tolk init -l LOCALE [-i TEMPLATE] [-o OUT] [--force]\n"
    "       tolk init --list-locales\n"
    "\n"
    "Starts the source of a new language from a template: every message of the\n"
    "template with empty translations (as many msgstr[N] as the language has\n"
    "plural forms), under a header that names the language, the charset UTF-8,\n"
    "today's date (PO-Revision-Date) and the language's Plural-Forms; the\n"
    "template's other header lines stay, and its fuzzy marks go.  The plural\n"
    "rules are CLDR's, for whole counts; the forms come in CLDR's order of\n"
    "categories (zero, one, two, few, many, other), those no whole count\n"
    "reaches left out: one, other for English; one, few, many for Russian.\n"
    "\n"
    "  -l, --locale LOCALE  the language: language[_TERRITORY][.CODESET][@MODIFIER]\n"
    "                       (de, pt_BR, sr@latin); its most specific rule is taken\n"
    "  -i, --input FILE     the template, '-' for standard input (default: the\n"
    "                       one .pot file in the working directory)\n"
    "  -o, --output FILE    the source to write, '-' for standard output\n"
    "                       (default: LOCALE.po, without a codeset, '_' between\n"
    "                       its parts); a file appears only complete\n"
    "  --force              replace OUT if it is a file (default: refuse)\n"
    "  --list-locales       the locales init knows, with their forms, and stop\n"
    "  -h, --help           this text\n"
    "  -V, --version        the version\n"
    "\n"
    "SOURCE_DATE_EPOCH, when set, gives the date (in UTC) instead of the clock.\n"
    "\n"
    "Exit status: 0 when the source was written, 1 on an unknown locale, a\n"
    "template that cannot be read or has errors, an existing OUT, or an output\n"
    "that cannot be written, 2 on a usage error.\n";

// 'TEXT', escaped for the terminal.
std::string quoted(const std::string &text) {
  std::string out = "'";
  out += escape(text);
  out += '\'';
  return out;
}

// Prints every locale of the plural table, a line each: the locale, its
// forms and the language's name.
int list_locales() {
  std::string text;
  for (const tolk::authoring::PluralRule &rule : tolk::authoring::plural_rules()) {
    char line[160];
    std::snprintf(line, sizeof line, "%-11s %u  %-27s %s\n", rule.locale, rule.nplurals,
                  rule.forms, rule.name);
    text += line;
  }
  return tolk_cli::print_text(kProgram, text.c_str());
}

int fail(const std::string &name, const std::string &what) {
  return tolk_cli::file_error(kProgram, name, what);
}

// The template when none is named: the one regular file ending in .pot in
// the working directory.  Empty, with *ERROR set, when there is none or
// more than one.
std::string find_template(std::string *error) {
  std::vector<std::string> found;
  if (DIR *dir = opendir(".")) {
    while (const dirent *e = readdir(dir)) {
      const std::string name = e->d_name;
      struct stat info;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pot") == 0 &&
          stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        found.push_back(name);
    }
    closedir(dir);
  }
  if (found.size() == 1) return found[0];
  if (found.empty()) {
    *error = "no template given, and no .pot file in the working directory (give -i TEMPLATE)";
    return {};
  }
  std::sort(found.begin(), found.end());
  *error = "no template given, and the working directory has " + std::to_string(found.size()) +
           " .pot files (";
  for (size_t i = 0; i < found.size(); ++i) *error += (i ? ", " : "") + escape(found[i]);
  *error += "): give -i TEMPLATE";
  return {};
}

// "YYYY-MM-DD HH:MM+ZZZZ": now in local time, or SOURCE_DATE_EPOCH in UTC.
std::string revision_date() {
  time_t when = std::time(nullptr);
  bool utc = false;
  if (const char *epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
    char *end = nullptr;
    errno = 0;
    const long long value = std::strtoll(epoch, &end, 10);
    if (errno == 0 && *end == '\0' && value >= 0) {
      when = static_cast<time_t>(value);
      utc = true;
    }
  }
  struct tm parts;
  if (utc ? gmtime_r(&when, &parts) == nullptr : localtime_r(&when, &parts) == nullptr)
    return "YEAR-MO-DA HO:MI+ZONE";
  char text[64];
  std::strftime(text, sizeof text, utc ? "%Y-%m-%d %H:%M+0000" : "%Y-%m-%d %H:%M%z", &parts);
  return text;
}

// Charsets whose bytes are taken as UTF-8 as they are: UTF-8 itself, its
// ASCII subset, and the placeholder of a fresh template.
bool taken_as_utf8(std::string_view charset) {
  static constexpr const char *kNames[] = {"", "UTF-8", "UTF8", "CHARSET", "ASCII", "US-ASCII",
                                           "ANSI_X3.4-1968"};
  for (const char *name : kNames)
    if (tolk_cli::same_ignoring_ascii_case(std::string(charset).c_str(), name)) return true;
  return false;
}

// Line and column (1-based) of byte AT of TEXT.
std::string position(const char *text, size_t at) {
  size_t line = 1, column = 1;
  for (size_t i = 0; i < at; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return std::to_string(line) + ":" + std::to_string(column);
}

// Converts the SIZE bytes of TEXT from CHARSET to UTF-8 into *OUT.  False
// with *ERROR set when the charset is unknown or the bytes are not in it.
bool to_utf8(const char *text, size_t size, const std::string &charset, Text *out,
             std::string *error) {
  // Room first: exhausted memory must not leave the converter open.
  out->assign(size * 4 + 16, '\0');  // enough for any charset's bytes in UTF-8
  const iconv_t cd = iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    *error = "the header's charset " + quoted(charset) + " is not known to the converter";
    return false;
  }
  char *in = const_cast<char *>(text);
  size_t in_left = size;
  char *to = out->data();
  size_t to_left = out->size();
  const size_t done = iconv(cd, &in, &in_left, &to, &to_left);
  const int saved = errno;
  iconv_close(cd);
  if (done == static_cast<size_t>(-1)) {
    *error = position(text, static_cast<size_t>(in - text)) + ": the bytes are not " +
             escape(charset) + (saved == EINVAL ? " (cut short)" : "");
    return false;
  }
  out->resize(out->size() - to_left);
  return true;
}

struct Request {
  const char *locale = nullptr;
  std::string input, output;
  bool force = false;
};

int print_diagnostics(const std::string &path,
                      const std::vector<tolk::authoring::Diagnostic> &diagnostics) {
  static constexpr const char *kKinds[] = {"error", "warning", "note"};
  int errors = 0;
  for (const auto &d : diagnostics) {
    if (d.kind == tolk::authoring::Diagnostic::kError) ++errors;
    std::fprintf(stderr, "%s:%u:%u: %s: %s\n", escape(path).c_str(), d.line, d.column,
                 kKinds[d.kind], d.text.c_str());
  }
  return errors;
}

// Whether writing NAME would replace a file: a regular file, or a link
// to one or to nothing.  Devices, FIFOs and sockets are written in place,
// as the shell's '>' does, and standard output replaces nothing.
bool would_replace(const std::string &name) {
  struct stat info;
  if (tolk_cli::is_standard_stream(name.c_str()) || lstat(name.c_str(), &info) != 0) return false;
  if (S_ISLNK(info.st_mode) && stat(name.c_str(), &info) != 0) return true;
  return S_ISREG(info.st_mode);
}

// Checks the header init made as the compiler would: the template's own
// lines stay, and one of them may hold a key (charset=, nplurals=,
// plural=) that the library reads before the line init wrote.  Each
// problem is printed for INPUT with the header line it stands in; false
// when one is an error, as the compiler would refuse the source.
bool check_made_header(const tolk::authoring::Document &made, const std::string &input) {
  const tolk::authoring::Entry *header = made.header();
  if (header == nullptr || header->form_count == 0) return true;
  const std::string_view text = made.forms_of(*header)[0];
  const auto line_of = [&](size_t offset) {
    return 1 + std::count(text.begin(), text.begin() + std::min(offset, text.size()), '\n');
  };
  bool fine = true;
  tolk::authoring::check_header_text(
      text,
      [&](bool is_error, size_t offset, std::string what) {
        fine = fine && !is_error;
        std::string where;
        if (offset != std::string_view::npos) {
          const size_t before =
              offset == 0 ? std::string_view::npos : text.rfind('\n', offset - 1);
          const size_t begin = before == std::string_view::npos ? 0 : before + 1;
          const std::string_view line = text.substr(begin, text.find('\n', begin) - begin);
          where = "the header's line " + quoted(std::string(line.substr(0, 72))) + ": ";
        }
        std::fprintf(stderr, "%s: %s: %s: %s%s\n", kProgram, escape(input).c_str(),
                     is_error ? "error" : "warning", where.c_str(), what.c_str());
      },
      [&](size_t offset) { return "header line " + std::to_string(line_of(offset)); });
  if (!fine)
    std::fprintf(stderr, "%s: the source made from %s would not compile, nothing written\n",
                 kProgram, escape(input).c_str());
  return fine;
}

int init(const Request &r, const tolk::authoring::PluralRule &rule) {
  const std::string input = tolk_cli::input_name(r.input.c_str());
  tolk_cli::FileBytes bytes;
  std::string error;
  if (!tolk_cli::read_file(r.input.c_str(), &bytes, &error)) return fail(input, error);

  // Read once for the header's charset; a template in another one is
  // converted whole, and read again.
  Text converted;
  const char *text = bytes.data();
  size_t size = bytes.size();
  auto tmpl = std::make_unique<tolk::authoring::Document>();
  std::vector<tolk::authoring::Diagnostic> diagnostics;
  bool ok = tolk::authoring::read_document(text, size, tmpl.get(), &diagnostics);
  const tolk::authoring::Entry *header = ok ? tmpl->header() : nullptr;
  const std::string_view header_text =
      header != nullptr && header->form_count != 0 ? tmpl->forms_of(*header)[0] : std::string_view();
  const std::string charset(tolk::authoring::header_charset(header_text));
  if (ok && !taken_as_utf8(charset)) {
    if (!to_utf8(text, size, charset, &converted, &error)) return fail(input, error);
    text = converted.data();
    size = converted.size();
    tmpl = std::make_unique<tolk::authoring::Document>();
    diagnostics.clear();
    ok = tolk::authoring::read_document(text, size, tmpl.get(), &diagnostics);
  }
  const int errors = print_diagnostics(input, diagnostics);
  if (!ok) {
    std::fprintf(stderr, "%s: %d error%s in %s, nothing written\n", kProgram, errors,
                 errors == 1 ? "" : "s", escape(input).c_str());
    return 1;
  }
  if (const size_t bad = tolk::authoring::invalid_utf8_at({text, size});
      bad != std::string_view::npos)
    return fail(input, position(text, bad) + ": a byte that is not UTF-8 (the header says " +
                             (charset.empty() ? std::string("no charset") : quoted(charset)) +
                             "; name the template's real charset there)");

  const Text language = tolk::authoring::language_of(r.locale);
  const std::string date = revision_date();
  tolk::authoring::Document made;
  tolk::authoring::make_language_source(*tmpl, {language, &rule, date}, &made);
  if (!check_made_header(made, input)) return 1;
  Text out;
  tolk::authoring::write_document(&out, made);

  // Checked again just before the file is made: the read may have taken a
  // while (a template from standard input, for one).
  const char *output = tolk_cli::output_name(r.output.c_str());
  if (!r.force && would_replace(r.output)) return fail(output, "exists (give --force to replace it)");
  // Without --force a file that another process makes meanwhile is kept.
  const auto existing = r.force ? tolk_cli::OutputFile::Existing::kReplace
                                : tolk_cli::OutputFile::Existing::kKeepExisting;
  if (!tolk_cli::write_output(r.output.c_str(), out.data(), out.size(), &error, existing))
    return fail(output, error);
  std::fprintf(stderr, "%s: %s: %s, %u form%s (%s)\n", kProgram, escape(output).c_str(),
               rule.name, rule.nplurals, rule.nplurals == 1 ? "" : "s", rule.forms);
  return 0;
}

}  // namespace

int tolk_init(int argc, char **argv) {
  tolk_cli::ParsedArgs args;
  if (!tolk_cli::parse_args(argc, argv, 1, kProgram,
                            {Opt::kLocale, Opt::kInput, Opt::kOutput, Opt::kForce,
                             Opt::kListLocales, Opt::kHelp, Opt::kVersion},
                            &args))
    return 2;
  if (const int status = tolk_cli::take_help_and_version(args, kProgram, kUsage); status >= 0)
    return status;
  if (!args.operands.empty())
    return tolk_cli::usage_error(kProgram, "unexpected argument " + quoted(args.operands[0]));
  if (args.has(Opt::kListLocales)) return list_locales();
  Request r;
  r.locale = args.value(Opt::kLocale);
  r.force = args.has(Opt::kForce);
  if (r.locale == nullptr) return tolk_cli::usage_error(kProgram, "missing -l LOCALE");
  if (!tolk::authoring::is_locale_name(r.locale))
    return tolk_cli::usage_error(
        kProgram, quoted(r.locale) +
                      " is not a locale name (language[_TERRITORY][.CODESET][@MODIFIER])");
  for (Opt o : {Opt::kInput, Opt::kOutput})
    if (args.value(o) != nullptr && args.value(o)[0] == '\0')
      return tolk_cli::usage_error(kProgram, o == Opt::kInput ? "empty template name"
                                                              : "empty output name");
  try {
    const tolk::authoring::PluralRule *rule = tolk::authoring::find_plural_rule(r.locale);
    if (rule == nullptr) {
      std::string what = "unknown locale " + quoted(r.locale);
      const auto near = tolk::authoring::nearest_plural_rules(r.locale, 6);
      if (near.empty()) what += ": no known locale is near it";
      for (size_t i = 0; i < near.size(); ++i)
        what += std::string(i == 0 ? "; nearest known: " : ", ") + near[i]->locale + " (" +
                near[i]->name + ")";
      std::fprintf(stderr, "%s: %s\n", kProgram, what.c_str());
      return 1;
    }
    std::string error;
    r.input = args.value(Opt::kInput) != nullptr ? args.value(Opt::kInput) : find_template(&error);
    if (r.input.empty()) {
      std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
      return 1;
    }
    r.output = args.value(Opt::kOutput) != nullptr
                   ? args.value(Opt::kOutput)
                   : std::string(tolk::authoring::language_of(r.locale)) + ".po";
    if (!r.force && would_replace(r.output))
      return fail(r.output, "exists (give --force to replace it)");
    return init(r, *rule);
  } catch (const std::bad_alloc &) {
    std::fprintf(stderr, "%s: out of memory, nothing written\n", kProgram);
    return 1;
  }
}
