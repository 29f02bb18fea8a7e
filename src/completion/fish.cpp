// The fish completion script: `complete -c` rules whose conditions ask one state function where
// the command line stands, walking the words the way the parser does.
#include "completion/completion.hpp"
#include "completion/shells.hpp"
#include "util/text.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace ravo {
namespace {

// The helpers every fish script starts with: {0} is the function prefix, {1} the program, {2}
// the variable that asks the program for its location names, {3} the root's id and {4} the
// binary, quoted.
constexpr std::string_view k_helpers = R"FISH(
# Prints the location names that {1} has stored, one per line: runs the binary that RAVO_BIN
# names, or else the one this script was written for, whether or not it is on PATH. The variable
# makes it print them and exit before its run begins; `command` passes over a function of the
# same name. A tab would start a description, so names holding one are left out. A name that
# begins with "-" would be taken for an option, and a candidate is one word: with the argument
# "separator" such names come once "--" is on the line, and before that "--" itself is offered;
# with "left-out" they are not offered.
function {0}_location_names --argument-names mode
    set -l bin {4}
    if test -n "$RAVO_BIN"
        set bin $RAVO_BIN
    end
    set -l names ({2}=1 command $bin 2>/dev/null | string match -rv '\t')
    # With no names left, string would read standard input instead.
    set -q names[1]; or return 0
    string match -v -- '-*' $names
    test "$mode" = separator; or return 0
    set -l dashed (string match -- '-*' $names)
    set -q dashed[1]; or return 0
    set -l state ({0}_state)
    if test "$state[3]" = 1
        printf '%s\n' $dashed
    else if contains -- "$(commandline -ct)" '' - --
        # Only where the word at the cursor could still become "--": fish offers a candidate
        # that does not match too, when it finds none that does.
        printf '%s\t%s\n' -- 'names that begin with "-" follow'
    end
end

# Prints where the command line stands before the word at the cursor, one item a line: the id of
# the command, the number of positional arguments given, 1 when "--" ended the options (else 0),
# and the option still waiting for its value (else "none").
function {0}_state
    set -l words (commandline -opc)
    set -e words[1]
    set -l cmd {3}
    set -l positional 0
    set -l ended 0
    set -l pending none
    for word in $words
        if test $pending != none
            set pending none
            continue
        end
        if test $ended = 0
            if test "x$word" = x--
                set ended 1
                continue
            end
            if string match -q -- '-?*' $word
                {0}_takes_value "$cmd" "$word"; and set pending $word
                continue
            end
            if test $positional = 0
                set -l child ({0}_child "$cmd" "$word")
                if test -n "$child"
                    set cmd $child
                    continue
                end
            end
        end
        set positional (math $positional + 1)
    end
    printf '%s\n' $cmd $positional $ended $pending
end

# True when the word at the cursor belongs to the command with id $argv[1].
function {0}_in
    set -l state ({0}_state)
    test "$state[1]" = "$argv[1]"
end

# True when the word at the cursor is positional argument $argv[2] of the command with id
# $argv[1]; with a third argument, only while "--" has not ended the options (command words).
function {0}_at
    set -l state ({0}_state)
    test "$state[1]" = "$argv[1]"; or return 1
    test "$state[4]" = none; or return 1
    test (math $state[2] + 1) = "$argv[2]"; or return 1
    test (count $argv) -lt 3; or test "$state[3]" = 0
end
)FISH";

// `word` escaped for fish's own reading of a `-a` list: every special character behind a
// backslash, so the word stays one literal candidate.
std::string fish_word(std::string_view word) {
  constexpr std::string_view k_specials = " \t\n\\'\"$*?~#(){}[]<>&|;^%";
  std::string escaped;
  for (const char c : word) {
    if (k_specials.find(c) != std::string_view::npos) {
      escaped += '\\';
    }
    escaped += c;
  }
  return escaped;
}

// The `complete` options that offer the values of `arg` (declared on `owner`).
std::string value_options_text(const Command& grammar, const Command& owner, const Arg& arg,
                               std::string_view function) {
  // A non-empty result begins with a space, so callers can append it straight to a rule. An empty
  // one means there is nothing to offer: the option rule then goes on without `-a`, and the
  // positional loop in render_fish drops its rule.
  switch (value_completion(owner, arg)) {
    case ValueCompletion::nothing:
      return "";
    case ValueCompletion::choices: {
      std::string list;
      for (const std::string_view choice : arg.choices) {
        list += (list.empty() ? "" : " ") + fish_word(choice);
      }
      return " -a " + fish_quoted(list);
    }
    case ValueCompletion::directories:
      // Quoting keeps the command substitution as text while the script loads. It runs at
      // completion time, when `commandline -ct` can give the word being typed.
      return " -a " + fish_quoted("(__fish_complete_directories (commandline -ct))");
    case ValueCompletion::location_names:
    case ValueCompletion::locations_and_directories: {
      // The mode word becomes the helper's `mode` argument, which decides how names that begin
      // with "-" are offered. It depends on the command that declares the argument, hence `owner`.
      std::string list = "(" + std::string(function) + "_location_names " +
                         std::string(dash_names_word(dash_names(grammar, owner))) + ")";
      // Both kinds share the helper call above; this one adds a second substitution after a space,
      // so that fish joins the output of the two into one candidate list.
      if (value_completion(owner, arg) == ValueCompletion::locations_and_directories) {
        list += " (__fish_complete_directories (commandline -ct))";
      }
      return " -a " + fish_quoted(list);
    }
    case ValueCompletion::command_names: {
      std::string list;
      // All the names go into one list under the caller's single description. This serves options;
      // positional arguments of this kind get separate rules in render_fish.
      for (const Command& command : grammar.commands) {
        list += (list.empty() ? "" : " ") + fish_word(command.name);
      }
      return " -a " + fish_quoted(list);
    }
  }
  // Each case above returns, so control gets here only with a value outside the listed kinds,
  // which then offers nothing.
  return "";
}

}  // namespace

// Builds the script as text and returns it. The helpers come first, then the two lookup functions
// that the walk in the state function calls, then the `complete` rules whose conditions call that
// state function.
std::string render_fish(const Command& grammar, std::string_view program, std::string_view binary) {
  // The helpers, the lookup functions and the rule conditions are joined only by this prefix, so
  // all of them must use the same one.
  const std::string function = "__" + identifier(program);
  // The root has to come first: its id is the starting point of the walk, and the loop over child
  // words starts after it.
  const std::vector<CommandNode> nodes = command_nodes(grammar, program);
  const std::string head = "complete -c " + fish_quoted(program);

  std::string script = fill(
      "# fish completion for {}. Load it with `source`, or put it in "
      "~/.config/fish/completions.\n",
      {program});
  // The root's id goes into the script bare, as ids do in the `echo` lines and conditions below,
  // so an id must be a plain word to the shell. The binary follows `set -l bin` and therefore
  // arrives already quoted.
  script += substitute(k_helpers, {{"{0}", function},
                                   {"{1}", program},
                                   {"{2}", k_location_names_variable},
                                   {"{3}", nodes.front().id},
                                   {"{4}", fish_quoted(binary)}});

  // The tables the state function reads: options that take a value, and command words.
  script += "\n# True when option $argv[2] of the command with id $argv[1] takes a value.\n";
  script += "function " + function + "_takes_value\n";
  // Command id and option are joined by a space into one key, so the same option can take a value
  // in one command and none in another.
  script += "    switch \"$argv[1] $argv[2]\"\n";
  for (const CommandNode& node : nodes) {
    for (const Arg* arg : value_options(*node.command)) {
      script += "        case";
      // A zero short name means there is no short form. With both forms, one `case` line carries
      // two patterns: for id `c`, they are `c -n` and `c --name`.
      if (arg->short_name != 0) {
        script += " " + fish_quoted(node.id + " -" + arg->short_name);
      }
      if (!arg->long_name.empty()) {
        script += " " + fish_quoted(node.id + " --" + std::string(arg->long_name));
      }
      script += "\n            return 0\n";
    }
  }
  // Anything unmatched is false, including `--name=x`: that word holds its own value, so the walk
  // doesn't wait for another.
  script += "    end\n    return 1\nend\n";

  script +=
      "\n# Prints the id of the command that word $argv[2] selects within the command with id "
      "$argv[1].\n";
  script += "function " + function + "_child\n";
  script += "    switch \"$argv[1] $argv[2]\"\n";
  // Starts at 1 because the root has no parent and no word selects it.
  for (std::size_t n = 1; n < nodes.size(); ++n) {
    const CommandNode& node = nodes[n];
    script += "        case";
    // The parent's id is part of the pattern, so one word may select different commands under
    // different parents. Aliases share a line and lead to the same id.
    for (const std::string_view word : all_words(*node.command)) {
      script += " " + fish_quoted(node.parent_id + " " + std::string(word));
    }
    // With no match the function prints nothing; the walk sees an empty `child` and counts the
    // word as a positional argument.
    script += "\n            echo " + node.id + "\n";
  }
  script += "    end\nend\n";

  script += "\n# Nothing completes to file names unless a rule below says so.\n";
  // This rule has no condition, so it holds at every place on the line. Directories still appear
  // where a rule calls for them through `-a`.
  script += head + " -f\n";

  for (const CommandNode& node : nodes) {
    const Command& command = *node.command;
    script += "\n# " + std::string(command.usage_name) + "\n";
    // `_in` compares only the command id, so a command's options remain on offer however many
    // positional arguments were given.
    const std::string in = " -n " + fish_quoted(function + "_in " + node.id);
    for (const Arg* arg : visible_options(command)) {
      std::string rule = head + in;
      // `-s` and `-l` take the name without its dashes, unlike the patterns in the lookup
      // function, which match the word as typed.
      if (arg->short_name != 0) {
        rule += " -s " + std::string(1, arg->short_name);
      }
      if (!arg->long_name.empty()) {
        rule += " -l " + std::string(arg->long_name);
      }
      if (takes_value(*arg)) {
        // `-x` stays even when there are no candidates: it tells fish that the next word is the
        // option's value and that files don't fit there.
        rule += " -x" + value_options_text(grammar, command, *arg, function);
      }
      rule += " -d " + fish_quoted(arg->help);
      script += rule + "\n";
    }
    for (const Command& child : command.commands) {
      for (const std::string_view word : visible_names(child)) {
        // The third argument of `_at` is only counted; its presence limits the rule to the time
        // before "--". Position 1 means no positional argument so far, the same two conditions
        // under which the walk accepts a child word. The description is quoted once, since fish
        // doesn't expand it again.
        script += head + " -n " + fish_quoted(function + "_at " + node.id + " 1 commands") +
                  " -a " + fish_quoted(fish_word(word)) + " -d " + fish_quoted(child.about) + "\n";
      }
    }
    for (const Arg* arg : positional_chain(command)) {
      // Without a third argument the rule also holds after "--". Positions count from 1: with one
      // argument given, `_at` computes 1 + 1 and matches position 2.
      const std::string at =
          " -n " + fish_quoted(function + "_at " + node.id + " " + std::to_string(arg->position));
      if (value_completion(command, *arg) == ValueCompletion::command_names) {
        // One rule per name, so that each shows its own description.
        for (const Command& named : grammar.commands) {
          script += head + at + " -a " + fish_quoted(fish_word(named.name)) + " -d " +
                    fish_quoted(named.about) + "\n";
        }
        // Going on to the general rule would offer the same names again under the argument's own
        // help text.
        continue;
      }
      const std::string values = value_options_text(grammar, command, *arg, function);
      // No rule is needed here, since the general `-f` rule already keeps file names away.
      if (values.empty()) {
        continue;
      }
      script += head + at + values + " -d " + fish_quoted(arg->help) + "\n";
    }
  }
  return script;
}

}  // namespace ravo
