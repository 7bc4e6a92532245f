/*
 * Sends text to standard output with the write checked, and turns failures into one-line messages
 * on standard error and an exit status.
 */
#include "tools/help.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tolk.h"
#include "tools/text_escape.h"

namespace tolk_cli {

int file_error(const char *program, const std::string &name, const std::string &what) {
  std::fprintf(stderr, "%s: %s: %s\n", program, escape(name).c_str(), what.c_str());
  return 1;
}

int print_text(const char *program, const char *text) {
  // Cleared so that an older error is not reported as the reason; if it stays 0, the message gives
  // none.
  errno = 0;
  // fputs may only fill the buffer; a full disk can show first at the flush.
  if (std::fputs(text, stdout) != EOF && std::fflush(stdout) == 0 && !std::ferror(stdout))
    return 0;
  const int saved = errno;
  std::fprintf(stderr, "%s: cannot write to standard output%s%s\n", program,
               saved != 0 ? ": " : "", saved != 0 ? std::strerror(saved) : "");
  return 1;
}

int take_help_and_version(const ParsedArgs &args, const char *program, const char *usage) {
  if (args.has(Opt::kHelp)) return print_text(program, usage);
  if (args.has(Opt::kVersion)) return print_text(program, "tolk " TOLK_VERSION_STRING "\n");
  // Neither status of print_text is negative, so a caller stops on >= 0.
  return -1;
}

}  // namespace tolk_cli
