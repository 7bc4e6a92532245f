// What every command shares: the options -h/--help and -V/--version, and
// the form of its messages on standard error.
#ifndef TOLK_TOOLS_HELP_H
#define TOLK_TOOLS_HELP_H

#include <string>

#include "tools/options.h"

namespace tolk_cli {

// With -h/--help in ARGS prints USAGE, with -V/--version the line
// "tolk VERSION", to standard output (help wins when both are given).
// Returns -1 when neither was given, else the exit status: 0, or 1 after a
// one-line message for PROGRAM when standard output cannot take the text
// (a full disk, a closed pipe).
int take_help_and_version(const ParsedArgs &args, const char *program, const char *usage);

// Writes TEXT to standard output and flushes it.  Returns 0, or 1 after a
// one-line message for PROGRAM when it could not be written.
int print_text(const char *program, const char *text);

// Reports WHAT about the file NAME (escaped, so that no control byte of it
// reaches a terminal) as "PROGRAM: NAME: WHAT" on standard error.  Returns
// 1, the exit status of a command that failed.
int file_error(const char *program, const std::string &name, const std::string &what);

}  // namespace tolk_cli

#endif  // TOLK_TOOLS_HELP_H
