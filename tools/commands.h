// Subcommands of the tolk CLI.  Each takes the arguments after its name
// (argv[0] is the subcommand) and returns the process exit status.
#ifndef TOLK_TOOLS_COMMANDS_H
#define TOLK_TOOLS_COMMANDS_H

int tolk_explain(int argc, char **argv);
int tolk_inspect(int argc, char **argv);
int tolk_compile(int argc, char **argv);
int tolk_decompile(int argc, char **argv);
int tolk_extract(int argc, char **argv);
int tolk_update(int argc, char **argv);
int tolk_init(int argc, char **argv);
int tolk_stats(int argc, char **argv);

#endif  // TOLK_TOOLS_COMMANDS_H
