// The one option parser of every tolk command.  Each option has one name,
// one meaning and one shape in all of them; a command lists the options it
// takes (-l alone serves two, --list and --locale, which no command takes
// both of).  Accepted forms: "-x", "-xVALUE", "-x VALUE", grouped flags
// ("-lh"), "--name", "--name=VALUE", "--name VALUE"; an option whose value
// may be left out takes one only as "--name=VALUE"; options and operands
// may come in any order; "--" ends the options.  "-" alone and words
// that begin with '-' and a digit ("-1") are operands.
#ifndef TOLK_TOOLS_OPTIONS_H
#define TOLK_TOOLS_OPTIONS_H

#include <string>
#include <vector>

namespace tolk_cli {

enum class Opt {
  kDomain,      // -d, --domain DOMAIN
  kCategory,    // -c, --category CATEGORY
  kPlural,      // -n, --plural: operands are MSGID PLURAL COUNT
  kContext,     // -p, --context CONTEXT
  kBind,        // -b, --bind DIRECTORY
  kCodeset,     // -s, --codeset CODESET
  kList,        // -l, --list
  kOutput,      // -o, --output FILE
  kBigEndian,   // --big-endian
  kSignedHash,  // --signed-hash
  kUseFuzzy,    // -f, --use-fuzzy
  kCheck,       // --check
  kKeyword,     // -k, --keyword NAME[:ARGS]
  kNoDefaultKeywords,  // --no-default-keywords
  kAddComments,  // --add-comments[=TAG]
  kFromCode,    // --from-code CHARSET
  kFilesFrom,   // --files-from FILE
  kPackageName,     // --package-name NAME
  kPackageVersion,  // --package-version VERSION
  kBugsAddress,     // --msgid-bugs-address ADDRESS
  kNoLocation,  // --no-location
  kSortByFile,  // --sort-by-file
  kFlag,        // --flag NAME:ARG:c-format
  kStrict,      // --strict: warnings count as errors
  kHelp,        // -h, --help
  kVersion,     // -V, --version
  kLocale,      // -l, --locale LOCALE (init; in inspect -l is --list)
  kInput,       // -i, --input FILE
  kForce,       // --force: replace an existing output
  kJson,        // --json
  kStatistics,  // --statistics
  kVerbose,     // -v, --verbose
  kBackup,            // --backup
  kNoFuzzyMatching,   // --no-fuzzy-matching
  kPrevious,          // --previous
  kListLocales,       // --list-locales
};

struct OptionValue {
  Opt option;
  const char *value;  // NULL for a flag (or an optional value left out)
};

struct ParsedArgs {
  std::vector<OptionValue> options;  // in command-line order
  std::vector<const char *> operands;
  bool has(Opt o) const;
  // The value of the last occurrence of O, or NULL.
  const char *value(Opt o) const;
};

// Parses ARGV[FIRST..ARGC) for the command PROGRAM (as it names itself in
// messages, e.g. "tolk inspect"), which takes the options in ALLOWED.  On
// a usage error prints one line "PROGRAM: WHAT (try 'PROGRAM --help')" and
// returns false.
bool parse_args(int argc, char **argv, int first, const char *program,
                const std::vector<Opt> &allowed, ParsedArgs *out);

// Prints the usage error line for PROGRAM and returns 2, the usage status.
int usage_error(const char *program, const std::string &what);

}  // namespace tolk_cli

#endif  // TOLK_TOOLS_OPTIONS_H
