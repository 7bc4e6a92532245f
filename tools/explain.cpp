// tolk explain: runs one real lookup with an observer installed and prints
// every step the library reports, so that what it shows is what the library
// does.  It decides nothing itself: the directory, the locale list, the
// candidates and their fate all come from the library's own reports.
#define TOLK_NO_STANDARD_NAMES 1

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog.h"
#include "common/observer.h"
#include "locale/locale.h"
#include "lookup/lookup.h"
#include "plural/plural.h"
#include "tolk.h"
#include "tools/cli_args.h"
#include "tools/commands.h"
#include "tools/help.h"
#include "tools/options.h"
#include "tools/text_escape.h"

namespace {

using tolk::observe::Event;
using tolk_cli::plain;
using tolk_cli::quoted;

// The options named here have to match the set that parse_options hands to parse_args. The exit
// statuses follow tolk_explain: 2 from parsing or an empty domain with -b or -s, 1 from
// make_bindings or a failed write.
constexpr const char kUsage[] =
    "usage: tolk explain [-d DOMAIN] [-c CATEGORY] [-p CONTEXT] [-b DIRECTORY]\n"
    "                    [-s CODESET] MSGID...\n"
    "       tolk explain -n [OPTIONS] MSGID PLURAL COUNT...\n"
    "\n"
    "Runs the lookup of each MSGID as an application's call would, and prints\n"
    "every step the library takes: the catalog directory and where it came\n"
    "from, the locale list and its variable, aliases, each candidate file with\n"
    "its status, the entry found, the conversion and the result.\n"
    "\n"
    "  -d, --domain DOMAIN     text domain (default: the default domain)\n"
    "  -c, --category CAT      category: a name such as LC_MESSAGES or TIME,\n"
    "                          or a number (default: LC_MESSAGES, 1729)\n"
    "  -n, --plural            plural lookups: the operands are MSGID PLURAL\n"
    "                          COUNT, one lookup per three (as in 'tolk -n')\n"
    "  -p, --context CONTEXT   look each MSGID up in CONTEXT: the library\n"
    "                          searches CONTEXT, 0x04, MSGID (shown as \\x04)\n"
    "  -b, --bind DIRECTORY    bind DOMAIN to DIRECTORY before the lookup\n"
    "  -s, --codeset CODESET   bind DOMAIN's output codeset before the lookup\n"
    "  -h, --help              this text\n"
    "  -V, --version           the version\n"
    "\n"
    "Several MSGIDs are looked up one after another in the same process, so\n"
    "later lookups show what earlier ones left loaded.  Text from catalogs,\n"
    "the command line and the environment is printed escaped.\n"
    "\n"
    "Exit status: 0 when every lookup ran, 1 when a binding could not be made\n"
    "or the trace could not be written, 2 on a usage error.\n";

// One lookup to run. The texts are borrowed pointers to operand words, which must outlive the
// ParsedArgs local to parse_options, since the lookups run after it has returned.
struct Lookup {
  const char *message;
  // Null for a singular lookup.
  const char *plural_message;  // with -n
  // Stays 0 without -n, where the singular call does not take it.
  uint32_t count;
};

// Derives from LookupOptions so that take_lookup_options can fill the shared part through the same
// pointer; only the operands are added here.
struct Options : tolk_cli::LookupOptions {
  std::vector<Lookup> lookups;
};

// make_bindings and tolk_explain spell this name out in their own messages, so a renaming has to
// reach those as well.
constexpr const char kProgram[] = "tolk explain";

// The inner call must stay qualified, because the plain name would find this one-argument
// function. Callers return the status as it is, and tolk_explain stops on any value that is not
// negative.
int usage_error(const std::string &what) { return tolk_cli::usage_error(kProgram, what); }

// Parses ARGV (ARGV[0] is the subcommand).  Returns -1 to go on, otherwise
// the exit status.
int parse_options(int argc, char **argv, Options *options) {
  using tolk_cli::Opt;
  tolk_cli::ParsedArgs args;
  if (!tolk_cli::parse_args(argc, argv, 1, kProgram,
                            {Opt::kDomain, Opt::kCategory, Opt::kPlural, Opt::kContext,
                             Opt::kBind, Opt::kCodeset, Opt::kHelp, Opt::kVersion},
                            &args))
    return 2;
  // Comes before the operand checks, so that asking for help or the version works without a MSGID.
  // A negative status means neither was asked for.
  if (const int status = tolk_cli::take_help_and_version(args, kProgram, kUsage); status >= 0)
    return status;
  if (const int status = tolk_cli::take_lookup_options(args, kProgram, options); status >= 0)
    return status;
  const std::vector<const char *> &words = args.operands;
  // The empty case needs its own test: 0 % 3 is 0, so with -n no operands at all would pass the
  // check for threes and run nothing.
  if (words.empty()) return usage_error(options->plural ? "-n needs MSGID PLURAL COUNT" : "missing MSGID");
  if (!options->plural) {
    for (const char *word : words) options->lookups.push_back({word, nullptr, 0});
    return -1;
  }
  // Four words leave a remainder of 1 and are refused; six give two lookups, starting at words 0
  // and 3. The check also keeps words[i + 2] within the vector.
  if (words.size() % 3 != 0)
    return usage_error("-n needs MSGID PLURAL COUNT (the operands in threes)");
  for (size_t i = 0; i < words.size(); i += 3) {
    uint32_t count = 0;
    // Every count is parsed before the first lookup runs, so a bad COUNT in a later group stops
    // the command without a partial trace.
    if (const int status = tolk_cli::take_count(words[i + 2], kProgram, &count); status >= 0)
      return status;
    options->lookups.push_back({words[i], words[i + 1], count});
  }
  return -1;
}

// ---------------------------------------------------------------------------
// The observer: prints each report as it comes.

struct Printer {
  bool in_locale = false;          // indent the steps of one locale name
  std::string locale_list;         // the value the lookup walks
  std::string found_file;          // catalog of the last entry found
  // Tells a result reported with an empty status from no report at all; tolk_explain works out a
  // status itself in the second case.
  bool result_seen = false;
  // Held back until the call returns, because the result line also shows the text returned.
  std::string result_status;
  // Set by kNoConversion and printed by a kConversion report that has no target of its own.
  std::string unreached_target;    // of the conversion that could not be set up
};

// Whether NAME is one of the ':'-separated names of LIST (a "C" that ends
// a search may be the list's own or stand for its end).
bool names_in_list(std::string_view list, std::string_view name) {
  size_t start = 0;
  // The bound is inclusive so that an empty last name is compared too: for "de:" the second pass
  // has start 3, equal to the size, and yields "". After the last name start is size + 1, which
  // ends the loop.
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string_view::npos) end = list.size();
    if (list.substr(start, end - start) == name) return true;
    start = end + 1;
  }
  return false;
}

// The prefix for steps that belong to a locale name; on_event switches it through in_locale.
const char *indent(const Printer &p) { return p.in_locale ? "  " : ""; }

// Which environment variable put the drive in front of a standard directory,
// when one did: the first two characters of DIRECTORY against the values of
// the variables that may give it.
std::string drive_origin(const char *directory) {
  // The test for an empty string must precede the look at directory[1], which would otherwise read
  // past the terminator. A colon in second place, as in "C:/usr", marks a drive.
  if (directory == nullptr || directory[0] == '\0' || directory[1] != ':') return "";
  std::string notes;
  for (const char *variable : {"UNIXROOT", "HOME", "X11ROOT"}) {
    const char *value = std::getenv(variable);
    // The comparison is exact, so "c:" does not match "C:". Several variables may match, and each
    // one is listed.
    if (value != nullptr && std::strncmp(value, directory, 2) == 0) {
      // The notes carry their own separators because kDirectory prints them straight after the
      // origin, inside the same parentheses. With no match the string is empty and nothing is
      // added.
      notes += notes.empty() ? "; drive " : ", ";
      notes += plain(std::string(directory, 2).c_str()) + " as in " + variable;
    }
  }
  return notes;
}

// Called by the library during a lookup; CONTEXT is the Printer set in tolk_explain's Observer.
// What A and B hold depends on the event. Where one is kept in a std::string, null is turned into
// "" first, since a string cannot be built from null.
void on_event(void *context, Event event, const char *a, const char *b) {
  Printer &p = *static_cast<Printer *>(context);
  switch (event) {
    case Event::kLookup:
      p.in_locale = false;
      std::printf("lookup: domain %s, message %s\n", quoted(a).c_str(), quoted(b).c_str());
      break;
    case Event::kDirectory:
      std::printf("directory: %s (%s%s)\n", plain(b).c_str(), plain(a).c_str(),
                  drive_origin(b).c_str());
      break;
    case Event::kCategory:
      std::printf("category: %s, catalog file %s\n", plain(a).c_str(), plain(b).c_str());
      break;
    case Event::kLocaleValue:
      // Copied, because kLocaleStop compares against it in a later report.
      p.locale_list = b != nullptr ? b : "";
      std::printf("locale list: %s (from %s)\n", quoted(b).c_str(), plain(a).c_str());
      break;
    case Event::kLocaleName:
      p.in_locale = false;
      std::printf("locale %s\n", quoted(a).c_str());
      // Set after the heading, so that the alias, candidate, entry and conversion lines that
      // follow are indented until a skip, stop, memo, result or new lookup clears it.
      p.in_locale = true;
      break;
    case Event::kLocaleSkipped:
      p.in_locale = false;
      std::printf("locale %s skipped: %s\n", quoted(a).c_str(), plain(b).c_str());
      break;
    case Event::kLocaleStop:
      p.in_locale = false;
      // With the list "de:C" a stop at "C" is the list's own name and is shown as such; with the
      // list "de" the same "C" only marks the end.
      if (a != nullptr && names_in_list(p.locale_list, a))
        std::printf("locale %s ends the search\n", quoted(a).c_str());
      else
        std::printf("end of the locale list: the search ends\n");
      break;
    case Event::kAlias:
      std::printf("%salias: %s stands for %s\n", indent(p), quoted(a).c_str(),
                  quoted(b).c_str());
      break;
    case Event::kCandidate:
      std::printf("%scandidate %s: %s\n", indent(p), plain(a).c_str(), plain(b).c_str());
      break;
    case Event::kMessageFound:
      // A later find replaces an earlier one; show_plural_choice looks the catalog up by this
      // name.
      p.found_file = a != nullptr ? a : "";
      std::printf("%sentry found in %s: %s\n", indent(p), plain(a).c_str(),
                  quoted(b).c_str());
      break;
    case Event::kNoConversion:
      // Prints nothing yet: the target is needed for the kConversion line, where a null B leaves
      // no room for it.
      p.unreached_target = b != nullptr ? b : "";
      break;
    case Event::kConversion:
      if (b == nullptr)
        std::printf("%sconversion: none (no conversion from the catalog charset %s to %s "
                    "is available)\n",
                    indent(p), quoted(a).c_str(), quoted(p.unreached_target.c_str()).c_str());
      else
        std::printf("%sconversion: from %s to %s\n", indent(p), plain(a).c_str(),
                    plain(b).c_str());
      break;
    case Event::kMemo:
      p.in_locale = false;
      std::printf("memo: %s\n", plain(a).c_str());
      break;
    case Event::kResult:
      p.in_locale = false;
      p.result_seen = true;
      // Only recorded here; tolk_explain prints the result line once it has the returned text.
      p.result_status = b != nullptr ? b : "";
      break;
  }
  // Flushing after each report puts the steps so far on the output even if the library's next step
  // ends the process.
  std::fflush(stdout);
}

// The loaded node whose file is FILE_NAME, from the library's list.
const catalog_file *known_node(const std::string &file_name) {
  // Nodes without a file name are passed over before the comparison, which needs a real string.
  for (const catalog_file *node = tolk::catalog_files(); node != nullptr; node = node->next)
    if (node->file_name != nullptr && file_name == node->file_name) return node;
  return nullptr;
}

// For a plural lookup that found its entry: the forms stored and the one the
// catalog's own rule picks, as the library evaluates it.
void show_plural_choice(const Printer &p, const char *message, uint32_t count) {
  // No entry was found, so there are no forms to show. A node without a loaded catalog or plural
  // rule likewise ends the function silently below.
  if (p.found_file.empty()) return;
  const catalog_file *node = known_node(p.found_file);
  if (node == nullptr || node->catalog == nullptr || node->catalog->plural_rule == nullptr)
    return;
  const domain_catalog *catalog = node->catalog;
  // MESSAGE must be the full search key, context included, as tolk_explain builds it. A negative
  // index means the key is not there; the rule's choice is still printed.
  const int64_t index = tolk::catalog_find_index(catalog, message);
  if (index >= 0) {
    size_t length = 0;
    const char *stored =
        tolk::catalog_translation(catalog, static_cast<uint32_t>(index), &length);
    // A length of 0 has to be excluded, or length - 1 below would wrap round to a huge size.
    if (stored != nullptr && length > 0) {
      std::printf("  stored forms:");
      // The last byte is left out so that a closing NUL does not count as one more, empty form:
      // the four bytes "a", NUL, "b", NUL become a view of three and split into forms 0 and 1.
      std::string_view forms(stored, length - 1);
      size_t form = 0;
      for (size_t start = 0;; ++form) {
        const size_t end = forms.find('\0', start);
        const std::string_view one =
            forms.substr(start, end == std::string_view::npos ? std::string_view::npos
                                                              : end - start);
        std::printf(" [%zu] \"%s\"", form, tolk_cli::escape(one).c_str());
        if (end == std::string_view::npos) break;
        start = end + 1;
      }
      std::printf("\n");
    }
  }
  // Form numbers start at 0, so with two declared forms the values 0 and 1 are in range and 2 gets
  // the note.
  const uint32_t value = tolk::plural_evaluate(catalog->plural_rule, count);
  std::printf("  plural: the catalog's rule gives form %" PRIu32 " for count %" PRIu32
              " (the catalog declares %" PRIu32 " forms%s)\n",
              value, count, catalog->plural_count,
              value >= catalog->plural_count ? "; out of range, so the first form" : "");
}

// The variables that decide a lookup, as the process sees them.
void show_environment(int32_t category) {
  const char *category_variable = tolk::category_name_of(category);
  std::string line;
  const char *variables[] = {"LANGUAGE", "LC_ALL",   category_variable, "LANG",
                             "LC_CTYPE", "OUTPUT_CHARSET", "UNIXROOT", "HOME",
                             "X11ROOT"};
  std::vector<std::string_view> shown;
  for (const char *variable : variables) {
    bool repeated = false;
    // Compares text, not pointers: the category's own name can equal a fixed entry, as LC_CTYPE
    // does with -c CTYPE, and is then shown once.
    for (std::string_view s : shown) repeated = repeated || s == variable;
    if (repeated) continue;
    shown.push_back(variable);
    const char *value = std::getenv(variable);
    // Only unset variables are left out; one set to the empty string is still listed.
    if (value == nullptr) continue;
    line += " ";
    line += variable;
    line += "=";
    line += quoted(value);
  }
  std::printf("environment:%s\n", line.empty() ? " (none of the locale variables is set)"
                                               : line.c_str());
}

// Makes the bindings asked for.  Returns false (after a message) on failure.
bool make_bindings(const Options &options, const char *domain) {
  // The directory is bound before the codeset. If the codeset then fails, the directory binding
  // has already been made and printed.
  if (options.bind_directory != nullptr) {
    const char *held = bindtextdomain__(domain, options.bind_directory);
    if (held == nullptr) {
      std::fprintf(stderr, "tolk explain: cannot bind domain %s to %s\n",
                   quoted(domain).c_str(), quoted(options.bind_directory).c_str());
      return false;
    }
    std::printf("binding: domain %s bound to %s; the binding holds %s\n",
                quoted(domain).c_str(), quoted(options.bind_directory).c_str(),
                quoted(held).c_str());
  }
  if (options.codeset != nullptr) {
    const char *held = bind_textdomain_codeset__(domain, options.codeset);
    if (held == nullptr) {
      std::fprintf(stderr, "tolk explain: cannot bind the codeset of domain %s to %s\n",
                   quoted(domain).c_str(), quoted(options.codeset).c_str());
      return false;
    }
    std::printf("binding: domain %s converts to codeset %s\n", quoted(domain).c_str(),
                quoted(held).c_str());
  }
  return true;
}

}  // namespace

// Parses everything first, then makes the bindings, then runs the lookups in order within one
// process. An untranslated message is not a failure: the status is still 0.
int tolk_explain(int argc, char **argv) {
  Options options;
  const int status = parse_options(argc, argv, &options);
  if (status >= 0) return status;

  // The domain the bindings apply to: the one named, else the default.
  const char *domain =
      options.domain != nullptr ? options.domain : _nl_current_default_domain__;
  // An empty domain is refused only when there is something to bind; otherwise the lookup goes
  // ahead with it. Nothing has been printed to standard output at this point.
  if ((options.bind_directory != nullptr || options.codeset != nullptr) && domain[0] == '\0') {
    std::fprintf(stderr, "tolk explain: -b and -s need a non-empty domain\n");
    return 2;
  }

  // The optional parts are passed as empty strings when absent, so that the arguments always match
  // the format.
  std::printf("request: category %" PRId32 " (%s)%s%s%s\n", options.category,
              tolk::category_name_of(options.category), options.plural ? ", plural" : "",
              options.context != nullptr ? ", context " : "",
              options.context != nullptr ? quoted(options.context).c_str() : "");
  show_environment(options.category);
  if (!make_bindings(options, domain)) return 1;

  Printer printer;
  // The observer keeps the printer's address, so both must stay alive while it is installed.
  tolk::observe::Observer observer{on_event, &printer};
  bool first = true;
  for (const Lookup &lookup : options.lookups) {
    const char *message = lookup.message;
    if (!first) std::printf("\n");
    first = false;
    // Resets the state in place, keeping the address the observer holds. Without it a lookup that
    // finds nothing would show the plural forms of the one before.
    printer = Printer{};
    // Installed only around the call. The call gets options.domain, which is null without -d, so
    // that the library chooses the default domain itself.
    tolk::observe::install(&observer);
    // The calls of an application; without -p (a NULL context) the plain
    // ones.  With a context the trace shows the key the library searches.
    const char *result =
        options.plural
            ? tolk_dcnpgettext(options.domain, options.context, message, lookup.plural_message,
                               lookup.count, options.category)
            : tolk_dcpgettext(options.domain, options.context, message, options.category);
    // Removed before show_plural_choice, whose own calls into the library are not part of the
    // lookup being traced.
    tolk::observe::install(nullptr);

    if (options.plural) {
      // The context "menu" and the message "Open" give "menu", 0x04, "Open". An empty context
      // still puts 0x04 in front, so it is a different key from no context.
      const std::string key = options.context != nullptr
                                  ? std::string(options.context) + '\x04' + message
                                  : std::string(message);
      show_plural_choice(printer, key.c_str(), lookup.count);
    }
    std::string status = printer.result_status;
    if (!printer.result_seen) {
      // Compares pointers, not text: getting back the very argument passed in counts as
      // untranslated, while a catalog text that happens to read the same counts as translated.
      const bool untranslated =
          result == message || (options.plural && result == lookup.plural_message);
      status = untranslated ? "untranslated" : "translated";
    }
    std::printf("result: %s (%s)\n", quoted(result).c_str(), plain(status.c_str()).c_str());
  }
  // Output still in the buffer can fail only when it is written, so the flush must come before
  // ferror. The error flag is kept, so a failure in an earlier flush is caught here too.
  std::fflush(stdout);
  if (std::ferror(stdout)) {
    std::fprintf(stderr, "tolk explain: cannot write to standard output\n");
    return 1;
  }
  return 0;
}
