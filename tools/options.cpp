/*
 * Turns a command's words into a list of options with their values and a list of operands. A
 * constant table gives the names and shape of each option; parse_args walks the words once, looks
 * each name up in the table among the options the command allows, and appends the result to the
 * caller's ParsedArgs. The values and operands kept there are pointers into argv, not copies, so
 * argv must outlive them. Commands then query the result with has() and value().
 */
#include "tools/options.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tools/text_escape.h"

namespace tolk_cli {
namespace {

struct OptionForm {
  Opt option;
  char short_name;  // 0: long form only
  const char *long_name;
  bool takes_value;
  bool value_optional = false;  // only as --name=VALUE
};

// Names for the takes_value column; the plain kFlag here is false, while Opt::kFlag in the table
// is the enumerator for --flag.
constexpr bool kValue = true, kFlag = false;
constexpr OptionForm kOptionTable[] = {
    {Opt::kDomain, 'd', "domain", kValue},       {Opt::kCategory, 'c', "category", kValue},
    {Opt::kPlural, 'n', "plural", kFlag},        {Opt::kContext, 'p', "context", kValue},
    {Opt::kBind, 'b', "bind", kValue},
    {Opt::kCodeset, 's', "codeset", kValue},     {Opt::kList, 'l', "list", kFlag},
    {Opt::kOutput, 'o', "output", kValue},       {Opt::kBigEndian, 0, "big-endian", kFlag},
    {Opt::kSignedHash, 0, "signed-hash", kFlag}, {Opt::kUseFuzzy, 'f', "use-fuzzy", kFlag},
    {Opt::kCheck, 0, "check", kFlag},            {Opt::kKeyword, 'k', "keyword", kValue},
    {Opt::kNoDefaultKeywords, 0, "no-default-keywords", kFlag},
    {Opt::kAddComments, 0, "add-comments", kFlag, true},
    {Opt::kFromCode, 0, "from-code", kValue},    {Opt::kFilesFrom, 0, "files-from", kValue},
    {Opt::kPackageName, 0, "package-name", kValue},
    {Opt::kPackageVersion, 0, "package-version", kValue},
    {Opt::kBugsAddress, 0, "msgid-bugs-address", kValue},
    {Opt::kNoLocation, 0, "no-location", kFlag}, {Opt::kSortByFile, 0, "sort-by-file", kFlag},
    {Opt::kFlag, 0, "flag", kValue},             {Opt::kHelp, 'h', "help", kFlag},
    {Opt::kVersion, 'V', "version", kFlag},      {Opt::kStrict, 0, "strict", kFlag},
    {Opt::kLocale, 'l', "locale", kValue},       {Opt::kInput, 'i', "input", kValue},
    {Opt::kForce, 0, "force", kFlag},            {Opt::kJson, 0, "json", kFlag},
    {Opt::kStatistics, 0, "statistics", kFlag},  {Opt::kVerbose, 'v', "verbose", kFlag},
    {Opt::kBackup, 0, "backup", kFlag},
    {Opt::kNoFuzzyMatching, 0, "no-fuzzy-matching", kFlag},
    {Opt::kPrevious, 0, "previous", kFlag},
    {Opt::kListLocales, 0, "list-locales", kFlag},
};

// The form of an option the command takes; a short name may belong to two
// options as long as no command takes both (-l: --list, --locale).
const OptionForm *find_option_form(char short_name, const char *long_name, size_t long_length,
                      const std::vector<Opt> &allowed) {
  for (const OptionForm &s : kOptionTable) {
    // A null long_name selects the short lookup, where rows with short_name 0 can't match. The
    // long name may run on into "=VALUE", hence the length: "--output=x" compares 6 characters,
    // and "--out" doesn't match "output".
    const bool named = long_name == nullptr
                           ? s.short_name != 0 && s.short_name == short_name
                           : std::strlen(s.long_name) == long_length &&
                                 std::strncmp(s.long_name, long_name, long_length) == 0;
    // Testing the allowed list inside the loop lets a shared letter pass over the wrong row: with
    // only kLocale allowed, 'l' skips --list and reaches --locale.
    if (named && std::find(allowed.begin(), allowed.end(), s.option) != allowed.end()) return &s;
  }
  return nullptr;
}

}  // namespace

bool ParsedArgs::has(Opt o) const {
  return std::any_of(options.begin(), options.end(),
                     [o](const OptionValue &v) { return v.option == o; });
}

// NULL also results when O was given without a value; has() tells the two apart.
const char *ParsedArgs::value(Opt o) const {
  const char *found = nullptr;
  for (const OptionValue &v : options)
    if (v.option == o) found = v.value;
  return found;
}

int usage_error(const char *program, const std::string &what) {
  std::fprintf(stderr, "%s: %s (try '%s --help')\n", program, what.c_str(), program);
  return 2;
}

// Appends to *out without clearing it, so after a failure it still holds what came before the bad
// word.
bool parse_args(int argc, char **argv, int first, const char *program,
                const std::vector<Opt> &allowed, ParsedArgs *out) {
  bool options_done = false;
  for (int i = first; i < argc; ++i) {
    const char *arg = argv[i];
    // No option is a digit: "-1" is an operand, so that a negative COUNT
    // is reported as a COUNT.
    if (options_done || arg[0] != '-' || arg[1] == '\0' || (arg[1] >= '0' && arg[1] <= '9')) {
      out->operands.push_back(arg);
      continue;
    }
    // Only the first "--" is dropped; a later one is an operand.
    if (std::strcmp(arg, "--") == 0) {
      options_done = true;
      continue;
    }
    if (arg[1] == '-') {
      const char *name = arg + 2;
      const char *equals = std::strchr(name, '=');
      const size_t length = equals ? static_cast<size_t>(equals - name) : std::strlen(name);
      const OptionForm *form = find_option_form(0, name, length, allowed);
      if (form == nullptr) {
        usage_error(program, "unknown option '" + escape(std::string(arg, 2 + length)) + "'");
        return false;
      }
      const char *value = nullptr;
      // The next word is never consumed here: in "--add-comments TAG", TAG becomes an operand.
      // "--add-comments=" gives an empty string, not NULL.
      if (form->value_optional) {
        if (equals != nullptr) value = equals + 1;
      } else if (form->takes_value) {
        if (equals != nullptr) {
          value = equals + 1;
        } else if (i + 1 < argc) {
          // The next word is taken whatever it looks like, so "--output --json" sets the output to
          // "--json".
          value = argv[++i];
        } else {
          usage_error(program, std::string("option --") + form->long_name + " needs an argument");
          return false;
        }
      } else if (equals != nullptr) {
        usage_error(program, std::string("option --") + form->long_name + " takes no argument");
        return false;
      }
      out->options.push_back({form->option, value});
      continue;
    }
    // One or more short options; a value-taking one ends the group.
    for (const char *p = arg + 1; *p != '\0'; ++p) {
      const OptionForm *form = find_option_form(*p, nullptr, 0, allowed);
      if (form == nullptr) {
        // Shows the rest of the group from the bad letter on.
        usage_error(program, "unknown option '-" + escape(std::string(p)) + "'");
        return false;
      }
      if (!form->takes_value) {
        out->options.push_back({form->option, nullptr});
        continue;
      }
      const char *value = nullptr;
      if (p[1] != '\0') {
        // The rest of the word is the value as it stands: "-vofile" is -v and -o with "file", and
        // "-o=x" gives "=x".
        value = p + 1;
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        usage_error(program, std::string("option --") + form->long_name + " needs an argument");
        return false;
      }
      out->options.push_back({form->option, value});
      break;
    }
  }
  return true;
}

}  // namespace tolk_cli
