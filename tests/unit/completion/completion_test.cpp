// Tests of the shell table, SHELL detection, the reading of the grammar for completion and the
// location-name lines.
#include "completion/completion.hpp"

#include "cli/grammar.hpp"
#include "commands/command_table.hpp"
#include "completion/location_names.hpp"
#include "completion/shells.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace ravo {
namespace {

TEST(DetectShell, TakesTheStemOfTheLastComponent) {
  struct Case {
    std::optional<std::string_view> value;
    std::optional<Shell> expected;
  };
  const std::vector<Case> cases = {
      {"/bin/bash", Shell::bash},
      {"/usr/bin/zsh", Shell::zsh},
      {"/usr/local/bin/fish", Shell::fish},
      {"elvish", Shell::elvish},
      {"/usr/bin/pwsh", Shell::powershell},
      {"/opt/powershell", Shell::powershell},
      {"C/powershell_ise", Shell::powershell},
      {"/bin/bash.exe", Shell::bash},  // the final extension goes
      {"/bin/zsh.", Shell::zsh},
      {"/bin/zsh/", Shell::zsh},  // trailing separators and "." do not count
      {"/bin/zsh/.", Shell::zsh},
      {"./fish", Shell::fish},
      {"/usr/bin/zsh-5.9", std::nullopt},  // stem zsh-5
      {"/usr/bin/bash.old.sh", std::nullopt},
      {"/usr/bin/Bash", std::nullopt},  // case-sensitive
      {"/usr/bin/powershell-preview", std::nullopt},
      {"/bin/.bash", std::nullopt},  // a leading dot starts no extension
      {"/bin/..", std::nullopt},
      {"/", std::nullopt},
      {".", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
      {"/bin/ba\xffsh", std::nullopt},
      {"/bin/zsh\xff.1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? "SHELL=" + std::string(*c.value) : "SHELL unset");
    EXPECT_EQ(detect_shell(c.value), c.expected);
  }
}

TEST(ShellTable, EveryShellHasOneRowAndFilesOfItsOwn) {
  const Command grammar = build_ravo_cmd();
  const Arg* shell_arg = find_long(*find_command(grammar, "shell-complete"), "shell");
  ASSERT_NE(shell_arg, nullptr);
  std::set<std::string> files;
  std::vector<std::string_view> names;
  std::set<std::string_view> function_files;
  for (const ShellInfo& info : k_shells) {
    SCOPED_TRACE(std::string(info.name));
    EXPECT_EQ(&shell_info(info.shell), &info);
    EXPECT_NE(info.quote, nullptr);
    EXPECT_TRUE(function_files.insert(info.function_file).second) << info.function_file;
    if (!has_script(info)) {
      // Neither --shell nor SHELL can choose a shell that ravo writes no script for: one
      // without completion, or whose completion only its installed function holds.
      EXPECT_EQ(shell_from_name(info.name), std::nullopt);
      EXPECT_EQ(detect_shell("/bin/" + std::string(info.name)), std::nullopt);
      continue;
    }
    names.push_back(info.name);
    EXPECT_EQ(shell_from_name(info.name), info.shell);
    // A plain file name of its own, never one of the shell functions' (init.*), which a script
    // written into their directory would replace.
    const std::string file = script_file_name(info.shell, "ravo");
    EXPECT_NE(file.find("ravo"), std::string::npos) << file;
    EXPECT_EQ(file.find('/'), std::string::npos) << file;
    EXPECT_FALSE(file.starts_with("init.")) << file;
    EXPECT_TRUE(files.insert(file).second) << file;
  }
  // --shell takes exactly the shells of the table that have scripts: the five of its help.
  EXPECT_EQ(shell_arg->choices, names);
  EXPECT_EQ(names, (std::vector<std::string_view>{"bash", "elvish", "fish", "powershell", "zsh"}));
  EXPECT_EQ(shell_from_name("Bash"), std::nullopt);
  EXPECT_EQ(shell_from_name("pwsh"), std::nullopt);  // a detection name, not a --shell value
}

TEST(ValueCompletion, FollowsTheGrammar) {
  const Command grammar = build_ravo_cmd();
  struct Case {
    std::string_view command;  // empty for the root
    std::string_view id;
    ValueCompletion expected;
  };
  const std::vector<Case> cases = {
      // Where a directory is taken when no location has the name, both are offered.
      {"", "location", ValueCompletion::locations_and_directories},
      {"go", "name", ValueCompletion::location_names},
      {"forget", "name", ValueCompletion::location_names},
      {"path", "name", ValueCompletion::locations_and_directories},
      {"push", "name", ValueCompletion::locations_and_directories},
      {"set", "name", ValueCompletion::nothing},  // a new name
      {"set", "path", ValueCompletion::directories},
      {"mark", "path", ValueCompletion::directories},
      {"shell-complete", "dir", ValueCompletion::directories},
      {"shell-complete", "shell", ValueCompletion::choices},
      {"help", "subcommand", ValueCompletion::command_names},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + std::string(c.id));
    const Command* owner = c.command.empty() ? &grammar : find_command(grammar, c.command);
    ASSERT_NE(owner, nullptr);
    const Arg* found = nullptr;
    for (const Arg& arg : owner->args) {
      if (arg.id == c.id) {
        found = &arg;
      }
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(value_completion(*owner, *found), c.expected);
  }
  // A name that begins with "-" needs "--" before it in a command; the program's own argument,
  // which the default travel reads as it stands, cannot take one.
  EXPECT_EQ(dash_names(grammar, grammar), DashNames::left_out);
  for (const std::string_view command : {"go", "forget", "path", "push"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(dash_names(grammar, *find_command(grammar, command)), DashNames::after_separator);
  }
}

TEST(GrammarReading, OffersVisibleWordsAndRecognisesHiddenOnes) {
  const Command grammar = build_ravo_cmd();
  const Command& go = *find_command(grammar, "go");
  EXPECT_EQ(visible_names(go), (std::vector<std::string_view>{"go", "to"}));
  EXPECT_EQ(all_words(go), (std::vector<std::string_view>{"go", "goto", "to"}));

  std::vector<std::string_view> root_options;
  for (const Arg* arg : visible_options(grammar)) {
    root_options.push_back(arg->id);
  }
  EXPECT_EQ(root_options, (std::vector<std::string_view>{"version", "help"}));

  std::vector<std::string_view> valued;
  for (const Arg* arg : value_options(*find_command(grammar, "shell-complete"))) {
    valued.push_back(arg->id);
  }
  EXPECT_EQ(valued, (std::vector<std::string_view>{"shell", "dir"}));
  EXPECT_TRUE(value_options(grammar).empty());

  // One node per command, the root first, each with a shell identifier of its own that extends
  // its parent's.
  const std::vector<CommandNode> nodes = command_nodes(grammar, "ravo");
  ASSERT_EQ(nodes.size(), grammar.commands.size() + 1);
  EXPECT_EQ(nodes.front().command, &grammar);
  EXPECT_EQ(nodes.front().id, "ravo");
  std::set<std::string> ids;
  for (const CommandNode& node : nodes) {
    EXPECT_EQ(identifier(node.id), node.id);
    EXPECT_TRUE(ids.insert(node.id).second) << node.id;
  }
  for (const Command& child : grammar.commands) {
    SCOPED_TRACE(std::string(child.name));
    const auto node = std::find_if(nodes.begin(), nodes.end(),
                                   [&](const CommandNode& n) { return n.command == &child; });
    ASSERT_NE(node, nodes.end());
    EXPECT_EQ(node->id, "ravo__" + identifier(child.name));
  }
}

TEST(Quoting, EachShellReadsTheWordBackAsItStands) {
  struct Case {
    std::string_view text;
    std::string_view posix;
    std::string_view elvish;
    std::string_view powershell;
  };
  const std::vector<Case> cases = {
      {R"(plain $HOME \)", R"('plain $HOME \')", R"('plain $HOME \')", R"('plain $HOME \')"},
      {"it's", R"('it'\''s')", "'it''s'", "'it''s'"},
      {"''", R"(''\'''\''')", "''''''", "''''''"},
      // PowerShell's strings also end at the typographic quotes; other shells' do not.
      {"\u2018a\u2019 \u201a\u201b", "'\u2018a\u2019 \u201a\u201b'", "'\u2018a\u2019 \u201a\u201b'",
       "'\u2018\u2018a\u2019\u2019 \u201a\u201a\u201b\u201b'"},
      // Characters that share their first two bytes with those stay single.
      {"\u2017\u201c\u2014", "'\u2017\u201c\u2014'", "'\u2017\u201c\u2014'",
       "'\u2017\u201c\u2014'"},
      {"", "''", "''", "''"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(posix_quoted(c.text), c.posix);
    EXPECT_EQ(elvish_quoted(c.text), c.elvish);
    EXPECT_EQ(powershell_quoted(c.text), c.powershell);
  }
}

// What xonsh reads back from each of these is checked in a real xonsh by the shell tier (the
// install into a prefix of such characters); here, the form of the literal.
TEST(PythonQuoted, EscapesWhatWouldEndOrBreakTheLiteral) {
  struct Case {
    std::string_view text;
    std::string_view quoted;
  };
  const std::vector<Case> cases = {
      {"/usr/bin/ravo", "'/usr/bin/ravo'"},
      {"it's", "'it\\'s'"},
      {"back\\slash", "'back\\\\slash'"},
      {"$HOME \"x\" {a}", "'$HOME \"x\" {a}'"},
      {"line\nbreak\r\x7f", "'line\\x0abreak\\x0d\\x7f'"},
      {"\u00e9\u76ee\u5f55", "'\u00e9\u76ee\u5f55'"},
      {"\u2028\u0085", "'\\u2028\\x85'"},
      // Each byte of an invalid sequence, as Python's file-system decoding gives it.
      {"a\xff\xc3", "'a\\udcff\\udcc3'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(python_quoted(c.text), c.quoted);
  }
}

// nushell reads these in its double quotes, as the completion test and the install into a prefix
// of such characters show in a real nushell; here, the form of the string.
TEST(NushellQuoted, EscapesWhatWouldEndOrBreakTheString) {
  struct Case {
    std::string_view text;
    std::string_view quoted;
  };
  const std::vector<Case> cases = {
      {"/usr/bin/ravo", "\"/usr/bin/ravo\""},
      {"it's $HOME (x)", "\"it's $HOME (x)\""},
      {"say \"hi\" \\", "\"say \\\"hi\\\" \\\\\""},
      {"a\nb\tc\rd\x01\x7f", "\"a\\nb\\tc\\rd\\u{1}\\u{7f}\""},
      {"\u00e9\xff", "\"\u00e9\uFFFD\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(nushell_quoted(c.text), c.quoted);
  }
}

TEST(Substitute, ReplacesEachPlaceholderOnce) {
  EXPECT_EQ(substitute("{0}-{1}-{0}", {{"{0}", "a{1}"}, {"{1}", "b"}}), "a{1}-b-a{1}");
  EXPECT_EQ(substitute("no placeholders", {{"{0}", "x"}}), "no placeholders");
  EXPECT_EQ(identifier("shell-complete"), "shell_complete");
}

// The location-name lines of a store file that holds `text`.
std::optional<std::string> names_of(std::string_view text) {
  return location_name_lines(FileBytes(std::string(text)));
}

TEST(LocationNameLines, SortedOneLineNamesOnly) {
  EXPECT_EQ(names_of(R"({"locations":{"b":"/b","my place":"/m","a":"/a"},)"
                     R"("mark":null,"stack":[]})"),
            "a\nb\nmy place\n");
  // A name with a line feed cannot be one line; an empty one cannot be typed.
  EXPECT_EQ(names_of(R"({"locations":{"two\nlines":"/t","":"/e","x'y":"/x"},)"
                     R"("mark":null,"stack":[]})"),
            "x'y\n");
  // Names that would put control characters, bidirectional controls or characters that show as
  // nothing into a completion menu are left out; other characters that are not printable stay.
  EXPECT_EQ(names_of(R"({"locations":{"esc\u001b]0;t\u0007":"/1","c1\u009b2J":"/2",)"
                     R"("rlo\u202etxt":"/3","lri\u2066":"/4","del\u007f":"/5",)"
                     R"("tab\t":"/6","e\u0301\u200d":"/7","zw\u200b":"/8",)"
                     R"("bom\ufeff":"/9"},"mark":null,"stack":[]})"),
            "e\u0301\u200d\n");
  EXPECT_EQ(names_of(R"({"locations":{},"mark":null,"stack":[]})"), "");
  EXPECT_EQ(names_of("not json"), std::nullopt);
  // A store file that is not UTF-8 is no store, even where the bad bytes are in a path.
  EXPECT_EQ(names_of("{\"locations\":{\"a\":\"/\xff\"},\"mark\":null,\"stack\":[]}"), std::nullopt);
  EXPECT_EQ(names_of(""), std::nullopt);
}

}  // namespace
}  // namespace ravo
