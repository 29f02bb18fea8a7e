// The elvish completion script: an arg-completer that walks the words the way the parser does,
// then offers what the grammar allows for the word at the cursor.
#include "completion/completion.hpp"
#include "completion/shells.hpp"
#include "util/text.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ravo {
namespace {

// The start of every elvish script, the completer that the end registers: {0} is the program,
// {1} the variable that asks it for its location names and {2} the binary, quoted.
constexpr std::string_view k_head = R"ELV(
use path
use str

var completer = {|@words|
  var current = $words[-1]

  # Offers each candidate that starts with the word at the cursor; elvish quotes what it inserts.
  var offer = {|@candidates|
    for candidate $candidates {
      if (str:has-prefix $candidate $current) {
        put $candidate
      }
    }
  }

  # The location names that {0} has stored, one per line: from the binary that RAVO_BIN names, or
  # else the one this script was written for, whether or not it is on PATH. The variable makes it
  # print them and exit before its run begins; `external` passes over a function of the same
  # name. A name that begins with "-" would be taken for an option, and a candidate is one word:
  # with the mode "separator" such names come once "--" has ended the options (`ended`), and
  # before that "--" itself is offered; with "left-out" they are not offered.
  var offer-location-names = {|mode ended|
    var bin = {2}
    if (not-eq $E:RAVO_BIN '') {
      set bin = $E:RAVO_BIN
    }
    var names = []
    try {
      set names = [({ tmp E:{1} = 1; (external $bin) 2>/dev/null } | from-lines)]
    } catch {
      # No names to offer: the completion goes on without them.
    }
    var dashed = [(each {|name| if (str:has-prefix $name -) { put $name } } $names)]
    $offer (each {|name| if (not (str:has-prefix $name -)) { put $name } } $names)
    if (and (eq $mode separator) (> (count $dashed) 0)) {
      if $ended {
        $offer $@dashed
      } else {
        $offer --
      }
    }
  }

  # The directories (not other files) that start with the word at the cursor.
  var offer-directories = {
    edit:complete-filename $current | each {|candidate|
      if (path:is-dir &follow-symlink=$true $candidate[stem]) {
        put $candidate
      }
    }
  }
)ELV";

// The end of every elvish script. The editor is there only in an interactive shell, and code
// that names its variables does not compile elsewhere, so the completer is registered through
// eval: elsewhere the script still loads, and defines what comes before it.
constexpr std::string_view k_registration = R"ELV(
if (bool ?(eval 'nop $edit:add-var~' &ns=(ns [&]))) {
  eval 'set edit:completion:arg-completer[$name] = $completer' ^
    &ns=(ns [&name={0} &completer=$completer])
}
)ELV";

template <typename Words>
std::string offer_call(const Words& words) {
  std::string call = "$offer";
  for (const auto& word : words) {
    call += " " + elvish_quoted(word);
  }
  return call;
}

// The code that offers the values of `arg` (declared on `owner`), or "" for free text.
std::string value_offer(const Command& grammar, const Command& owner, const Arg& arg) {
  switch (value_completion(owner, arg)) {
    case ValueCompletion::nothing:
      return "";
    case ValueCompletion::choices:
      return offer_call(arg.choices);
    case ValueCompletion::directories:
      return "$offer-directories";
    case ValueCompletion::location_names:
      return "$offer-location-names " + std::string(dash_names_word(dash_names(grammar, owner))) +
             " $ended";
    case ValueCompletion::locations_and_directories:
      return "$offer-location-names " + std::string(dash_names_word(dash_names(grammar, owner))) +
             " $ended; $offer-directories";
    case ValueCompletion::command_names: {
      std::vector<std::string_view> names;
      for (const Command& command : grammar.commands) {
        names.push_back(command.name);
      }
      return offer_call(names);
    }
  }
  return "";
}

// A map literal of `entries` ("&key=value" each), one entry a line.
std::string map_literal(const std::vector<std::string>& entries) {
  if (entries.empty()) {
    return "[&]";
  }
  std::string literal = "[";
  for (const std::string& entry : entries) {
    literal += "\n    " + entry;
  }
  return literal + "\n  ]";
}

// Appends "if (cond) { body }" or "elif (cond) { body }" to a chain that `first` starts.
void add_branch(std::string& chain, bool& first, const std::string& condition,
                const std::string& body, std::string_view indent) {
  chain += std::string(indent) + (first ? "if " : "} elif ") + condition + " {\n";
  chain += std::string(indent) + "  " + body + "\n";
  first = false;
}

void close_chain(std::string& chain, bool first, std::string_view indent) {
  if (!first) {
    chain += std::string(indent) + "}\n";
  }
}

}  // namespace

std::string render_elvish(const Command& grammar, std::string_view program,
                          std::string_view binary) {
  const std::vector<CommandNode> nodes = command_nodes(grammar, program);

  std::string script =
      fill("# elvish completion for {}. Load it with `eval (slurp < FILE)`, or from rc.elv.\n",
           {program});
  script += substitute(
      k_head,
      {{"{0}", program}, {"{1}", k_location_names_variable}, {"{2}", elvish_quoted(binary)}});

  // The tables of the walk: options that take a value, and the words that select a command.
  script += "\n  # Options that take a value, by command id and option word.\n";
  std::vector<std::string> value_entries;
  for (const CommandNode& node : nodes) {
    for (const Arg* arg : value_options(*node.command)) {
      for (const std::string& word : option_words(*arg)) {
        value_entries.push_back("&" + elvish_quoted(node.id + " " + word) + "=$true");
      }
    }
  }
  script += "  var value-options = " + map_literal(value_entries) + "\n";
  script += "  # The command each word selects, by the id of the command it is given to.\n";
  std::vector<std::string> child_entries;
  for (std::size_t n = 1; n < nodes.size(); ++n) {
    const CommandNode& node = nodes[n];
    for (const std::string_view word : all_words(*node.command)) {
      child_entries.push_back("&" + elvish_quoted(node.parent_id + " " + std::string(word)) + "=" +
                              elvish_quoted(node.id));
    }
  }
  script += "  var children = " + map_literal(child_entries) + "\n";

  script += R"ELV(
  # Where the words before the cursor leave the command line.
  var cmd = )ELV" +
            elvish_quoted(nodes.front().id) + R"ELV(
  var positional = (num 0)
  var ended = $false
  var pending = ''
  for word $words[1..-1] {
    if (not-eq $pending '') {
      set pending = ''
      continue
    }
    if (not $ended) {
      if (eq $word --) {
        set ended = $true
        continue
      }
      if (and (str:has-prefix $word -) (> (count $word) 1)) {
        if (has-key $value-options $cmd' '$word) {
          set pending = $cmd' '$word
        }
        continue
      }
      if (and (== $positional 0) (has-key $children $cmd' '$word)) {
        set cmd = $children[$cmd' '$word]
        continue
      }
    }
    set positional = (+ $positional 1)
  }
)ELV";

  // The value of an option given just before the cursor.
  script += "\n  if (not-eq $pending '') {\n";
  {
    std::string chain;
    bool first = true;
    for (const CommandNode& node : nodes) {
      for (const Arg* arg : value_options(*node.command)) {
        const std::string offer = value_offer(grammar, *node.command, *arg);
        if (offer.empty()) {
          continue;
        }
        std::string keys;
        for (const std::string& word : option_words(*arg)) {
          keys += " " + elvish_quoted(node.id + " " + word);
        }
        add_branch(chain, first, "(has-value [" + keys.substr(1) + "] $pending)", offer, "    ");
      }
    }
    close_chain(chain, first, "    ");
    script += chain;
  }
  // Options: only those the grammar shows.
  script += "  } elif (and (not $ended) (str:has-prefix $current -)) {\n";
  {
    std::string chain;
    bool first = true;
    for (const CommandNode& node : nodes) {
      const std::vector<std::string> words = offered_option_words(*node.command);
      if (words.empty()) {
        continue;
      }
      add_branch(chain, first, "(eq $cmd " + elvish_quoted(node.id) + ")", offer_call(words),
                 "    ");
    }
    close_chain(chain, first, "    ");
    script += chain;
    // A stored name may begin with "-" too, where a command takes one.
    std::string positions;
    for (const CommandNode& node : nodes) {
      for (const Arg* arg : positional_chain(*node.command)) {
        if (offers_dashed_names(grammar, *node.command, *arg)) {
          positions += " " + elvish_quoted(node.id + " " + std::to_string(arg->position));
        }
      }
    }
    if (!positions.empty()) {
      script += "    if (has-value [" + positions.substr(1) +
                "] $cmd' '(to-string (+ $positional 1))) {\n";
      script += "      $offer-location-names separator $ended\n";
      script += "    }\n";
    }
  }
  // Positional arguments, and at the first position of a command with children, those.
  script += "  } else {\n";
  script += "    var at = $cmd' '(to-string (+ $positional 1))\n";
  {
    std::string chain;
    bool first = true;
    for (const CommandNode& node : nodes) {
      const Command& command = *node.command;
      std::string children_offer;
      if (!command.commands.empty()) {
        children_offer = "if (not $ended) { " + offer_call(offered_child_words(command)) + " }";
      }
      bool first_done = false;
      for (const Arg* arg : positional_chain(command)) {
        std::string body = value_offer(grammar, command, *arg);
        if (arg->position == 1 && !children_offer.empty()) {
          body = children_offer + (body.empty() ? "" : "\n      " + body);
          first_done = true;
        }
        if (body.empty()) {
          continue;
        }
        add_branch(chain, first,
                   "(eq $at " + elvish_quoted(node.id + " " + std::to_string(arg->position)) + ")",
                   body, "    ");
      }
      if (!first_done && !children_offer.empty()) {
        add_branch(chain, first, "(eq $at " + elvish_quoted(node.id + " 1") + ")", children_offer,
                   "    ");
      }
    }
    close_chain(chain, first, "    ");
    script += chain;
  }
  script += "  }\n}\n";
  script += substitute(k_registration, {{"{0}", elvish_quoted(program)}});
  return script;
}

}  // namespace ravo
