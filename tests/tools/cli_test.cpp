// The tolk command line: results on standard output, one-line diagnostics
// on standard error, exit statuses, and the subcommand dispatch.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/catalog_file.h"
#include "support/fixture.h"
#include "tolk.h"

namespace {

// Runs the tolk binary as a child process and holds its exit status, standard output and standard
// error against fixed expectations. A test first writes its catalogs and sets LANG in its own
// process, because the child inherits both the working directory and the environment. It then
// passes an argument list to run(), which forks, executes the binary and collects both streams
// into an Outcome through drain(). Tests that need an unwritable standard output go through
// std::system and a shell redirection instead, since run() connects the child to pipes.
constexpr const char *kTolk = TOLK_BINARY_DIR "/tools/tolk";

// The status stays -1 when no pipe could be made. Otherwise it is the child's exit code, or 128
// plus the signal number if a signal ended it, so a child killed by signal 11 shows as 139.
struct Outcome {
  int status = -1;
  std::string out, err;
};

// Takes over FD and closes it at the end. End of file arrives once no process holds the write end
// any more, so the caller must have closed its own copy before this call. A read error ends the
// loop too and leaves the text read so far.
std::string drain(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, n);
  close(fd);
  return text;
}

// Runs the CLI with ARGS in the test's working directory and environment.
Outcome run(const std::vector<std::string> &args) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    // The pointers lead into ARGS, which stays alive in the child until execv replaces the
    // process. The first entry is the program's own name, and execv needs the null pointer at the
    // end to find the length.
    std::vector<char *> argv{const_cast<char *>(kTolk)};
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(kTolk, argv.data());
    // Reached when execv fails. _exit skips the exit handlers and the stdio buffers copied from
    // the test process, which would otherwise run or be written a second time. No test expects
    // 127, so a missing binary shows up as a failure.
    _exit(127);
  }
  // Without these two closes the parent itself would keep the pipes open for writing, and drain()
  // would wait forever for an end of file.
  close(out[1]);
  close(err[1]);
  Outcome r;
  // Small outputs: reading one pipe after the other cannot block the child.
  r.out = drain(out[0]);
  r.err = drain(err[0]);
  int status = 0;
  // Waiting comes after both pipes are drained: a child blocked on a full pipe would never exit.
  // The call also reaps the child.
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// Counts newlines, not pieces of text, so a count of 1 also demands that the diagnostic ends with
// a newline.
size_t lines(const std::string &text) {
  size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

class CliTest : public tolk_test::TolkTest {};

TEST_F(CliTest, UsageErrorsGiveOneLineAndStatusTwo) {
  // Each row is wrong in one way: an unknown option, an option without its argument, a bad
  // category, too few or too many operands, or a bad COUNT. 4294967296 is 2^32, one more than the
  // largest COUNT. In the last row -p takes "menu", which leaves "one" and "many" without a COUNT.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"-x", "Hello"},
      {"--bogus", "Hello"},
      {"-d"},
      {"Hello", "-c"},
      {"-c", "LC_NOPE", "Hello"},
      {"-c", "99999999999", "Hello"},
      {"-c", "", "Hello"},
      {"Hello", "extra"},
      {"-n", "one", "many"},
      {"-n", "one", "many", "-1"},
      {"-n", "one", "many", "4294967296"},
      {"-n", "one", "many", "12abc"},
      {"-n", "one", "many", ""},
      {"-n", "one", "many", "3", "4"},
      {"-p"},
      {"Open", "--context"},
      {"-p", "menu"},
      {"-n", "-p", "menu", "one", "many"},
  };
  for (const auto &args : cases) {
    // The quotes make an empty argument visible in a failure message.
    std::string shown;
    for (const auto &a : args) shown += "'" + a + "' ";
    Outcome r = run(args);
    EXPECT_EQ(r.status, 2) << shown;
    EXPECT_EQ(r.out, "") << shown;
    EXPECT_EQ(lines(r.err), 1u) << shown << r.err;
    // Searching backwards from position 0 can match at index 0 alone, so this asks whether the
    // text starts with the prefix.
    EXPECT_EQ(r.err.rfind("tolk: ", 0), 0u) << r.err;
  }
}

TEST_F(CliTest, HelpAndVersion) {
  Outcome help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  for (const char *word : {"LANGUAGE", "LC_ALL", "LC_<CATEGORY>", "LANG", "OUTPUT_CHARSET",
                           "UNIXROOT", "HOME", "X11ROOT", "explain", "inspect", "-n", "-d",
                           "-c", "-p, --context", "1729"})
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  EXPECT_EQ(run({"-h"}).out, help.out);

  Outcome version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "tolk " TOLK_VERSION_STRING "\n");
}

// Every command takes --help and --version, and fails when standard output
// cannot take them.
TEST_F(CliTest, EveryCommandTellsItsVersionAndHelp) {
  // Writes to /dev/full fail with ENOSPC, which gives a full disk on demand. Where the device is
  // missing the whole test is skipped, the checks of the version text included.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  for (const std::string command : {"", "explain", "inspect", "compile", "decompile"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> prefix;
    if (!command.empty()) prefix.push_back(command);
    for (const char *flag : {"--version", "-V"}) {
      std::vector<std::string> args = prefix;
      args.push_back(flag);
      const Outcome r = run(args);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, "tolk " TOLK_VERSION_STRING "\n");
      EXPECT_EQ(r.err, "");
    }
    std::string program = "tolk";
    if (!command.empty()) program.append(" ").append(command);
    for (const char *flag : {"--help", "--version"}) {
      // The binary's path is quoted for the shell but the command is not, so the empty command
      // leaves just an extra space and runs plain tolk. Standard error goes to a file in the
      // working directory, to be compared whole below.
      std::string line = "'";
      line.append(kTolk).append("' ").append(command).append(" ").append(flag);
      line.append(" >/dev/full 2>.err");
      const int status = std::system(line.c_str());
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 1) << flag;
      EXPECT_EQ(tolk_test::read_file(".err"),
                program + ": cannot write to standard output: No space left on device\n");
    }
  }
}

// A COUNT that is no count is reported as such, a negative one too.
TEST_F(CliTest, WrongCountIsAUsageErrorNamingIt) {
  // The bad COUNT stands last in each row, because the expected message below is built from
  // args.back().
  const std::vector<std::vector<std::string>> cases = {
      {"-n", "one", "many", "-1"},
      {"-n", "one", "many", "12x"},
      {"explain", "-n", "one", "many", "-1"},
      {"explain", "-n", "one", "many", "12x"},
  };
  for (const auto &args : cases) {
    SCOPED_TRACE(args[0] + " " + args.back());
    const Outcome r = run(args);
    EXPECT_EQ(r.status, 2);
    const std::string program = args[0] == "explain" ? "tolk explain" : "tolk";
    EXPECT_EQ(r.err, program + ": invalid COUNT '" + args.back() +
                         "' (a number from 0 to 4294967295) (try '" + program + " --help')\n");
  }
  // Before a MSGID, a negative number is the message.
  const Outcome negative = run({"-1"});
  EXPECT_EQ(negative.status, 0) << negative.err;
  EXPECT_EQ(negative.out, "-1\n");
}

// Every command that reads a file gives the same status when it cannot.
TEST_F(CliTest, UnreadableFilesGiveTheSameStatusEverywhere) {
  // Two ways to fail: one path does not exist, the other exists but is a directory. The reason
  // after the file name differs between them, so only the start of the message is compared.
  ASSERT_EQ(mkdir("dir", 0700), 0);
  for (const char *command : {"inspect", "compile", "decompile"}) {
    for (const char *file : {"missing", "dir"}) {
      SCOPED_TRACE(std::string(command) + " " + file);
      const Outcome r = run({command, file});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err.rfind("tolk " + std::string(command) + ": " + file + ": ", 0), 0u)
          << r.err;
    }
  }
}

TEST_F(CliTest, UntranslatedResults) {
  setenv("LANG", "de", 1);
  // No catalog is written here, so each lookup misses and the message comes back. A COUNT of 1
  // picks the singular; 0 and 4294967295, the largest one accepted, pick the plural, and "%u" is
  // printed as it stands. Options may follow an operand, and after "--" both "-dash" and "explain"
  // are messages rather than an option and a subcommand.
  const struct {
    std::vector<std::string> args;
    const char *out;
  } cases[] = {
      {{"Hello, world"}, "Hello, world\n"},
      {{"-d", "app", "-c", "LC_TIME", "Hello"}, "Hello\n"},
      {{"-n", "one file", "%u files", "1"}, "one file\n"},
      {{"-n", "one file", "%u files", "0"}, "%u files\n"},
      {{"one file", "-n", "%u files", "4294967295"}, "%u files\n"},
      {{"--", "-dash"}, "-dash\n"},
      {{"--", "explain"}, "explain\n"},
      {{""}, "\n"},
  };
  for (const auto &c : cases) {
    Outcome r = run(c.args);
    EXPECT_EQ(r.status, 0) << c.args[0] << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(CliTest, TranslationsFromTheEnvironmentAndOptions) {
  const std::string base = std::string(kLocaleDir) + "/de/";
  ASSERT_TRUE(tolk_test::write_catalog(
      base + "LC_MESSAGES/demo.mo",
      {tolk_test::header_entry("UTF-8"), {"Hello", "Hallo"},
       tolk_test::plural_entry("one file", "%u files", {"eine Datei", "%u Dateien"})}));
  ASSERT_TRUE(tolk_test::write_catalog(base + "LC_TIME/demo.mo", {{"Hello", "Guten Tag"}}));
  ASSERT_TRUE(tolk_test::write_catalog(base + "LC_MESSAGES/messages.mo", {{"Hello", "Servus"}}));
  setenv("LANG", "de_DE.UTF-8", 1);
  // LANG names de_DE while the catalogs lie under "de", so these hits also depend on the fallback
  // from the territory to the plain language. "LC_TIME", "time" and "5" reach the same catalog,
  // and 1729 reaches the one under LC_MESSAGES. 42 is accepted as a number but finds nothing, so
  // the message is printed with status 0.
  const struct {
    std::vector<std::string> args;
    const char *out;
  } cases[] = {
      {{"-d", "demo", "Hello"}, "Hallo\n"},
      {{"Hello"}, "Servus\n"},
      {{"--domain=demo", "--category", "LC_TIME", "Hello"}, "Guten Tag\n"},
      {{"-d", "demo", "-c", "time", "Hello"}, "Guten Tag\n"},
      {{"-d", "demo", "-c", "5", "Hello"}, "Guten Tag\n"},
      {{"-d", "demo", "-c", "1729", "Hello"}, "Hallo\n"},
      {{"-d", "demo", "-c", "42", "Hello"}, "Hello\n"},
      {{"-n", "-d", "demo", "one file", "%u files", "1"}, "eine Datei\n"},
      {{"-n", "-d", "demo", "one file", "%u files", "7"}, "%u Dateien\n"},
      // A bound directory beginning with "/" is the standard one.
      {{"-d", "demo", "-b", "/opt/demo/locale", "Hello"}, "Hallo\n"},
      {{"-d", "demo", "-s", "UTF-8", "Hello"}, "Hallo\n"},
  };
  for (const auto &c : cases) {
    Outcome r = run(c.args);
    EXPECT_EQ(r.status, 0) << c.args[0] << r.err;
    EXPECT_EQ(r.out, c.out) << c.args.back();
    EXPECT_EQ(r.err, "");
  }
}

// With -p the untranslated result is the message itself, never the key
// the library searched (context, 0x04, message).
TEST_F(CliTest, ContextsGiveTheTranslationOrTheMessage) {
  // The literals are split after "\x96" and "\x04" where an "f" follows, because a hex escape
  // would swallow it as another digit. "\x04Open" is the key of an empty context, which is a
  // different entry from plain "Open".
  ASSERT_TRUE(tolk_test::write_catalog(
      std::string(kLocaleDir) + "/de/LC_MESSAGES/app.mo",
      {tolk_test::header_entry("UTF-8", "nplurals=2; plural=n != 1;"),
       {"Open", "Offen"},
       {"menu\x04Open", "\xc3\x96" "ffnen"},
       {"\x04Open", "Auf"},
       tolk_test::plural_entry("noun\x04" "file", "files", {"Datei", "Dateien"})}));
  setenv("LANG", "de_DE.UTF-8", 1);
  // An empty context still counts as a context: "Open" then gives "Auf", not "Offen", and "file"
  // finds no entry although "noun" has one. In "-npnoun" the flag -n is joined with -p, which
  // takes the rest, "noun", as its argument.
  const struct {
    std::vector<std::string> args;
    const char *out;
  } cases[] = {
      {{"-d", "app", "-p", "menu", "Open"}, "\xc3\x96" "ffnen\n"},
      {{"-d", "app", "--context=menu", "Open"}, "\xc3\x96" "ffnen\n"},
      {{"-d", "app", "--context", "", "Open"}, "Auf\n"},
      {{"-d", "app", "Open"}, "Offen\n"},
      {{"-d", "app", "-p", "verb", "Open"}, "Open\n"},
      {{"-d", "app", "-p", "menu", "Close"}, "Close\n"},
      {{"-d", "other", "-p", "menu", "Open"}, "Open\n"},
      {{"-d", "app", "-c", "LC_TIME", "-p", "menu", "Open"}, "Open\n"},
      {{"-n", "-d", "app", "-p", "noun", "file", "files", "1"}, "Datei\n"},
      {{"-npnoun", "-d", "app", "file", "files", "2"}, "Dateien\n"},
      {{"-n", "-d", "app", "-p", "verb", "file", "files", "1"}, "file\n"},
      {{"-n", "-d", "app", "-p", "verb", "file", "files", "0"}, "files\n"},
      {{"-n", "-d", "app", "-p", "", "file", "files", "2"}, "files\n"},
  };
  for (const auto &c : cases) {
    Outcome r = run(c.args);
    std::string shown;
    for (const auto &a : c.args) shown += "'" + a + "' ";
    EXPECT_EQ(r.status, 0) << shown << r.err;
    EXPECT_EQ(r.out, c.out) << shown;
    EXPECT_EQ(r.err, "") << shown;
  }
}

TEST_F(CliTest, BindingThatCannotBeMadeIsReported) {
  // The options are well formed, so this is a failure of the work with status 1, not a usage error
  // with status 2. The message is not printed either.
  Outcome r = run({"-d", "", "-b", "/x", "Hello"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(lines(r.err), 1u) << r.err;
}

TEST_F(CliTest, OutputThatCannotBeWrittenIsAnError) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  const std::string command = std::string("'") + kTolk + "' Hello >/dev/full 2>/dev/null";
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST_F(CliTest, SubcommandsAreDispatched) {
  // The subcommands speak for themselves: their own usage errors, not a
  // lookup of the word.
  for (const char *sub : {"explain", "inspect", "compile", "decompile"}) {
    Outcome r = run({sub});
    EXPECT_NE(r.status, 0) << sub;
    EXPECT_EQ(r.out, "") << sub;
    EXPECT_NE(r.err.find(std::string("tolk ") + sub), std::string::npos) << r.err;
  }
  setenv("LANG", "de", 1);
  // No catalog exists in this test, yet explain succeeds and names the path that belongs to the
  // domain.
  Outcome r = run({"explain", "-d", "app", "Hello"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("LC_MESSAGES/app.mo"), std::string::npos) << r.out;
}

}  // namespace
