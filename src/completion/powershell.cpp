// The PowerShell completion script: a native argument completer that walks the words the way
// the parser does, then offers what the grammar allows for the word at the cursor.
#include "completion/completion.hpp"
#include "completion/shells.hpp"
#include "util/text.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace ravo {
namespace {

// The start of every PowerShell script: {0} is the program, {1} the variable that asks it for
// its location names and {2} the binary, quoted.
constexpr std::string_view k_head = R"PS1(
Register-ArgumentCompleter -Native -CommandName '{0}' -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)

    $results = [System.Collections.Generic.List[System.Management.Automation.CompletionResult]]::new()

    # Offers $Text when it starts with the word at the cursor, quoted when PowerShell would
    # otherwise split or expand it.
    function Add-Candidate([string]$Text, [string]$Tooltip, [string]$Type = 'ParameterValue') {
        if (-not $Text.StartsWith($wordToComplete, [System.StringComparison]::Ordinal)) {
            return
        }
        $written = $Text
        if ($Text -match "[\s`$'`"``(){}\[\];,&|@#<>\u2018\u2019\u201A\u201B]") {
            $written = "'" + ($Text -replace "(['\u2018\u2019\u201A\u201B])", '$1$1') + "'"
        }
        if (-not $Tooltip) {
            $Tooltip = $Text
        }
        $results.Add([System.Management.Automation.CompletionResult]::new($written, $Text, $Type, $Tooltip))
    }

    # The location names that {0} has stored, one per line: from the binary that RAVO_BIN names,
    # or else the one this script was written for, whether or not it is on PATH. The variable
    # makes it print them and exit before its run begins; only an application is run, never a
    # function or alias. A name that begins with "-" would be taken for an option: with the mode
    # 'separator' it is offered after "--", which goes in with it unless "--" came before; with
    # 'left-out' it is not offered.
    function Add-LocationNames([string]$Mode) {
        $bin = {2}
        if ($env:RAVO_BIN) {
            $bin = $env:RAVO_BIN
        }
        # Escaped, so that brackets and other wildcard characters in a path stay literal.
        $application = Get-Command -Name ([WildcardPattern]::Escape($bin)) -CommandType Application `
            -ErrorAction SilentlyContinue | Select-Object -First 1
        if (-not $application) {
            return
        }
        $saved = $env:{1}
        $env:{1} = '1'
        try {
            $names = @(& $application 2>$null)
        } finally {
            $env:{1} = $saved
        }
        foreach ($name in $names) {
            if (-not $name) {
                continue
            }
            if (-not $name.StartsWith('-') -or ($Mode -ceq 'separator' -and $ended)) {
                Add-Candidate $name
            } elseif ($Mode -ceq 'separator' -and
                      $name.StartsWith($wordToComplete, [System.StringComparison]::Ordinal)) {
                # Quoted, so that PowerShell passes the name as it stands.
                $written = "-- '" + ($name -replace "(['\u2018\u2019\u201A\u201B])", '$1$1') + "'"
                $results.Add([System.Management.Automation.CompletionResult]::new($written, $name, 'ParameterValue', $name))
            }
        }
    }

    # The directories (not other files) that start with the word at the cursor.
    function Add-Directories {
        foreach ($candidate in [CompletionCompleters]::CompleteFilename($wordToComplete)) {
            if ($candidate.ResultType -eq [System.Management.Automation.CompletionResultType]::ProviderContainer) {
                $results.Add($candidate)
            }
        }
    }

    # The words before the one at the cursor, as the command line gives them.
    $words = @()
    foreach ($element in @($commandAst.CommandElements | Select-Object -Skip 1)) {
        if ($element.Extent.EndOffset -ge $cursorPosition) {
            break
        }
        if ($element -is [System.Management.Automation.Language.StringConstantExpressionAst]) {
            $words += $element.Value
        } else {
            $words += $element.Extent.Text
        }
    }
)PS1";

// The lines that offer the values of `arg` (declared on `owner`), or "" for free text.
std::string value_offer(const Command& grammar, const Command& owner, const Arg& arg,
                        std::string_view indent) {
  // Each line built here carries `indent` and its own line break, so a caller can paste the result
  // straight into a switch clause. When nothing is added the string stays empty, which the
  // positional loop below uses to leave the clause out.
  std::string lines;
  switch (value_completion(owner, arg)) {
    case ValueCompletion::nothing:
      break;
    case ValueCompletion::choices:
      // The choices share one tooltip, the argument's help. Both strings go through
      // powershell_quoted, so a quote or `$` in the grammar stays text in the generated script.
      for (const std::string_view choice : arg.choices) {
        lines += std::string(indent) + "Add-Candidate " + powershell_quoted(choice) + " " +
                 powershell_quoted(arg.help) + "\n";
      }
      break;
    case ValueCompletion::directories:
      lines += std::string(indent) + "Add-Directories\n";
      break;
    // The mode depends on the command that owns the argument. It is written between plain single
    // quotes without escaping, so it must be a bare word; Add-LocationNames compares it with
    // 'separator' and leaves dashed names out for any other word.
    case ValueCompletion::location_names:
      lines += std::string(indent) + "Add-LocationNames '" +
               std::string(dash_names_word(dash_names(grammar, owner))) + "'\n";
      break;
    // Candidates keep the order in which they are added to $results, so stored names come before
    // directories.
    case ValueCompletion::locations_and_directories:
      lines += std::string(indent) + "Add-LocationNames '" +
               std::string(dash_names_word(dash_names(grammar, owner))) + "'\n";
      lines += std::string(indent) + "Add-Directories\n";
      break;
    case ValueCompletion::command_names:
      // These are the commands directly under the root of the grammar, whichever command owns the
      // argument, each by its main name with its description as tooltip.
      for (const Command& command : grammar.commands) {
        lines += std::string(indent) + "Add-Candidate " + powershell_quoted(command.name) + " " +
                 powershell_quoted(command.about) + "\n";
      }
      break;
  }
  return lines;
}

}  // namespace

// The script is put together in the order it runs: helper functions, lookup tables, the walk over
// the earlier words, then the offers. The walk leaves its findings in $cmd, $positional, $ended
// and $pending, and the offers read them. Add-LocationNames also reads $ended from the enclosing
// scope, so it may only be called after the walk.
std::string render_powershell(const Command& grammar, std::string_view program,
                              std::string_view binary) {
  // The root comes first in this list. Node ids tie the parts of the script together: table keys,
  // $cmd and switch labels are built from the same id, so they have to be spelled alike
  // everywhere.
  const std::vector<CommandNode> nodes = command_nodes(grammar, program);

  std::string script = fill(
      "# PowerShell completion for {}. Load it by dot-sourcing the file (. FILE), or from "
      "$PROFILE.\n",
      {program});
  // The template is full of PowerShell braces, and its quoting pattern even holds a literal `{}`,
  // so numbered markers are replaced instead of using fill. The binary arrives with its quotes on,
  // which is why {2} stands bare in the template while {0} sits between quotes.
  script += substitute(
      k_head,
      {{"{0}", program}, {"{1}", k_location_names_variable}, {"{2}", powershell_quoted(binary)}});

  // The tables of the walk: options that take a value, and the words that select a command.
  script += "\n    # Options that take a value, by command id and option word.\n";
  // A key is the id, a space and the option word: id `a` with option `-x` gives 'a -x'. PowerShell
  // rejects a hashtable literal with duplicate keys and ignores case in them, so the keys of one
  // table must differ in more than case.
  script += "    $valueOptions = @{\n";
  for (const CommandNode& node : nodes) {
    for (const Arg* arg : value_options(*node.command)) {
      for (const std::string& word : option_words(*arg)) {
        script += "        " + powershell_quoted(node.id + " " + word) + " = $true\n";
      }
    }
  }
  script += "    }\n";
  script += "    # The command each word selects, by the id of the command it is given to.\n";
  script += "    $children = @{\n";
  // Starts at 1 because the root has no parent and no word selects it; it is the walk's starting
  // value instead.
  for (std::size_t n = 1; n < nodes.size(); ++n) {
    const CommandNode& node = nodes[n];
    // The walk looks words up by all_words, while the menu further down offers visible_names, so
    // the two lists can differ. Several words may lead to the same id, so $cmd ends up the same
    // whichever of them was typed.
    for (const std::string_view word : all_words(*node.command)) {
      script += "        " + powershell_quoted(node.parent_id + " " + std::string(word)) + " = " +
                powershell_quoted(node.id) + "\n";
    }
  }
  script += "    }\n";

  // The order of the tests matters. A pending value is skipped first, so even `--` or a command
  // name is consumed as an option's value. A lone `-` is too short for an option and counts as
  // positional. Command words are only looked up before the first positional. For `sub -x v p`,
  // where `sub` is a child whose `-x` takes a value: $cmd moves to the child, `-x` sets $pending,
  // `v` clears it and `p` makes $positional 1. If $pending is still set after the loop, the cursor
  // is on that option's value.
  script += R"PS1(
    # Where the words before the cursor leave the command line. Hashtable keys ignore case, so
    # each lookup checks the word it found as well.
    $cmd = )PS1" +
            powershell_quoted(nodes.front().id) + R"PS1(
    $positional = 0
    $ended = $false
    $pending = ''
    foreach ($word in $words) {
        if ($pending) {
            $pending = ''
            continue
        }
        if (-not $ended) {
            if ($word -ceq '--') {
                $ended = $true
                continue
            }
            if ($word.Length -gt 1 -and $word.StartsWith('-')) {
                $key = "$cmd $word"
                if ($valueOptions.Keys -ccontains $key) {
                    $pending = $key
                }
                continue
            }
            $key = "$cmd $word"
            if ($positional -eq 0 -and ($children.Keys -ccontains $key)) {
                $cmd = $children[$key]
                continue
            }
        }
        $positional += 1
    }
)PS1";

  // The value of an option given just before the cursor.
  script += "\n    if ($pending) {\n        switch -CaseSensitive ($pending) {\n";
  // $pending holds the table key itself, so the labels here must be built exactly like the keys of
  // $valueOptions. This branch is tested before the one for options, so a value that begins with
  // `-` is not completed as an option.
  for (const CommandNode& node : nodes) {
    for (const Arg* arg : value_options(*node.command)) {
      // Built once per argument, since the different spellings of an option take the same values.
      const std::string offer = value_offer(grammar, *node.command, *arg, "                ");
      for (const std::string& word : option_words(*arg)) {
        script += "            " + powershell_quoted(node.id + " " + word) + " {\n" + offer +
                  "            }\n";
      }
    }
  }
  script += "        }\n";

  // Options: only those the grammar shows.
  script += "    } elseif (-not $ended -and $wordToComplete.StartsWith('-')) {\n";
  // A PowerShell switch ignores case unless told otherwise; without -CaseSensitive, labels that
  // differ only in case would both match.
  script += "        switch -CaseSensitive ($cmd) {\n";
  for (const CommandNode& node : nodes) {
    const std::vector<const Arg*> options = visible_options(*node.command);
    if (options.empty()) {
      continue;
    }
    script += "            " + powershell_quoted(node.id) + " {\n";
    for (const Arg* arg : options) {
      for (const std::string& word : option_words(*arg)) {
        // The third argument replaces Add-Candidate's default type 'ParameterValue', marking the
        // entry as an option. Add-Candidate itself drops the words that do not start with what was
        // typed.
        script += "                Add-Candidate " + powershell_quoted(word) + " " +
                  powershell_quoted(arg->help) + " 'ParameterName'\n";
      }
    }
    script += "            }\n";
  }
  script += "        }\n";
  // A stored name may begin with "-" too, where a command takes one.
  script += "        switch -CaseSensitive (\"$cmd $($positional + 1)\") {\n";
  // $positional counts the arguments already given, from 0, while arg->position counts from 1,
  // hence the added 1 in the label. $ended is false in this branch, so a stored name `-x` is
  // inserted as `-- '-x'`. Names without a leading dash are filtered out, because the word at the
  // cursor starts with one.
  for (const CommandNode& node : nodes) {
    for (const Arg* arg : positional_chain(*node.command)) {
      if (offers_dashed_names(grammar, *node.command, *arg)) {
        script += "            " +
                  powershell_quoted(node.id + " " + std::to_string(arg->position)) +
                  " { Add-LocationNames 'separator' }\n";
      }
    }
  }
  script += "        }\n";

  // Positional arguments, and at the first position of a command with children, those.
  script += "    } else {\n";
  // Reached when the word does not start with `-`, or when `--` came before it. With one argument
  // given to id `a`, the subject is 'a 2'; a position without a clause offers nothing.
  script += "        switch -CaseSensitive (\"$cmd $($positional + 1)\") {\n";
  for (const CommandNode& node : nodes) {
    const Command& command = *node.command;
    std::string children_offer;
    if (!command.commands.empty()) {
      // The test is repeated inside the generated clause because the walk takes no word after `--`
      // as a command, whereas the positional values of the same clause remain valid there.
      children_offer = "                if (-not $ended) {\n";
      for (const Command& child : command.commands) {
        for (const std::string_view word : visible_names(child)) {
          children_offer += "                    Add-Candidate " + powershell_quoted(word) + " " +
                            powershell_quoted(child.about) + "\n";
        }
      }
      children_offer += "                }\n";
    }
    // Records whether the child commands were already written together with the argument at
    // position 1, so that they are not offered a second time after the loop.
    bool first_done = false;
    for (const Arg* arg : positional_chain(command)) {
      std::string body = value_offer(grammar, command, *arg, "                ");
      // Both are possible at the first position, so they share one clause, with the commands ahead
      // of the argument's values.
      if (arg->position == 1 && !children_offer.empty()) {
        body = children_offer + body;
        first_done = true;
      }
      // An argument with free text gets no clause, unless child commands were just put in front of
      // it.
      if (body.empty()) {
        continue;
      }
      script += "            " + powershell_quoted(node.id + " " + std::to_string(arg->position)) +
                " {\n" + body + "            }\n";
    }
    // Covers a command that has children but no argument at position 1: the loop above had no
    // clause to attach them to, so they get their own.
    if (!first_done && !children_offer.empty()) {
      script += "            " + powershell_quoted(node.id + " 1") + " {\n" + children_offer +
                "            }\n";
    }
  }
  script += "        }\n";
  script += "    }\n\n";
  // Left as a bare expression, the list becomes the output of the script block, which is how
  // PowerShell receives the candidates. The helpers add to this list and write no output of their
  // own.
  script += "    $results\n";
  // Closes the script block that the head opened after -ScriptBlock.
  script += "}\n";
  return script;
}

}  // namespace ravo
