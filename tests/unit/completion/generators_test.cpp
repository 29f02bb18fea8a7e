// Tests of the script generators that the real-shell tests cannot make: each follows whatever
// grammar it is given, offering exactly its visible words, and the PowerShell script, which no
// shell here can run, has the structure and the words of a working completer.
#include "cli/grammar.hpp"
#include "commands/command_table.hpp"
#include "completion/completion.hpp"
#include "completion/shells.hpp"

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace ravo {
namespace {

using WordSet = std::set<std::string>;

// The words inside single quotes in `text`: POSIX ('\'' joins), or doubled quotes ('' in
// elvish and PowerShell) when `doubled`.
std::vector<std::string> single_quoted_words(std::string_view text, bool doubled) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while ((i = text.find('\'', i)) != std::string_view::npos) {
    std::string word;
    ++i;
    for (;;) {
      const std::size_t end = text.find('\'', i);
      if (end == std::string_view::npos) {
        return words;
      }
      word += text.substr(i, end - i);
      i = end + 1;
      if (doubled && i < text.size() && text[i] == '\'') {
        word += '\'';
        ++i;
        continue;
      }
      if (!doubled && text.substr(i).starts_with("\\''")) {
        word += '\'';
        i += 3;
        continue;
      }
      break;
    }
    words.push_back(word);
  }
  return words;
}

// Every word a script offers as a candidate, found where each shell's script offers words.
WordSet offered_in(Shell shell, const std::string& script) {
  WordSet words;
  auto each_line = [&](const std::regex& pattern, auto&& take) {
    for (auto it = std::sregex_iterator(script.begin(), script.end(), pattern);
         it != std::sregex_iterator(); ++it) {
      take(*it);
    }
  };
  switch (shell) {
    case Shell::bash:
      // _prog_offer 'a' 'b' ...
      each_line(std::regex(R"(_\w+_offer ([^\n]*))"), [&](const std::smatch& line) {
        for (const std::string& w : single_quoted_words(line[1].str(), false)) {
          words.insert(w);
        }
      });
      break;
    case Shell::zsh:
      // _describe entries 'word:description', option items '(excl)-x[...', value lists (a b).
      // Entries start with a letter; positional items ('1:', '*::') do not.
      each_line(std::regex(R"(^ +'([A-Za-z][^':]*):)", std::regex::multiline),
                [&](const std::smatch& e) { words.insert(e[1].str()); });
      each_line(
          std::regex(R"(^ +'(\([^)]*\)|\*)?(--?[A-Za-z][-\w]*)[+=]?\[)", std::regex::multiline),
          [&](const std::smatch& e) { words.insert(e[2].str()); });
      each_line(std::regex(R"(\]:[^:]*:\(([^)]*)\)')"), [&](const std::smatch& e) {
        std::string list = e[1].str();
        std::size_t start = 0;
        while (start <= list.size()) {
          const std::size_t end = std::min(list.find(' ', start), list.size());
          words.insert(list.substr(start, end - start));
          start = end + 1;
        }
      });
      break;
    case Shell::fish:
      // complete ... -s x -l long -a 'words'; computed lists "(...)" are not words.
      each_line(std::regex(R"(^complete [^\n]*)", std::regex::multiline),
                [&](const std::smatch& line) {
                  const std::string rule = line[0].str();
                  std::smatch part;
                  if (std::regex_search(rule, part, std::regex(R"( -s (\w))"))) {
                    words.insert("-" + part[1].str());
                  }
                  if (std::regex_search(rule, part, std::regex(R"( -l ([-\w]+))"))) {
                    words.insert("--" + part[1].str());
                  }
                  if (std::regex_search(rule, part, std::regex(R"( -a '([^'(]*)')"))) {
                    std::string list = part[1].str();
                    std::size_t start = 0;
                    while (start <= list.size()) {
                      const std::size_t end = std::min(list.find(' ', start), list.size());
                      words.insert(list.substr(start, end - start));
                      start = end + 1;
                    }
                  }
                });
      break;
    case Shell::elvish:
      each_line(std::regex(R"(\$offer ('[^\n]*?)( \}|\n))"), [&](const std::smatch& line) {
        for (const std::string& w : single_quoted_words(line[1].str(), true)) {
          words.insert(w);
        }
      });
      break;
    case Shell::sh:
      break;
    case Shell::nushell:
      // The lists of words: options, offered commands and the words of a value.
      each_line(std::regex(R"((options: |offered: |words: )\[([^\]]*)\])"),
                [&](const std::smatch& line) {
                  const std::regex word("\"([^\"]*)\"");
                  const std::string text = line[2].str();
                  for (auto it = std::sregex_iterator(text.begin(), text.end(), word);
                       it != std::sregex_iterator(); ++it) {
                    words.insert((*it)[1].str());
                  }
                });
      break;
    case Shell::tcsh:
      // Word lists "(a b)", and the fixed words that a backquoted list prints first.
      each_line(std::regex(R"(/\(([^)]*)\)/|printf "%s\\n" ([^;`]*);)"),
                [&](const std::smatch& line) {
                  const std::string list = line[1].matched ? line[1].str() : line[2].str();
                  std::size_t start = 0;
                  while (start < list.size()) {
                    const std::size_t end = std::min(list.find(' ', start), list.size());
                    if (end > start) {
                      words.insert(list.substr(start, end - start));
                    }
                    start = end + 1;
                  }
                });
      break;
    case Shell::xonsh:
      each_line(std::regex(R"(("options": |"offered": |\("words", )\(([^)]*)\))"),
                [&](const std::smatch& line) {
                  for (const std::string& w : single_quoted_words(line[2].str(), false)) {
                    words.insert(w);
                  }
                });
      break;
    case Shell::powershell:
      each_line(std::regex(R"(Add-Candidate ('(?:[^']|'')*'))"), [&](const std::smatch& line) {
        for (const std::string& w : single_quoted_words(line[1].str(), true)) {
          words.insert(w);
        }
      });
      break;
  }
  return words;
}

const std::vector<Shell> k_all_shells = {Shell::bash, Shell::elvish, Shell::fish, Shell::powershell,
                                         Shell::tcsh, Shell::xonsh,  Shell::zsh};

std::string shell_label(Shell shell) {
  return std::string(shell_info(shell).name);
}

// The real-shell tests show what bash, zsh, fish and elvish offer for ravo; PowerShell cannot
// run here, so its script is read instead.
TEST(PowerShellScript, OffersExactlyTheVisibleWordsOfRavo) {
  const Command grammar = build_ravo_cmd();
  const WordSet expected = {
      // commands and visible aliases (help's argument offers the names again)
      "set", "add", "go", "to", "forget", "unset", "delete", "remove", "list", "path", "show",
      "resolve", "mark", "recall", "push", "pop", "shell-complete", "help",
      // options of the root and of the commands
      "-v", "--version", "-h", "--help", "--json", "-p", "--peek", "-a", "--all", "-s", "--shell",
      "-d", "--dir",
      // the values of --shell
      "bash", "elvish", "fish", "powershell", "zsh"};
  const std::string script = generate_completion(Shell::powershell, grammar, "ravo", "ravo");
  EXPECT_EQ(offered_in(Shell::powershell, script), expected);
  // goto is not offered, but must still select go, or `ravo goto <TAB>` offers nothing.
  EXPECT_NE(script.find("'ravo goto' = 'ravo__go'"), std::string::npos);
}

// PowerShell cannot run here, so its script is read instead: it registers for the program and
// runs the binary it was written for, by a path that PowerShell reads back as written, unless
// RAVO_BIN names another.
TEST(PowerShellScript, RunsTheBinaryItNamesForLocationNames) {
  const std::string binary = "/opt/it's \u2018odd\u2019 $HOME/[x]/ravo";
  const std::string script =
      generate_completion(Shell::powershell, build_ravo_cmd(), "ravo", binary);
  for (const std::string_view fragment :
       {"Register-ArgumentCompleter -Native -CommandName 'ravo' -ScriptBlock {",
        "        $bin = '/opt/it''s \u2018\u2018odd\u2019\u2019 $HOME/[x]/ravo'\n"
        "        if ($env:RAVO_BIN) {\n"
        "            $bin = $env:RAVO_BIN\n"
        "        }\n",
        "Get-Command -Name ([WildcardPattern]::Escape($bin)) -CommandType Application",
        "$env:RAVO_COMPLETE_LOCATIONS = '1'"}) {
    EXPECT_NE(script.find(fragment), std::string::npos) << fragment;
  }
}

// A grammar that shares no word with ravo's: every script must follow it, which shows that no
// generator writes a command, option or value of its own.
Command other_grammar() {
  Command root;
  root.name = "tool";
  root.usage_name = "tool";
  root.args.push_back(Arg{.id = "color",
                          .long_name = "color",
                          .action = Action::store_one,
                          .value_type = ValueType::choice,
                          .choices = {"auto", "never"},
                          .help = "When to colour."});
  root.args.push_back(Arg{.id = "trace",
                          .short_name = 't',
                          .long_name = "trace",
                          .action = Action::count,
                          .hidden = true,
                          .help = "Trace."});
  Command fetch;
  fetch.name = "fetch";
  fetch.usage_name = "tool fetch";
  fetch.about = "Fetch it.";
  fetch.aliases = {{"get", true}, {"grab", false}};
  fetch.args.push_back(Arg{.id = "into",
                           .position = 1,
                           .value_type = ValueType::text,
                           .value_hint = ValueHint::directory,
                           .help = "Where to."});
  fetch.args.push_back(Arg{.id = "quiet",
                           .short_name = 'q',
                           .long_name = "quiet",
                           .action = Action::set_true,
                           .help = "Say less."});
  root.commands.push_back(std::move(fetch));
  return root;
}

TEST(Generators, FollowAnyGrammar) {
  const Command grammar = other_grammar();
  const WordSet expected = {"fetch", "get", "--color", "auto", "never", "-q", "--quiet"};
  for (const Shell shell : k_all_shells) {
    SCOPED_TRACE(shell_label(shell));
    const std::string script = generate_completion(shell, grammar, "tool", "tool");
    EXPECT_EQ(offered_in(shell, script), expected);
    for (const std::string_view foreign :
         {"shell-complete", "ravo", "--version", "--peek", "goto", "powershell_ise"}) {
      EXPECT_EQ(script.find(foreign), std::string::npos) << foreign;
    }
  }
}

// True when the braces, brackets and parentheses of a PowerShell script pair up, outside
// strings and comments.
bool powershell_balanced(std::string_view script, std::string& problem) {
  std::string open;
  for (std::size_t i = 0; i < script.size(); ++i) {
    const char c = script[i];
    if (c == '#') {
      i = script.find('\n', i);
      if (i == std::string_view::npos) {
        break;
      }
    } else if (c == '\'') {
      // '' inside single quotes is a quote.
      for (++i; i < script.size(); ++i) {
        if (script[i] == '\'') {
          if (i + 1 < script.size() && script[i + 1] == '\'') {
            ++i;
          } else {
            break;
          }
        }
      }
    } else if (c == '"') {
      // A backtick escapes the next character; $( ) is not used in the generated strings'
      // brackets, so its parentheses are counted outside as well.
      for (++i; i < script.size() && script[i] != '"'; ++i) {
        if (script[i] == '`') {
          ++i;
        }
      }
    } else if (c == '{' || c == '(' || c == '[') {
      open += c;
    } else if (c == '}' || c == ')' || c == ']') {
      const char want = c == '}' ? '{' : c == ')' ? '(' : '[';
      if (open.empty() || open.back() != want) {
        problem = "unmatched '" + std::string(1, c) + "' at offset " + std::to_string(i);
        return false;
      }
      open.pop_back();
    }
  }
  if (!open.empty()) {
    problem = "unclosed '" + open + "'";
    return false;
  }
  return true;
}

// The text of the switch branch that starts with `label {` in a PowerShell script.
std::string powershell_branch(const std::string& script, const std::string& label) {
  const std::size_t start = script.find("            " + label + " {\n");
  if (start == std::string::npos) {
    return {};
  }
  return script.substr(start, script.find("\n            }\n", start) - start);
}

TEST(PowerShellScript, HasTheStructureOfANativeCompleter) {
  const std::string script =
      generate_completion(Shell::powershell, build_ravo_cmd(), "ravo", "ravo");
  std::string problem;
  EXPECT_TRUE(powershell_balanced(script, problem)) << problem;
  // No `using`, which must come before any statement, so that the script can follow the
  // function in the script that shell-complete writes; the types are named in full instead. The
  // completer gets the three standard parameters.
  EXPECT_EQ(script.find("using "), std::string::npos);
  EXPECT_EQ(script.find("[CompletionResult"), std::string::npos);
  EXPECT_NE(script.find("param($wordToComplete, $commandAst, $cursorPosition)"), std::string::npos);

  // Each place offers what the grammar puts there.
  struct Case {
    std::string label;
    std::vector<std::string_view> has;
    std::vector<std::string_view> lacks;
  };
  const std::vector<Case> cases = {
      // The program's own argument takes a directory too, but no name that begins with "-".
      {"'ravo 1'",
       {"Add-Candidate 'set'", "Add-Candidate 'to'", "Add-Candidate 'help'",
        "Add-LocationNames 'left-out'", "Add-Directories"},
       {"'goto'", "'separator'"}},
      {"'ravo'", {"Add-Candidate '-v'", "Add-Candidate '--help'"}, {"'-l'", "'--debug'"}},
      {"'ravo__go 1'", {"Add-LocationNames 'separator'"}, {"Add-Directories"}},
      {"'ravo__forget 1'", {"Add-LocationNames 'separator'"}, {"Add-Directories"}},
      {"'ravo__path 1'", {"Add-LocationNames 'separator'", "Add-Directories"}, {}},
      {"'ravo__push 1'", {"Add-LocationNames 'separator'", "Add-Directories"}, {}},
      {"'ravo__set 2'", {"Add-Directories"}, {"Add-LocationNames"}},
      {"'ravo__mark 1'", {"Add-Directories"}, {}},
      {"'ravo__shell_complete --dir'", {"Add-Directories"}, {}},
      {"'ravo__shell_complete -s'",
       {"Add-Candidate 'bash'", "Add-Candidate 'elvish'", "Add-Candidate 'fish'",
        "Add-Candidate 'powershell'", "Add-Candidate 'zsh'"},
       {}},
      {"'ravo__pop'",
       {"Add-Candidate '-a'", "Add-Candidate '--all'", "Add-Candidate '-p'",
        "Add-Candidate '--peek'"},
       {}},
      {"'ravo__help 1'", {"Add-Candidate 'shell-complete'", "Add-Candidate 'help'"}, {"'add'"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string branch = powershell_branch(script, c.label);
    ASSERT_FALSE(branch.empty());
    for (const std::string_view text : c.has) {
      EXPECT_NE(branch.find(text), std::string::npos) << text;
    }
    for (const std::string_view text : c.lacks) {
      EXPECT_EQ(branch.find(text), std::string::npos) << text;
    }
  }
  // The set command's name is new: nothing is offered for it.
  EXPECT_TRUE(powershell_branch(script, "'ravo__set 1'").empty());

  // A word at the cursor that begins with "-" may be a stored name where a command takes one,
  // which then goes in after "--"; the program's own argument never takes one.
  const std::size_t options = script.find("} elseif (-not $ended -and $wordToComplete.StartsWith");
  const std::size_t positional = script.find("    } else {\n", options);
  ASSERT_NE(options, std::string::npos);
  ASSERT_NE(positional, std::string::npos);
  const std::string options_part = script.substr(options, positional - options);
  for (const std::string_view label :
       {"'ravo__go 1'", "'ravo__forget 1'", "'ravo__path 1'", "'ravo__push 1'"}) {
    EXPECT_NE(options_part.find(std::string(label) + " { Add-LocationNames 'separator' }"),
              std::string::npos)
        << label;
  }
  EXPECT_EQ(options_part.find("'ravo 1'"), std::string::npos);
  EXPECT_NE(script.find(R"($written = "-- '" + ($name -replace)"), std::string::npos);
}

}  // namespace
}  // namespace ravo
