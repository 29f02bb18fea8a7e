// The command line end to end: help, version and usage errors as a user sees them.
#include "run_ravo.hpp"

#include <string>
#include <vector>

namespace ravo::e2e {
namespace {

using CliTest = RavoTest;

// The text starts right after the opening parenthesis and ends with a line feed, so the column
// spacing and the final newline are part of what is compared. Two tests use it: the one for the
// forms of root help, and the styling test, which compares it with the output once the escapes are
// stripped.
const std::string k_root_help =
    R"(Name, mark, or push Filesystem paths; print or travel to them later.

Usage: ravo [location] [COMMAND]

Commands:
  set             Set a name for a specified directory path. [alias: add]
  go              Go to the named location. The default operation if no command is given. [alias: to]
  forget          Forget a named location that was previously 'set'. [aliases: unset, delete, remove]
  list            List all known paths.
  path            Print the full path to a named location. [aliases: show, resolve]
  mark            Marks a path to 'recall' later. There can be only one!
  recall          Return to the 'mark'ed path.
  push            Push the current path onto the stack and go to the named location or path.
  pop             Pop the last path from the stack (and go there if not there already).
  shell-complete  Generate a shell completion script.
  help            Print this message or the help of the given subcommand(s)

Arguments:
  [location]  Location to 'go' to (if no command is given).

Options:
  -v, --version  Print the ravo version.
  -h, --help     Print help
)";

// Every command's help text, by its main name and the words that select it.
struct HelpCase {
  // Must hold at least one word, as the first is read without a check. That main name is run with
  // -h and --help; every word, the main name included, is passed to `help`. So {"go", "to",
  // "goto"} makes five runs: go -h, go --help, help go, help to and help goto.
  std::vector<std::string> names;
  // One text serves all the words of a case, so its usage line shows the main name even when an
  // alias was asked for: `help add` must print "Usage: ravo set <name> [path]".
  std::string text;
};

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid for callers that loop over it.
const std::vector<HelpCase>& help_cases() {
  static const std::vector<HelpCase> cases = {
      {{"set", "add"}, R"(Set a name for a specified directory path.

Usage: ravo set <name> [path]

Arguments:
  <name>  A name that will be used to refer to this path.
  [path]  Optional path to set. Uses current directory otherwise.

Options:
  -h, --help  Print help

A name is required. It should consist of alpha-numeric characters, underscores or hyphens only, and should not conflict with any of the ravo command names.

Note: For a list of command names, type 'ravo help'.

If no path is provided, then the name is set for the current directory.
)"},
      {{"go", "to", "goto"},
       R"(Go to the named location. The default operation if no command is given.

Usage: ravo go <name>

Arguments:
  <name>  Named path to travel to.

Options:
  -h, --help  Print help
)"},
      {{"forget", "unset", "delete", "remove"},
       R"(Forget a named location that was previously 'set'.

Usage: ravo forget <name>

Arguments:
  <name>  Name to forget.

Options:
  -h, --help  Print help
)"},
      {{"list"}, R"(List all known paths.

Usage: ravo list [OPTIONS]

Options:
      --json  Display output in JSON instead of plain text.
  -h, --help  Print help
)"},
      {{"path", "show", "resolve"}, R"(Print the full path to a named location.

Usage: ravo path <name>

Arguments:
  <name>  name to print the path for.

Options:
  -h, --help  Print help

If a relative path is given, then the full path to that location is printed.

Note: Prepending `@` to the beginning of the location, as '@<location>', forces it to be interpreted as a 'set' location instead of a path.

Tip: You can use this to inject ravo-known locations into other CLI commands such as 'cd', 'cp', 'ls', and so on!
)"},
      {{"mark"}, R"(Marks a path to 'recall' later. There can be only one!

Usage: ravo mark [path]

Arguments:
  [path]  Optional path to mark. Uses current directory otherwise.

Options:
  -h, --help  Print help
)"},
      {{"recall"}, R"(Return to the 'mark'ed path.

Usage: ravo recall [OPTIONS]

Options:
  -p, --peek  Reveal the marked path, without traveling there.
  -h, --help  Print help
)"},
      {{"push"}, R"(Push the current path onto the stack and go to the named location or path.

Usage: ravo push <name>

Arguments:
  <name>  A named location or path to move to.

Options:
  -h, --help  Print help
)"},
      {{"pop"}, R"(Pop the last path from the stack (and go there if not there already).

Usage: ravo pop [OPTIONS]

Options:
  -a, --all   Pop *all* values from the stack, unless --peek is used.
  -p, --peek  Reveal the last path on the stack (or first, with --all), without popping any values or traveling there.
  -h, --help  Print help

If --peek and --all are used at the same time, the *first* path on the stack is printed,
but no values on the stack are popped.
)"},
      {{"shell-complete"}, R"(Generate a shell completion script.

Usage: ravo shell-complete [OPTIONS]

Options:
  -s, --shell <shell>  Generate completions for a particular shell. If not used, the current $SHELL is assumed. [possible values: bash, elvish, fish, powershell, zsh]
  -d, --dir <dir>      The directory path to write the shell completion script. It must already exist.
  -h, --help           Print help

To enable command-line completion for ravo, 'source' the generated script in your current
session or via your shell initialization script ('.bashrc', '.zshrc', etc.).
)"},
  };
  return cases;
}

// Root help must also win when other words come first: a location before the flag ("proj --help")
// or a debug flag before the command ("-l help"). The latter must not add the trace line about the
// loaded store that `-l go` prints in other tests.
TEST_F(CliTest, RootHelpInEveryForm) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-h"}, {"--help"}, {"help"}, {"proj", "--help"}, {"-l", "help"}}) {
    SCOPED_TRACE(args.front());
    expect_run(args, {}, {.out = k_root_help, .err = "", .status = 0});
  }
}

TEST_F(CliTest, CommandHelpByFlagAndByHelpCommand) {
  for (const HelpCase& c : help_cases()) {
    const std::string& name = c.names.front();
    // The flag forms are built for the main name alone; the loop below adds the `help` form for
    // each word, aliases included.
    std::vector<std::vector<std::string>> forms = {{name, "-h"}, {name, "--help"}};
    for (const std::string& word : c.names) {
      forms.push_back({"help", word});
    }
    for (const std::vector<std::string>& args : forms) {
      // Each form has exactly two words, so both indexes are in range, and together they tell the
      // runs of one command apart in a failure message.
      SCOPED_TRACE(args[0] + " " + args[1]);
      expect_run(args, {}, {.out = c.text, .err = "", .status = 0});
    }
  }
  // Kept out of the table, whose loop would also run `help -h` and `help --help`; here only `help
  // help` is run.
  expect_run({"help", "help"}, {},
             {.out = R"(Print this message or the help of the given subcommand(s)

Usage: ravo help [COMMAND]...

Arguments:
  [COMMAND]...  Print help for the subcommand(s)
)",
              .status = 0});
}

TEST_F(CliTest, Version) {
  for (const char* flag : {"-v", "--version"}) {
    SCOPED_TRACE(flag);
    expect_run({flag}, {}, {.out = "quorvel-ravo 2.0.2\n", .err = "", .status = 0});
  }
  // The flag wins over the command after it: `set` without a name is a usage error in the test
  // below, yet here the version is printed.
  EXPECT_EQ(run("-v", "set").out, "quorvel-ravo 2.0.2\n");
}

TEST_F(CliTest, ReferenceUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The cases come in contrasts. An unknown option at the root brings a tip about `--`, while
  // `list -x` brings none. A near miss such as 'lst' or 'fsh' is answered with a similar word,
  // 'nosuch' is not. The two errors about an option's value, a wrong one for --shell and a missing
  // one for --dir, have no usage line. The byte \xff can never occur in valid UTF-8.
  const Case cases[] = {
      {{"--foo"}, R"(error: unexpected argument '--foo' found

  tip: to pass '--foo' as a value, use '-- --foo'

Usage: ravo [location] [COMMAND]

For more information, try '--help'.
)"},
      {{"list", "-x"}, R"(error: unexpected argument '-x' found

Usage: ravo list [OPTIONS]

For more information, try '--help'.
)"},
      {{"set"}, R"(error: the following required arguments were not provided:
  <name>

Usage: ravo set <name> [path]

For more information, try '--help'.
)"},
      {{"shell-complete", "--shell", "fsh"}, R"(error: invalid value 'fsh' for '--shell <shell>'
  [possible values: bash, elvish, fish, powershell, zsh]

  tip: a similar value exists: 'fish'

For more information, try '--help'.
)"},
      {{"proj", "lst"}, R"(error: unrecognized subcommand 'lst'

  tip: a similar subcommand exists: 'list'

Usage: ravo [location] [COMMAND]

For more information, try '--help'.
)"},
      {{"list", "--json", "--json"}, R"(error: the argument '--json' cannot be used multiple times

Usage: ravo list [OPTIONS]

For more information, try '--help'.
)"},
      {{"-V"}, R"(error: unexpected argument '-V' found

  tip: to pass '-V' as a value, use '-- -V'

Usage: ravo [location] [COMMAND]

For more information, try '--help'.
)"},
      {{"help", "nosuch"}, R"(error: unrecognized subcommand 'nosuch'

Usage: ravo [location] [COMMAND]

For more information, try '--help'.
)"},
      {{"set", "a", "b", "c"}, R"(error: unexpected argument 'c' found

Usage: ravo set <name> [path]

For more information, try '--help'.
)"},
      {{"shell-complete", "--dir"},
       R"(error: a value is required for '--dir <dir>' but none was supplied

For more information, try '--help'.
)"},
      {{"go", "\xff"}, R"(error: invalid UTF-8 was detected in one or more arguments

Usage: ravo go <name>

For more information, try '--help'.
)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    // All usage errors share the same outcome: nothing on standard output, the whole message on
    // standard error, and status 2.
    expect_run(c.args, {}, {.out = "", .err = c.err, .status = 2});
  }
}

TEST_F(CliTest, EndingDuringParsingTouchesNoFile) {
  // A run that gets past parsing without travelling removes a command file left by an earlier run.
  // Planting one here shows that help, version and usage errors end before that step, because the
  // file must survive each run with its content unchanged.
  ASSERT_TRUE(write_ravocmd("cd /tmp\n\n"));
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-h"}, {"--version"}, {"--foo"}, {"set"}, {"help"}}) {
    SCOPED_TRACE(args.front());
    // The store must still be absent afterwards, so these runs do not create one either.
    expect_run(args, {}, {.store = FileState::absent(), .command_file = "cd /tmp\n\n"});
  }
  // Not even HOME is looked at: no home at all is no problem for help.
  unset_env("HOME");
  EXPECT_EQ(run("--version").status, 0);
}

// Each case is tried twice, once with an error on standard error and once with help on standard
// output, so both streams must reach the same decision from the same environment.
TEST_F(CliTest, StylingFollowsTheEnvironmentPerStream) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
    bool tty;
    bool styled;
  };
  // NO_COLOR and CLICOLOR=0 turn styling off on a terminal, and CLICOLOR_FORCE turns it on for a
  // pipe. A dumb TERM turns it off, unless CI is set as well.
  const Case cases[] = {
      {"pipe", {{"TERM", "xterm"}}, false, false},
      {"terminal", {{"TERM", "xterm"}}, true, true},
      {"terminal, NO_COLOR", {{"TERM", "xterm"}, {"NO_COLOR", "1"}}, true, false},
      {"pipe, CLICOLOR_FORCE", {{"CLICOLOR_FORCE", "1"}}, false, true},
      {"terminal, CLICOLOR=0", {{"TERM", "xterm"}, {"CLICOLOR", "0"}}, true, false},
      {"terminal, dumb TERM", {{"TERM", "dumb"}}, true, false},
      {"terminal, dumb TERM, CI", {{"TERM", "dumb"}, {"CI", ""}}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Settings would otherwise carry over from case to case: NO_COLOR from the third would still
    // be set in the fourth, which sets only CLICOLOR_FORCE and expects styling.
    for (const char* variable : {"TERM", "NO_COLOR", "CLICOLOR", "CLICOLOR_FORCE", "CI"}) {
      unset_env(variable);
    }
    for (const auto& [name, value] : c.env) {
      set_env(name, value);
    }
    // Errors go to standard error, help to standard output; only that stream is a terminal.
    options().stderr_tty = c.tty;
    options().stdout_tty = false;
    const RunResult error = run("proj", "lst");
    EXPECT_EQ(error.status, 2);
    // ESC followed by "[" begins a terminal styling sequence. Comparing its presence with the flag
    // checks both directions, so styling that appears where it should not fails too.
    EXPECT_EQ(error.err.find("\x1b[") != std::string::npos, c.styled) << error.err;
    // Styling may add escapes but not change the wording. The reference is a run with default
    // options, whose output is not stripped, so it must itself be unstyled.
    EXPECT_EQ(strip_ansi(error.err), run_ravo({"proj", "lst"}, RunOptions{}).err);

    // The roles are swapped for the help run, so that again only the stream being checked can be a
    // terminal.
    options().stderr_tty = false;
    options().stdout_tty = c.tty;
    const RunResult help = run("-h");
    EXPECT_EQ(help.out.find("\x1b[") != std::string::npos, c.styled);
    EXPECT_EQ(strip_ansi(help.out), k_root_help);
  }
  // A terminal on the other stream does not count.
  set_env("TERM", "xterm");
  options().stdout_tty = true;
  options().stderr_tty = false;
  EXPECT_EQ(run("--foo").err.find("\x1b["), std::string::npos);
}

TEST_F(CliTest, ClosedOutputDoesNotChangeTheStatus) {
  RunOptions opts = options();
  // The first two runs have standard output closed and must still end with 0; the third has
  // standard error closed and must keep the 2 of a usage error. Each status is saved at once,
  // since the next command overwrites $?.
  const std::string script =
      "\"$0\" -h >&-; a=$?; \"$0\" --version >&-; b=$?; \"$0\" --foo 2>&-; c=$?; "
      "\"$0\" -h | true; d=$?; echo \"$a $b $c $d\"";
  // A shell is needed to close a descriptor before the program starts. After -c, the word that
  // follows the script becomes $0, so "$0" stands for the binary under test.
  const RunResult r = run_program("/bin/sh", {"-c", script, RAVO_BINARY}, opts);
  // Each redirection covers one command only, so the shell's own output stays open for the final
  // echo.
  EXPECT_EQ(r.out, "0 0 2 0\n");
}

}  // namespace
}  // namespace ravo::e2e
