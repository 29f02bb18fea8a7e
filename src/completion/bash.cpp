// The bash completion script: one `complete -F` function that walks the words before the cursor
// the way the parser does, then offers what the grammar allows at the cursor.
#include "completion/completion.hpp"
#include "completion/shells.hpp"
#include "util/text.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ravo {
namespace {

// The helpers every bash script starts with: {0} is the function prefix, {1} the program, {2}
// the variable that asks the program for its location names and {3} the binary, quoted.
constexpr std::string_view k_helpers = R"BASH(
# Prints the location names that {1} has stored, one per line: runs the binary that RAVO_BIN
# names, or else the one this script was written for, whether or not it is on PATH. The
# variable makes it print them and exit before its run begins; `command` passes over a shell
# function of the same name.
{0}_location_names() {
    local bin
    bin=${RAVO_BIN:-{3}}
    {2}=1 command "$bin" 2>/dev/null
}

# Sets `prefix` to the word at the cursor as the shell will read it, `quote` to the quote that
# opens it, if any, and `tilde` to the "~" or "~user" that starts it, unquoted and followed by
# "/", which the shell expands and completion leaves as typed.
{0}_dequote() {
    local word=$1 c
    local -i i
    prefix=""
    quote=""
    tilde=""
    if [[ $word == [\'\"]* ]]; then
        quote=${word:0:1}
        word=${word:1}
    elif [[ $word == "~"*/* ]]; then
        tilde=${word%%/*}
        [[ ${tilde:1} == *[!A-Za-z0-9._-]* ]] && tilde=""
    fi
    for (( i = 0; i < ${#word}; i++ )); do
        c=${word:i:1}
        if [[ $c == '\' && $quote != "'" ]] && (( i + 1 < ${#word} )); then
            i+=1
            c=${word:i:1}
        fi
        prefix+=$c
    done
}

# Offers each argument that starts with `prefix`, written so that the shell reads it back as
# one word within the quote the word at the cursor opened. With --paths first, the arguments
# are paths that compgen found, which keep the `tilde` of the word at the cursor as typed.
{0}_offer() {
    local word written paths=0
    if [[ $1 == --paths ]]; then
        paths=1
        shift
    fi
    for word in "$@"; do
        [[ -n $word && $word == "$prefix"* ]] || continue
        case $quote in
            "'")
                # A quote closes the quotes, and an escaped one and a quote that reopens them
                # follow: readline adds the closing quote after the last word.
                written=${word//"'"/"'\\''"}
                ;;
            '"')
                # History expansion acts on '!' even inside double quotes.
                [[ $word == *'!'* ]] && continue
                written=${word//\\/\\\\}
                written=${written//\"/\\\"}
                written=${written//\$/\\\$}
                written=${written//\`/\\\`}
                ;;
            *)
                if ((paths)) && [[ -n $tilde && $word == "$tilde"/* ]]; then
                    printf -v written '%q' "${word:${#tilde}}"
                    written=$tilde$written
                else
                    printf -v written '%q' "$word"
                fi
                ;;
        esac
        COMPREPLY+=("$written")
    done
}

# Offers the stored location names. A name that begins with "-" would be taken for an option:
# with the argument "separator" it is offered after "--", which goes in with it unless "--"
# came before (or a quote opens the word, where it cannot); with "left-out" it is not offered.
{0}_offer_location_names() {
    local -a names dashed=()
    local name written
    mapfile -t names < <({0}_location_names)
    for name in "${names[@]}"; do
        if [[ $name == -* ]]; then
            dashed+=("$name")
        else
            {0}_offer "$name"
        fi
    done
    if [[ $1 != separator ]] || (( ${#dashed[@]} == 0 )); then
        return 0
    fi
    if (( options_ended )); then
        {0}_offer "${dashed[@]}"
        return 0
    fi
    [[ -z $quote ]] || return 0
    for name in "${dashed[@]}"; do
        [[ $name == "$prefix"* ]] || continue
        printf -v written '%q' "$name"
        COMPREPLY+=("-- $written")
    done
}

# Offers the stored location names (as {0}_offer_location_names with the argument $1) and the
# directories that start with `prefix`, each with its slash.
{0}_offer_locations_and_directories() {
    local dir
    local -a dirs=()
    {0}_offer_location_names "$1"
    # compgen expands a leading "~", which the shell leaves alone when it is quoted, escaped or
    # not followed by "/" yet: the directories would be others than the word names.
    if [[ $prefix != "~"* || -n $tilde ]]; then
        while IFS= read -r dir; do
            dirs+=("${dir%/}/")
        done < <(compgen -d -- "$prefix")
    fi
    {0}_offer --paths "${dirs[@]}"
    # A directory alone is completed up to its slash, ready for the next component.
    if (( ${#COMPREPLY[@]} == 1 )) && [[ ${COMPREPLY[0]} == */ ]]; then
        compopt -o nospace 2>/dev/null
    fi
}

# Offers the directories that start with `prefix`; readline quotes them and adds the slash.
{0}_offer_directories() {
    local dir
    compopt -o filenames 2>/dev/null
    while IFS= read -r dir; do
        COMPREPLY+=("$dir")
    done < <(compgen -d -- "$prefix")
}
)BASH";

// `words` as arguments of the offer helper.
template <typename Words>
std::string offer_line(std::string_view function, const Words& words) {
  // For the function `_ravo` and the words push and pop this gives `_ravo_offer` followed by both
  // words, each quoted into a single argument. No words give a bare call, which offers nothing.
  // The first word must not be "--paths", which the helper takes as its own flag.
  std::string line(function);
  line += "_offer";
  for (const auto& word : words) {
    line += ' ';
    line += posix_quoted(word);
  }
  return line;
}

// The case pattern "'ID WORD'|'ID WORD2'" for the given words of command `id`.
template <typename Words>
std::string patterns(std::string_view id, const Words& words) {
  // Quoting keeps the space inside one pattern and makes glob characters in a word literal.
  // `words` must not be empty: the result would be empty too, and the callers put ")" right after
  // it, which bash cannot parse as a case branch.
  std::string text;
  for (const auto& word : words) {
    if (!text.empty()) {
      text += '|';
    }
    text += posix_quoted(std::string(id) + " " + std::string(word));
  }
  return text;
}

// The shell line that offers the values of `arg` (declared on `owner`).
std::string value_offer(const Command& grammar, const Command& owner, const Arg& arg,
                        std::string_view function) {
  // The result is one command without a line break, so callers can put it in front of ";;" or on a
  // line of its own. Free text gives ":", which does nothing and leaves COMPREPLY empty.
  switch (value_completion(owner, arg)) {
    case ValueCompletion::nothing:
      return ":";
    case ValueCompletion::choices:
      return offer_line(function, arg.choices);
    case ValueCompletion::directories:
      return std::string(function) + "_offer_directories";
    case ValueCompletion::location_names:
      // The mode goes to the helper as its first argument: "left-out" when `owner` is the root
      // itself, "separator" for the commands below it.
      return std::string(function) + "_offer_location_names " +
             std::string(dash_names_word(dash_names(grammar, owner)));
    case ValueCompletion::locations_and_directories:
      return std::string(function) + "_offer_locations_and_directories " +
             std::string(dash_names_word(dash_names(grammar, owner)));
    // Only the root's direct children count, each by its main name: aliases are left out, and
    // there is no check for hidden commands.
    case ValueCompletion::command_names: {
      std::vector<std::string_view> names;
      for (const Command& command : grammar.commands) {
        names.push_back(command.name);
      }
      return offer_line(function, names);
    }
  }
  // Reached only by a value outside the enumerators, since each case above returns.
  return ":";
}

}  // namespace

// Writes the script from top to bottom: the helpers, then one function whose case tables are
// generated from the grammar, then its registration. At completion time that function walks the
// words before the cursor to learn the command, the number of positional arguments and whether an
// option awaits its value. It then handles the cursor word as an option's value, an option or a
// positional argument, in that order, and returns after the first that applies.
std::string render_bash(const Command& grammar, std::string_view program, std::string_view binary) {
  // `identifier` turns "my-tool" into "my_tool", so the function becomes `_my_tool`. The helpers
  // take this prefix as well, which ties their names to the calls written below.
  const std::string function = "_" + identifier(program);
  // The ids made here are the values `cmd` takes in the script, so every case pattern below has to
  // be built from the same list. The nodes point into `grammar`.
  const std::vector<CommandNode> nodes = command_nodes(grammar, program);

  std::string script =
      fill("# bash completion for {}. Load it with `source` in bash 4 or later.\n", {program});
  // Replacement is a single pass, so a binary path that itself contains "{0}" stays as it is. The
  // helper text must write `$1` and not `${1}`, because the "{1}" inside the latter would be
  // replaced by the program's name.
  script += substitute(k_helpers, {{"{0}", function},
                                   {"{1}", program},
                                   {"{2}", k_location_names_variable},
                                   {"{3}", posix_quoted(binary)}});
  script += "\n# Completes the word at the cursor (COMP_WORDS[COMP_CWORD]) for ";
  script += program;
  script += ".\n";
  script += function + "() {\n";
  // `prefix`, `quote` and `tilde` are declared here although `_dequote` sets them: bash functions
  // see their caller's locals, so the helpers share them without leaving variables in the user's
  // shell. The id needs no quotes, as it has only letters, digits and underscores.
  script += "    local cur=${COMP_WORDS[COMP_CWORD]} cmd=" + nodes.front().id +
            " pending=\"\" word prefix quote tilde\n";
  // The integer attribute makes `positional+=1` an addition; without it the text "0" would grow to
  // "01". The location-name helper reads `options_ended` from here.
  script += "    local -i i positional=0 options_ended=0\n";
  // The helpers only append to COMPREPLY, so candidates left from an earlier completion have to be
  // cleared first.
  script += "    COMPREPLY=()\n";
  // Word 0 is the program, and the word at the cursor is left out because it is completed, not
  // parsed.
  script += "    for (( i = 1; i < COMP_CWORD; i++ )); do\n";
  script += "        word=${COMP_WORDS[i]}\n";
  // The word after an option that takes a value is consumed whatever it looks like, even "--", so
  // it is neither counted as positional nor taken for a command. For `--dir=x` the words are
  // "--dir", "=" and "x": the first sets `pending`, the second leaves it set and the third clears
  // it.
  script += "        if [[ -n $pending ]]; then\n";
  script +=
      "            # bash splits \"--dir=x\" at the \"=\", which still belongs to the option.\n";
  script += "            [[ $word == = ]] || pending=\"\"\n";
  script += "            continue\n";
  script += "        fi\n";
  // Once "--" has been seen, each later word is counted as positional, even one that looks like an
  // option or a command.
  script += "        if (( ! options_ended )); then\n";
  script += "            if [[ $word == -- ]]; then\n";
  script += "                options_ended=1\n";
  script += "                continue\n";
  script += "            fi\n";
  // The pattern asks for at least one character after the dash, so a lone "-" counts as a
  // positional argument. An option without a value matches no branch of the case and is just
  // skipped.
  script += "            if [[ $word == -?* ]]; then\n";
  script += "                case \"$cmd $word\" in\n";
  // Hidden options belong here too, or their values would be counted as positional arguments.
  // `pending` keeps the command with the option word, because the same word may mean something
  // else under another command. With no such options the case is empty, which bash accepts.
  for (const CommandNode& node : nodes) {
    for (const Arg* arg : value_options(*node.command)) {
      script += "                    " + patterns(node.id, option_words(*arg)) +
                ") pending=\"$cmd $word\" ;;\n";
    }
  }
  script += "                esac\n";
  script += "                continue\n";
  script += "            fi\n";
  // A word selects a command only while no positional argument has been counted: in `ravo foo
  // push`, "foo" is positional and so "push" is one as well.
  script += "            if (( positional == 0 )); then\n";
  script += "                case \"$cmd $word\" in\n";
  // Starts at 1 because the root has no parent and no word selects it. With `cmd` at "ravo", the
  // word "push" sets it to "ravo__push"; `positional` stays 0, so a child of that command can
  // still follow. Hidden aliases are matched too, since a user may have typed one.
  for (std::size_t n = 1; n < nodes.size(); ++n) {
    const CommandNode& node = nodes[n];
    script += "                    " + patterns(node.parent_id, all_words(*node.command)) +
              ")\n                        cmd=" + node.id +
              "\n                        continue\n                        ;;\n";
  }
  script += "                esac\n";
  script += "            fi\n";
  script += "        fi\n";
  script += "        positional+=1\n";
  script += "    done\n";
  // Has to come before any offer, since the helpers filter on the `prefix` it sets. The tests
  // below still look at `cur`, the word as typed with its quotes.
  script += "    " + function + "_dequote \"$cur\"\n";

  // The value of an option given just before the cursor.
  script += "    if [[ -n $pending ]]; then\n";
  // With the cursor right after `--dir=`, the word there is the "=" itself. It is not part of the
  // value, so the prefix is emptied and all values are offered.
  script += "        [[ $cur == = ]] && prefix=\"\"\n";
  script += "        case $pending in\n";
  // These patterns repeat the ones that set `pending` in the walk; both loops must cover the same
  // options, or a value would be awaited and nothing offered for it.
  for (const CommandNode& node : nodes) {
    for (const Arg* arg : value_options(*node.command)) {
      script += "            " + patterns(node.id, option_words(*arg)) + ") " +
                value_offer(grammar, *node.command, *arg, function) + " ;;\n";
    }
  }
  script += "        esac\n";
  // Returns even when nothing was offered, so that an option's value is not completed as a command
  // or a positional argument.
  script += "        return 0\n";
  script += "    fi\n";

  // Options: only those the grammar shows.
  script += "    if (( ! options_ended )) && [[ $cur == -* ]]; then\n";
  script += "        case $cmd in\n";
  for (const CommandNode& node : nodes) {
    const std::vector<std::string> words = offered_option_words(*node.command);
    if (words.empty()) {
      continue;
    }
    script += "            " + node.id + ") " + offer_line(function, words) + " ;;\n";
  }
  script += "        esac\n";
  // A stored name may begin with "-" too, where a command takes one.
  script += "        case \"$cmd $(( positional + 1 ))\" in\n";
  for (const CommandNode& node : nodes) {
    for (const Arg* arg : positional_chain(*node.command)) {
      if (offers_dashed_names(grammar, *node.command, *arg)) {
        // "separator" can be written out because `offers_dashed_names` holds only in that mode.
        // `options_ended` is 0 in this branch, so the helper puts "-- " before each name.
        script += "            " + posix_quoted(node.id + " " + std::to_string(arg->position)) +
                  ") " + std::string(function) + "_offer_location_names separator ;;\n";
      }
    }
  }
  script += "        esac\n";
  script += "        return 0\n";
  script += "    fi\n";

  // Positional arguments, and at the first position of a command with children, those.
  script += "    case \"$cmd $(( positional + 1 ))\" in\n";
  for (const CommandNode& node : nodes) {
    const Command& command = *node.command;
    for (const Arg* arg : positional_chain(command)) {
      std::string body;
      // At position 1 the word may still select a child, so both the children and the argument's
      // own values are offered. After "--" the walk no longer recognises commands, and the
      // arithmetic test then skips the children.
      if (arg->position == 1 && !command.commands.empty()) {
        body += "            (( options_ended )) || " +
                offer_line(function, offered_child_words(command)) + "\n";
      }
      body += "            " + value_offer(grammar, command, *arg, function) + "\n";
      script += "        " + posix_quoted(node.id + " " + std::to_string(arg->position)) + ")\n" +
                body + "            ;;\n";
    }
    // The loop above writes no branch for a command that has children but no positional arguments,
    // so its children get their own branch at position 1.
    if (positional_chain(command).empty() && !command.commands.empty()) {
      script += "        " + posix_quoted(node.id + " 1") +
                ")\n            (( options_ended )) || " +
                offer_line(function, offered_child_words(command)) + "\n            ;;\n";
    }
  }
  script += "    esac\n";
  // Keeps the status of the last test or helper from becoming the status of the completion
  // function.
  script += "    return 0\n";
  script += "}\n\n";
  // The program's name goes in unquoted, so it must be a word that the shell reads as itself.
  script += "complete -F " + function + " " + std::string(program) + "\n";
  return script;
}

}  // namespace ravo
