// The tcsh completion: `complete` rules, which look at the words just before the cursor (tcsh
// keeps no state across them): an option's value after the option, a command's first argument
// after the command word, its second after the one before, and the program's own first word.
#include "completion/completion.hpp"
#include "completion/shells.hpp"
#include "util/text.hpp"

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ravo {
namespace {

// The backquoted commands of the word lists: {0} is the variable that asks the program for its
// location names, {1} the variable that holds the binary. tcsh splits the output into words at
// blanks, so names that hold one are left out rather than offered in pieces; a "/" would end the
// list, so find writes the directories' slashes in octal.
constexpr std::string_view k_names = "`env {0}=1 ${1}:q | grep -v \"[[:space:]]\"`";
constexpr std::string_view k_names_and_directories =
    "`env {0}=1 ${1}:q | grep -v \"[[:space:]]\"; "
    "find . -mindepth 1 -maxdepth 1 -type d ! -name \".*\" -printf \"%P\\057\\n\"`";

// A word list of `complete`: "(a b c)".
std::string word_list(const std::vector<std::string>& words) {
  std::string list = "(";
  for (const std::string& word : words) {
    list += (list.size() > 1 ? " " : "") + word;
  }
  return list + ")";
}

// The list that the values of `arg` (declared on `owner`) complete from, or "" for none.
std::string value_list(const Command& grammar, const Command& owner, const Arg& arg,
                       std::string_view bin_variable) {
  switch (value_completion(owner, arg)) {
    case ValueCompletion::nothing:
      return "";
    case ValueCompletion::choices:
      return word_list({arg.choices.begin(), arg.choices.end()});
    case ValueCompletion::directories:
      return "d";
    case ValueCompletion::location_names:
      return substitute(k_names, {{"{0}", k_location_names_variable}, {"{1}", bin_variable}});
    case ValueCompletion::locations_and_directories:
      return substitute(k_names_and_directories,
                        {{"{0}", k_location_names_variable}, {"{1}", bin_variable}});
    case ValueCompletion::command_names: {
      std::vector<std::string> names;
      for (const Command& command : grammar.commands) {
        names.emplace_back(command.name);
      }
      return word_list(names);
    }
  }
  return "";
}

// The positional argument of `command` at `position`, or nullptr.
const Arg* positional_at(const Command& command, int position) {
  for (const Arg* arg : positional_chain(command)) {
    if (arg->position == position) {
      return arg;
    }
  }
  return nullptr;
}

}  // namespace

std::string render_tcsh(const Command& grammar, std::string_view program, std::string_view binary) {
  const std::string bin = "__" + identifier(program) + "_complete_bin";
  std::vector<std::string> rules;
  std::vector<std::string> choice_rules;
  std::vector<std::string> options;
  // The values of options, after the option: every command's, as the rules cannot tell the
  // commands apart there; so are the options themselves, which go first, for a word that
  // starts with "-".
  std::set<std::string> seen;
  std::set<std::string> offered;
  for (const CommandNode& node : command_nodes(grammar, program)) {
    for (const std::string& word : offered_option_words(*node.command)) {
      if (offered.insert(word).second) {
        options.push_back(word);
      }
    }
    for (const Arg* arg : value_options(*node.command)) {
      const std::string list = value_list(grammar, *node.command, *arg, bin);
      for (const std::string& word : option_words(*arg)) {
        if (list.empty() || !seen.insert(word).second) {
          continue;
        }
        rules.push_back("n/" + word + "/" + list + "/");
        if (word.starts_with("--") && list.starts_with("(")) {
          choice_rules.push_back("c/" + word + "=/" + list + "/");
        }
      }
    }
  }
  // A command's arguments, after its word: the first one's values, or its options when it
  // takes none; the second one's after the word before.
  for (const Command& command : grammar.commands) {
    const Arg* first = positional_at(command, 1);
    std::string list = first != nullptr ? value_list(grammar, command, *first, bin) : "";
    if (first != nullptr && list.empty()) {
      // Free text, such as a new name: nothing to offer, and what it is.
      list = "x:" + std::string(value_name_of(*first));
    } else if (list.empty()) {
      list = word_list(offered_option_words(command));
    }
    const Arg* second = positional_at(command, 2);
    const std::string second_list =
        second != nullptr ? value_list(grammar, command, *second, bin) : "";
    for (const std::string_view word : all_words(command)) {
      rules.push_back("n/" + std::string(word) + "/" + list + "/");
      if (!second_list.empty()) {
        rules.push_back("N/" + std::string(word) + "/" + second_list + "/");
      }
    }
  }
  // The program's first word: an option, a command, or the argument of its own.
  std::vector<std::string> first_words = offered_option_words(grammar);
  for (const std::string_view word : offered_child_words(grammar)) {
    first_words.emplace_back(word);
  }
  std::string first_list = word_list(first_words);
  if (const Arg* own = positional_at(grammar, 1)) {
    const std::string values = value_list(grammar, grammar, *own, bin);
    if (values.starts_with("`")) {
      first_list = R"(`printf "%s\n" )" + first_list.substr(1, first_list.size() - 2) + "; " +
                   values.substr(1);
    }
  }
  rules.push_back("p/1/" + first_list + "/");

  std::vector<std::string> all = choice_rules;
  all.push_back("C/-*/" + word_list(options) + "/");
  all.insert(all.end(), rules.begin(), rules.end());

  std::string script = fill("    # tcsh completion for {}.\n", {program});
  script += "    set " + bin + " = " + posix_quoted(binary) + "\n";
  script += "    complete " + std::string(program);
  for (const std::string& rule : all) {
    script += " \\\n        " + posix_quoted(rule);
  }
  return script + "\n";
}

}  // namespace ravo
