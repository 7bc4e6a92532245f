// The one option parser of every command: each form of an option gives the
// same result, options and operands mix, "--" ends the options, and every
// misuse gives one line naming the command.
#include <string>
#include <vector>

#include "support/fixture.h"
#include "tools/options.h"
#include "tools/run_cli.h"

namespace tolk_test {
namespace {

using tolk_cli::Opt;

struct Outcome {
  bool ok;
  std::vector<std::pair<Opt, std::string>> options;  // value "-" for a flag
  std::vector<std::string> operands;
  std::string err;
};

Outcome parse(std::vector<std::string> args, const std::vector<Opt> &allowed) {
  std::vector<char *> argv;
  std::string name = "cmd";
  argv.push_back(name.data());
  for (std::string &a : args) argv.push_back(a.data());
  tolk_cli::ParsedArgs parsed;
  testing::internal::CaptureStderr();
  Outcome o;
  o.ok = tolk_cli::parse_args(static_cast<int>(argv.size()), argv.data(), 1, "tolk cmd", allowed,
                              &parsed);
  o.err = testing::internal::GetCapturedStderr();
  for (const auto &v : parsed.options) o.options.push_back({v.option, v.value ? v.value : "-"});
  for (const char *a : parsed.operands) o.operands.push_back(a);
  return o;
}

TEST(Options, EveryFormGivesTheSameResult) {
  const std::vector<Opt> allowed = {Opt::kDomain, Opt::kPlural, Opt::kList, Opt::kOutput};
  const std::vector<std::vector<std::string>> same = {
      {"-d", "app", "-n", "-l", "x"},     {"-dapp", "-nl", "x"},
      {"--domain", "app", "-ln", "x"},    {"--domain=app", "--plural", "--list", "x"},
      {"x", "-d", "app", "--plural", "-l"},
  };
  for (const auto &args : same) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    Outcome o = parse(args, allowed);
    ASSERT_TRUE(o.ok) << o.err;
    EXPECT_EQ(o.operands, std::vector<std::string>{"x"});
    ASSERT_EQ(o.options.size(), 3u);
    std::sort(o.options.begin(), o.options.end());
    EXPECT_EQ(o.options[0], std::make_pair(Opt::kDomain, std::string("app")));
    EXPECT_EQ(o.options[1], std::make_pair(Opt::kPlural, std::string("-")));
    EXPECT_EQ(o.options[2], std::make_pair(Opt::kList, std::string("-")));
  }
  // A value may itself look like an option; "-" is an operand; "--" ends
  // the options; an empty value is kept.
  Outcome o = parse({"-o", "-n", "-", "--", "-d", "--list"}, allowed);
  ASSERT_TRUE(o.ok);
  EXPECT_EQ(o.options, (std::vector<std::pair<Opt, std::string>>{{Opt::kOutput, "-n"}}));
  EXPECT_EQ(o.operands, (std::vector<std::string>{"-", "-d", "--list"}));
  EXPECT_EQ(parse({"--output="}, allowed).options,
            (std::vector<std::pair<Opt, std::string>>{{Opt::kOutput, ""}}));
}

TEST(Options, MisuseIsOneLineNamingTheCommand) {
  const std::vector<Opt> allowed = {Opt::kDomain, Opt::kList};
  const struct {
    std::vector<std::string> args;
    const char *line;
  } cases[] = {
      {{"-x"}, "tolk cmd: unknown option '-x' (try 'tolk cmd --help')\n"},
      {{"-lx"}, "tolk cmd: unknown option '-x' (try 'tolk cmd --help')\n"},
      {{"--bogus=1"}, "tolk cmd: unknown option '--bogus' (try 'tolk cmd --help')\n"},
      // Known to the parser, not taken by this command.
      {{"-o", "f"}, "tolk cmd: unknown option '-o' (try 'tolk cmd --help')\n"},
      {{"--output=f"}, "tolk cmd: unknown option '--output' (try 'tolk cmd --help')\n"},
      {{"-d"}, "tolk cmd: option --domain needs an argument (try 'tolk cmd --help')\n"},
      {{"--domain"}, "tolk cmd: option --domain needs an argument (try 'tolk cmd --help')\n"},
      {{"--list=yes"}, "tolk cmd: option --list takes no argument (try 'tolk cmd --help')\n"},
      {{"-\x1b"}, "tolk cmd: unknown option '-\\x1b' (try 'tolk cmd --help')\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args[0]);
    const Outcome o = parse(c.args, allowed);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.err, c.line);
  }
}

using CommandOptions = TolkTest;

// The same option spelled the same way in every command that takes it.
TEST_F(CommandOptions, SharedOptionsMeanTheSameEverywhere) {
  const CliRun main_help = run_tolk({"--help"});
  const CliRun explain_help = run_tolk({"explain", "--help"});
  for (const char *shared : {"-d, --domain", "-c, --category", "-n, --plural", "-b, --bind",
                             "-s, --codeset", "-h, --help"}) {
    EXPECT_NE(main_help.out.find(shared), std::string::npos) << shared;
    EXPECT_NE(explain_help.out.find(shared), std::string::npos) << shared;
  }
  for (const char *command : {"compile", "decompile"}) {
    const CliRun help = run_tolk({command, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("-o, --output FILE"), std::string::npos) << command;
    EXPECT_NE(main_help.out.find(std::string("tolk ") + command), std::string::npos) << command;
  }
  // -n is a flag in both lookups: the operands are MSGID PLURAL COUNT.
  setenv("LANG", "de", 1);
  EXPECT_EQ(run_tolk({"-n", "file", "files", "2"}).out, "files\n");
  const CliRun explain = run_tolk({"explain", "-n", "file", "files", "2", "one", "ones", "1"});
  EXPECT_EQ(explain.status, 0) << explain.err;
  EXPECT_TRUE(lines_in_order(explain.out, {"result: \"files\" (untranslated)",
                                           "result: \"one\" (untranslated)"}));
}

}  // namespace
}  // namespace tolk_test
