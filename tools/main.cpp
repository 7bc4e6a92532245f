// tolk: translates one message from the command line exactly as an
// application's call would, and dispatches the subcommands for catalog
// authors (explain, inspect, compile, decompile, extract, init, update,
// stats).  Results go to standard output, diagnostics to standard error.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lookup/lookup.h"
#include "tolk.h"
#include "tools/cli_args.h"
#include "tools/commands.h"
#include "tools/help.h"
#include "tools/options.h"
#include "tools/text_escape.h"

namespace {

// Turns one command line into either a subcommand call or a single lookup. A first argument that
// names a subcommand hands the remaining arguments over and its result becomes the exit status.
// Otherwise parse fills a Request, and run applies the bindings, makes the lookup and writes the
// result. A status of 0 or more means stop and exit with it, while -1 means carry on, so a Request
// is complete only after -1. Bindings have to come before the lookup, because the lookup is what
// uses them.
constexpr const char kHelp[] =
    "usage: tolk [-d DOMAIN] [-c CATEGORY] [-p CONTEXT] [-b DIRECTORY]\n"
    "            [-s CODESET] MSGID\n"
    "       tolk -n [-d DOMAIN] [-c CATEGORY] [-p CONTEXT] [-b DIRECTORY]\n"
    "            [-s CODESET] MSGID PLURAL COUNT\n"
    "       tolk explain [OPTIONS] MSGID...   show every step of a lookup\n"
    "       tolk inspect [OPTIONS] FILE       check a catalog file, show its contents\n"
    "       tolk compile [OPTIONS] SOURCE     make a catalog file from a source file\n"
    "       tolk decompile [OPTIONS] CATALOG  write the source form of a catalog\n"
    "       tolk extract [OPTIONS] FILE|DIR...  write a template of the messages\n"
    "                                         that C and C++ sources mark\n"
    "       tolk update [OPTIONS] SOURCE TEMPLATE\n"
    "                                         bring a source up to a new template\n"
    "       tolk init -l LOCALE [OPTIONS]     start a language's source from a template\n"
    "       tolk stats [--json] FILE...       count translated, fuzzy, untranslated\n"
    "       tolk --help | --version\n"
    "\n"
    "Prints the translation of MSGID, or MSGID itself when there is none.  With\n"
    "-n, prints the plural form that COUNT selects; without a translation that\n"
    "is MSGID for a count of 1 and PLURAL for every other count.  With -p, the\n"
    "message is looked up in CONTEXT, and without a translation MSGID (or\n"
    "PLURAL) is still what is printed.  The result is printed as the library\n"
    "returns it, byte for byte, for scripts ('explain' and 'inspect' show text\n"
    "escaped).  Use '--' before a MSGID that begins\n"
    "with '-' or is the name of a subcommand.\n"
    "\n"
    "Options:\n"
    "  -d, --domain DOMAIN      text domain (default: the default domain,\n"
    "                           \"messages\")\n"
    "  -c, --category CATEGORY  LC_MESSAGES (default), LC_TIME, LC_CTYPE,\n"
    "                           LC_COLLATE, LC_MONETARY, LC_NUMERIC, LC_ALL (the\n"
    "                           LC_ may be left out), or a number: this library's\n"
    "                           numbers, LC_MESSAGES being 1729; other numbers\n"
    "                           use catalogs under LC_XXX\n"
    "  -n, --plural             plural lookup: MSGID PLURAL COUNT (0 to 4294967295)\n"
    "  -p, --context CONTEXT    the context of the message (the catalog entry with\n"
    "                           msgctxt CONTEXT); \"\" is a context too\n"
    "  -b, --bind DIRECTORY     bind DOMAIN to DIRECTORY before the lookup (the\n"
    "                           directory rules below apply)\n"
    "  -s, --codeset CODESET    convert DOMAIN's translations to CODESET\n"
    "  -h, --help               this text\n"
    "  -V, --version            the version\n"
    "\n"
    "Environment:\n"
    "  LANGUAGE        locale names separated by ':', tried in order; used only\n"
    "                  when one of the next three gives a locale other than C\n"
    "  LC_ALL          the locale of every category\n"
    "  LC_<CATEGORY>   the locale of one category, for example LC_MESSAGES\n"
    "  LANG            the locale when neither LC_ALL nor LC_<CATEGORY> is set\n"
    "                  (an empty variable counts as not set; no locale: C, which\n"
    "                  is never translated, nor is POSIX)\n"
    "  OUTPUT_CHARSET  the output charset when no codeset is bound (else the\n"
    "                  charset of the locale of LC_ALL, LC_CTYPE or LANG)\n"
    "  UNIXROOT        drive of the standard directories: with UNIXROOT=D:\n"
    "                  catalogs lie under D:/usr/share/locale\n"
    "  HOME            its drive serves a bound directory beginning with '/'\n"
    "                  when UNIXROOT gives none\n"
    "  X11ROOT         where the X Window System's locale directory lies\n"
    "\n"
    "Catalogs are read from DIRECTORY/LOCALE/CATEGORY/DOMAIN.mo, where DIRECTORY\n"
    "is the domain's bound directory or, by default, /usr/share/locale on the\n"
    "drive of UNIXROOT, and LOCALE runs from the full locale name to its\n"
    "language alone (de_DE.UTF-8, de_DE.utf8, de_DE, de.UTF-8, de.utf8, de).\n"
    "\n"
    "Catalog authors: 'tolk compile -o de.mo de.po' reads the text source\n"
    "format (msgctxt, msgid, msgid_plural, msgstr, msgstr[N], '#' comments)\n"
    "and writes the binary catalog; 'tolk decompile de.mo' gives the source\n"
    "back; 'tolk update de.po app.pot' carries de.po's translations over to a\n"
    "new template.  A file name '-' is standard input or, after -o, standard\n"
    "output: 'tolk compile -o - - <de.po >de.mo'.  Each command's --help tells\n"
    "its options; every command takes --help and --version.\n"
    "\n"
    "Exit status: 0 when a result was printed, 1 when a binding could not be\n"
    "made or the output (also of --help or --version) could not be written, 2\n"
    "on a usage error.\n";

// The value returned here travels through parse to main as the exit status, so it has to be 0 or
// more: a negative one would let main run a half-filled Request.
int usage_error(const std::string &what) { return tolk_cli::usage_error("tolk", what); }

// The inherited part holds the options and the fields here hold the operands. Once parse has
// returned -1, message is set; plural_message and count keep their defaults unless -n was given,
// and run reads them only in that case.
struct Request : tolk_cli::LookupOptions {
  const char *message = nullptr;
  const char *plural_message = nullptr;
  uint32_t count = 0;
};

// Fills REQUEST from the command line.  Returns -1 to go on, else the exit
// status (after --help, --version or a usage error).
int parse(int argc, char **argv, Request *request) {
  using tolk_cli::Opt;
  tolk_cli::ParsedArgs args;
  if (!tolk_cli::parse_args(argc, argv, 1, "tolk",
                            {Opt::kDomain, Opt::kCategory, Opt::kPlural, Opt::kContext,
                             Opt::kBind, Opt::kCodeset, Opt::kHelp, Opt::kVersion},
                            &args))
    return 2;
  // This comes before the operands are counted, so 'tolk --help' prints the help instead of
  // complaining about a missing MSGID.
  if (const int status = tolk_cli::take_help_and_version(args, "tolk", kHelp); status >= 0)
    return status;
  // Has to run before the operand check below, which depends on request->plural.
  if (const int status = tolk_cli::take_lookup_options(args, "tolk", request); status >= 0)
    return status;
  const size_t operands = args.operands.size();
  // With -n the operands are MSGID PLURAL COUNT, otherwise MSGID alone. For 'tolk Hello world'
  // wanted is 1 and operands is 2, so the message below names operands[1], "world", the first one
  // too many.
  const size_t wanted = request->plural ? 3 : 1;
  if (operands < wanted)
    return usage_error(request->plural ? "-n needs MSGID PLURAL COUNT" : "missing MSGID");
  if (operands > wanted)
    return usage_error("unexpected argument '" + tolk_cli::escape(args.operands[wanted]) + "'");
  // Only pointers are kept, and args is gone when parse returns, so they must refer to text that
  // outlives it.
  request->message = args.operands[0];
  if (request->plural) {
    request->plural_message = args.operands[1];
    // The result is passed on unchanged: it follows the same convention, -1 to go on or an exit
    // status when COUNT is not accepted.
    return tolk_cli::take_count(args.operands[2], "tolk", &request->count);
  }
  return -1;
}

// Expects a Request that parse completed. A failed binding ends the run before anything reaches
// standard output, so a script never takes a result from the wrong catalog or in the wrong
// charset.
int run(const Request &r) {
  // Bindings belong to a named domain; without -d that is the default one.
  const char *bound_domain = r.domain != nullptr ? r.domain : textdomain(nullptr);
  // The binding is attempted only when -b was given; the null test comes first because a null
  // directory asks for the current binding instead of setting one.
  if (r.bind_directory != nullptr && bindtextdomain(bound_domain, r.bind_directory) == nullptr) {
    std::fprintf(stderr, "tolk: cannot bind domain '%s' to '%s'\n",
                 tolk_cli::escape(bound_domain).c_str(),
                 tolk_cli::escape(r.bind_directory).c_str());
    return 1;
  }
  // The same guard matters more here: asking with a null codeset can return null simply because
  // none is bound, which would look like a failure on a run without -s.
  if (r.codeset != nullptr && bind_textdomain_codeset(bound_domain, r.codeset) == nullptr) {
    std::fprintf(stderr, "tolk: cannot bind the codeset '%s' to domain '%s'\n",
                 tolk_cli::escape(r.codeset).c_str(), tolk_cli::escape(bound_domain).c_str());
    return 1;
  }
  // Without -p (a NULL context) these are the plain calls.
  const char *result =
      r.plural ? tolk_dcnpgettext(r.domain, r.context, r.message, r.plural_message, r.count,
                                  r.category)
               : tolk_dcpgettext(r.domain, r.context, r.message, r.category);
  // The result as an application would get it, raw: it is meant for
  // scripts and may legitimately hold any byte.
  if (std::fputs(result, stdout) == EOF || std::fputc('\n', stdout) == EOF ||
      std::fflush(stdout) != 0) {
    // The writes are joined by ||, so the first failure skips the rest and errno is still that of
    // the failing call. The flush is part of the test because output is buffered: a full disk may
    // show up only there.
    std::fprintf(stderr, "tolk: cannot write the result: %s\n", std::strerror(errno));
    return 1;
  }
  // Success means that something was printed, not that a translation was found; an untranslated
  // MSGID also ends here.
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  // A name added here can no longer be given as a bare first MSGID, and its function must take the
  // shifted arguments described below.
  static constexpr struct {
    const char *name;
    int (*run)(int, char **);
  } kCommands[] = {{"explain", tolk_explain},
                   {"inspect", tolk_inspect},
                   {"compile", tolk_compile},
                   {"decompile", tolk_decompile},
                   {"extract", tolk_extract},
                   {"update", tolk_update},
                   {"init", tolk_init},
                   {"stats", tolk_stats}};
  // Only argv[1] is compared, and it must match exactly. 'tolk inspect --list a.mo' calls
  // tolk_inspect with argc 3 and "inspect" as argv[0], so its own arguments start at index 1 as
  // usual. 'tolk -- inspect' matches nothing, since argv[1] is "--", and looks up the message
  // "inspect".
  for (const auto &command : kCommands)
    if (argc >= 2 && std::strcmp(argv[1], command.name) == 0)
      return command.run(argc - 1, argv + 1);
  Request request;
  int status = parse(argc, argv, &request);
  // Status 0 stops here too: after --help or --version there is no message to look up.
  if (status >= 0) return status;
  return run(request);
}
