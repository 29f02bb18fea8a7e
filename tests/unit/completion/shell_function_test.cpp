// Tests of how the shell functions are filled in: what an install writes as init.EXT, the
// function at the head of the script that shell-complete writes, and the lines that load them.
// The real-shell tests (tests/shell/) run what comes out.
#include "completion/shell_function.hpp"

#include "cli/grammar.hpp"
#include "commands/command_table.hpp"
#include "completion/completion.hpp"
#include "completion/function_files.hpp"
#include "completion/shell_complete_script.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace ravo {
namespace {

constexpr InstallPaths k_paths = {.binary = "/p/bin/ravo",
                                  .data_dir = "/p/share",
                                  .zsh_completion_dir = "/p/share/zsh/site-functions",
                                  .man_dir = "/p/share/man"};

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

TEST(InstalledFunction, FillsEveryPlaceholderAndKeepsTheInstallPart) {
  for (const ShellInfo& info : k_shells) {
    SCOPED_TRACE(info.name);
    const std::string source(function_file_text(info.function_file));
    ASSERT_TRUE(contains(source, "\n# @RAVO_INSTALL_PART@\n"));
    // The completion of a shell that has no script of its own goes where its marker line is.
    const std::string text = installed_function(info.shell, k_paths, "# the completion\n");
    EXPECT_FALSE(contains(text, "@RAVO_")) << text;
    EXPECT_EQ(contains(text, "\n# the completion\n"), info.completion_in_function);
    // The function and then what the install adds: the manual page's directory (PowerShell's
    // man is its own help), or the completion script.
    const std::string binary = info.quote("/p/bin/ravo");
    const std::string added = info.shell == Shell::powershell
                                  ? info.quote("/p/share/ravo/completions/_ravo.ps1")
                                  : info.quote("/p/share/man");
    EXPECT_TRUE(contains(text, binary));
    EXPECT_TRUE(contains(text, added));
    EXPECT_LT(text.find(binary), text.find(added));
    // The header shows the line that loads this very file.
    EXPECT_TRUE(contains(
        text, "#   " +
                  load_line(info.shell, "/p/share/ravo/init." + std::string(info.function_file)) +
                  "\n"));
  }
}

TEST(InstalledFunction, QuotesEachPathForItsShell) {
  const InstallPaths odd = {.binary = "/o'p/bin/ravo",
                            .data_dir = "/o'p/share",
                            .zsh_completion_dir = "/o'p/zsh",
                            .man_dir = ""};
  struct Case {
    Shell shell;
    std::string_view binary;
  };
  for (const Case& c :
       {Case{Shell::bash, "'/o'\\''p/bin/ravo'"}, Case{Shell::sh, "'/o'\\''p/bin/ravo'"},
        Case{Shell::zsh, "'/o'\\''p/bin/ravo'"}, Case{Shell::fish, "'/o\\'p/bin/ravo'"},
        Case{Shell::elvish, "'/o''p/bin/ravo'"}, Case{Shell::powershell, "'/o''p/bin/ravo'"},
        Case{Shell::tcsh, "'/o'\\''p/bin/ravo'"}, Case{Shell::xonsh, "'/o\\'p/bin/ravo'"},
        Case{Shell::nushell, "\"/o'p/bin/ravo\""}}) {
    SCOPED_TRACE(shell_info(c.shell).name);
    const std::string text = installed_function(c.shell, odd);
    EXPECT_TRUE(contains(text, c.binary)) << text;
  }
  // zsh's completion directory, and an empty manual page directory, which the code checks for.
  const std::string zsh = installed_function(Shell::zsh, odd);
  EXPECT_TRUE(contains(zsh, "local dir='/o'\\''p/zsh'"));
  EXPECT_TRUE(contains(zsh, "[[ -d '' &&"));
}

TEST(ScriptFunction, IsTheFunctionWithoutWhatAnInstallAdds) {
  for (const ShellInfo& info : k_shells) {
    SCOPED_TRACE(info.name);
    const std::string text = script_function(info.shell, "/b/ravo", "/d/script");
    EXPECT_TRUE(contains(text, info.quote("/b/ravo")));
    EXPECT_FALSE(contains(text, "@RAVO_")) << text;
    EXPECT_FALSE(contains(text, "MANPATH"));
    EXPECT_TRUE(contains(text, "#   " + load_line(info.shell, "/d/script") + "\n"));
  }
}

// The header is a comment: a line break in the script's path must not put the rest of the path
// on a line of code.
TEST(ScriptFunction, ShowsNoPathThatWouldEndTheHeaderComment) {
  for (const std::string_view path : {"/d/x\ntouch pwned", "/d/x\rtouch pwned", "/d/x\u2028y"}) {
    for (const ShellInfo& info : k_shells) {
      SCOPED_TRACE(info.name);
      const std::string text = script_function(info.shell, "/b/ravo", path);
      EXPECT_FALSE(contains(text, "pwned"));
      EXPECT_FALSE(contains(text, "\u2028"));
      EXPECT_TRUE(contains(text, "its path holds a control character"));
    }
  }
}

TEST(LoadLine, DoesNothingOnceTheFileIsGone) {
  struct Case {
    Shell shell;
    std::string_view line;
  };
  for (const Case& c : {
           Case{Shell::bash, "if [ -r '/d/it'\\''s' ]; then source '/d/it'\\''s'; fi"},
           Case{Shell::zsh, "if [ -r '/d/it'\\''s' ]; then source '/d/it'\\''s'; fi"},
           Case{Shell::sh, "if [ -r '/d/it'\\''s' ]; then . '/d/it'\\''s'; fi"},
           Case{Shell::fish, "if test -r '/d/it\\'s'; source '/d/it\\'s'; end"},
           Case{Shell::elvish, "eval (try { slurp < '/d/it''s' } catch { put '' })"},
           Case{Shell::powershell, "if (Test-Path -LiteralPath '/d/it''s') { . '/d/it''s' }"},
       }) {
    EXPECT_EQ(load_line(c.shell, "/d/it's"), c.line);
  }
}

TEST(ManAlwaysSearches, TheMandatoryDirectoriesOnly) {
  for (const std::string_view dir :
       {"/usr/share/man", "/usr/share/man/", "/usr/local/share/man", "/usr/man"}) {
    EXPECT_TRUE(man_always_searches(dir)) << dir;
  }
  for (const std::string_view dir : {"/home/u/.local/share/man", "/opt/ravo/share/man",
                                     "/usr/share/man2", "usr/share/man", ""}) {
    EXPECT_FALSE(man_always_searches(dir)) << dir;
  }
}

TEST(ShellCompleteScript, HoldsTheFunctionThenTheCompletion) {
  const Command grammar = build_ravo_cmd();
  for (const ShellInfo& info : k_shells) {
    SCOPED_TRACE(info.name);
    const std::string script =
        shell_complete_script(info.shell, grammar, "ravo", "/b/ravo", "/d/script");
    if (!has_completion(info)) {
      EXPECT_EQ(script, "");
      continue;
    }
    const std::string function = script_function(info.shell, "/b/ravo", "/d/script");
    const std::string completion = generate_completion(info.shell, grammar, "ravo", "/b/ravo");
    // The install removes a file at share/ravo/ravo.EXT whose first line is a function's:
    // the script that shell-complete writes there never starts with one.
    EXPECT_FALSE(script.starts_with("# ravo for "));
    EXPECT_LT(script.find(function), script.find(completion.substr(completion.find('\n'))));
  }
  // zsh's completion system reads the first line, and an autoloaded copy defines no ravo.
  const std::string zsh = shell_complete_script(Shell::zsh, grammar, "ravo", "/b/ravo", "/d/_r");
  EXPECT_TRUE(zsh.starts_with("#compdef ravo\n"));
  EXPECT_LT(zsh.find("if [[ $funcstack[1] != _ravo ]]; then\n"), zsh.find("function ravo {"));
}

}  // namespace
}  // namespace ravo
