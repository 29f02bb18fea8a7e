// The zsh completion script: a #compdef function per command built on _arguments, with the
// commands offered through _describe.
#include "completion/completion.hpp"
#include "completion/shells.hpp"
#include "util/text.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace ravo {
namespace {

// The helpers every zsh script starts with: {0} is the function prefix, {1} the program, {2}
// the variable that asks the program for its location names and {3} the binary, quoted.
constexpr std::string_view k_helpers = R"ZSH(
# Offers the location names that {1} has stored: runs the binary that RAVO_BIN names, or else
# the one this script was written for, whether or not it is on PATH. The variable makes it print
# them, one per line, and exit before its run begins; `command` passes over a shell function of
# the same name. A name that begins with "-" would be taken for an option: with the argument
# "separator" it is offered after "--", which goes in with it unless the words before the cursor
# hold one; with "left-out" it is not offered.
{0}_names() {
  local -a expl names dashed separated
  local name typed bin ret=1
  bin=${RAVO_BIN:-{3}}
  names=(${(f)"$({2}=1 command "$bin" 2>/dev/null)"})
  dashed=(${(M)names:#-*})
  names=(${names:#-*})
  if [[ $1 == separator ]] && (( $#dashed )); then
    if (( ${words[(I)--]} && ${words[(I)--]} < CURRENT )); then
      names+=($dashed)
    else
      # Two words replace the one at the cursor, so zsh must neither match nor quote them.
      typed=${(Q)PREFIX}
      for name in $dashed; do
        [[ $name == ${(b)typed}* ]] && separated+=("-- ${(q)name}")
      done
      (( $#separated )) &&
        _wanted locations expl 'location name' compadd -U -Q -a separated && ret=0
    fi
  fi
  _wanted locations expl 'location name' compadd -a names && ret=0
  return ret
}

{0}_location_names() {
  {0}_names separator
}

# Offers the location names and the directories: an argument that takes either.
{0}_locations_and_directories() {
  local ret=1
  {0}_names separator && ret=0
  _directories && ret=0
  return ret
}

# The same for the program's own argument, which has no "--" before a name.
{0}_bare_locations_and_directories() {
  local ret=1
  {0}_names left-out && ret=0
  _directories && ret=0
  return ret
}
)ZSH";

// The end of every zsh script: autoloaded from $fpath, the file is the body of the completion
// function and completes at once; sourced, it registers the function, through the function
// file's __{1}_complete when that came with it (which waits for compinit, and says so when it
// never runs), else with compdef at once.
constexpr std::string_view k_footer = R"ZSH(
if [[ $funcstack[1] == {0} ]]; then
  {0} "$@"
elif (( ${+functions[__{1}_complete]} )); then
  __{1}_complete
else
  compdef {0} {1}
fi
)ZSH";

// `text` inside the brackets of an _arguments option description.
std::string bracket_text(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '\\' || c == ']' || c == '[') {
      escaped += '\\';
    }
    escaped += c;
  }
  return escaped;
}

// `text` as one field of a colon-separated _arguments or _describe item.
std::string colon_field(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '\\' || c == ':') {
      escaped += '\\';
    }
    escaped += c;
  }
  return escaped;
}

// `word` inside an _arguments "(a b c)" value list: blanks and specials escaped.
std::string list_word(std::string_view word) {
  std::string escaped;
  for (const char c : word) {
    if (c == ' ' || c == '\\' || c == '(' || c == ')' || c == ':' || c == '\t') {
      escaped += '\\';
    }
    escaped += c;
  }
  return escaped;
}

// The _arguments action for the values of `arg` on `owner`.
std::string value_action(const Command& grammar, const Command& owner, const Arg& arg,
                         std::string_view function) {
  switch (value_completion(owner, arg)) {
    case ValueCompletion::nothing:
      return " ";
    case ValueCompletion::choices: {
      std::string list = "(";
      for (std::size_t i = 0; i < arg.choices.size(); ++i) {
        list += i == 0 ? "" : " ";
        list += list_word(arg.choices[i]);
      }
      return list + ")";
    }
    case ValueCompletion::directories:
      return "_files -/";
    case ValueCompletion::location_names:
      return std::string(function) + "_location_names";
    case ValueCompletion::locations_and_directories:
      switch (dash_names(grammar, owner)) {
        case DashNames::after_separator:
          return std::string(function) + "_locations_and_directories";
        case DashNames::left_out:
          return std::string(function) + "_bare_locations_and_directories";
      }
      return " ";
    case ValueCompletion::command_names:
      return std::string(function) + "_command_names";
  }
  return " ";
}

// The _arguments items of the named arguments of `command`, one quoted word per line.
std::vector<std::string> option_items(const Command& grammar, const Command& command,
                                      std::string_view function) {
  std::vector<std::string> items;
  for (const Arg& arg : command.args) {
    if (arg.position != 0) {
      continue;
    }
    const std::vector<std::string> forms = option_words(arg);
    if (arg.hidden) {
      // Understood on the command line, never offered.
      for (const std::string& form : forms) {
        items.push_back(posix_quoted("!" + form));
      }
      continue;
    }
    std::string exclusion = "(";
    if (arg.action == Action::print_help || arg.action == Action::print_version) {
      // Help and version end the parse: nothing else is offered beside them.
      exclusion += "- *";
    } else {
      for (std::size_t i = 0; i < forms.size(); ++i) {
        exclusion += (i == 0 ? "" : " ") + forms[i];
      }
    }
    exclusion += ")";
    const bool repeatable = arg.action == Action::count;
    const std::string value = takes_value(arg) ? ":" + colon_field(value_name_of(arg)) + ":" +
                                                     value_action(grammar, command, arg, function)
                                               : "";
    for (const std::string& form : forms) {
      // A value may follow in the same word or the next: "-dDIR", "-d DIR", "--dir=DIR".
      std::string suffix;
      if (takes_value(arg)) {
        suffix = form.size() == 2 ? "+" : "=";
      }
      items.push_back(posix_quoted((repeatable ? "*" : exclusion) + form + suffix + "[" +
                                   bracket_text(arg.help) + "]" + value));
    }
  }
  return items;
}

// The _arguments items of the positional arguments of `command`.
std::vector<std::string> positional_items(const Command& grammar, const Command& command,
                                          std::string_view function) {
  std::vector<std::string> items;
  for (const Arg* arg : positional_chain(command)) {
    const std::string message = colon_field(value_name_of(*arg)) + " -- " + colon_field(arg->help);
    std::string item = std::to_string(arg->position);
    item += arg->required ? ":" : "::";
    item += message + ":" + value_action(grammar, command, *arg, function);
    items.push_back(posix_quoted(item));
  }
  return items;
}

// The _arguments call with `items`; `states` when an action sets $state.
std::string arguments_call(const std::vector<std::string>& items, std::string_view indent,
                           bool states) {
  std::string call = std::string(indent) + (states ? "_arguments -s -S -C" : "_arguments -s -S");
  for (const std::string& item : items) {
    call += " \\\n" + std::string(indent) + "  " + item;
  }
  return call;
}

// The `name:description` entries that _describe offers for the children of `command`.
std::string describe_entries(const Command& command, bool with_aliases, std::string_view indent) {
  std::string entries;
  for (const Command& child : command.commands) {
    const std::vector<std::string_view> words =
        with_aliases ? visible_names(child) : std::vector<std::string_view>{child.name};
    for (const std::string_view word : words) {
      entries += std::string(indent) +
                 posix_quoted(colon_field(word) + ":" + std::string(child.about)) + "\n";
    }
  }
  return entries;
}

}  // namespace

std::string render_zsh(const Command& grammar, std::string_view program, std::string_view binary) {
  const std::string function = "_" + identifier(program);
  const std::vector<CommandNode> nodes = command_nodes(grammar, program);

  std::string script = fill("#compdef {}\n", {program});
  script += fill(
      "# zsh completion for {}. Load it with `source` after compinit, or put it in a directory "
      "of $fpath.\n",
      {program});
  script += substitute(k_helpers, {{"{0}", function},
                                   {"{1}", program},
                                   {"{2}", k_location_names_variable},
                                   {"{3}", posix_quoted(binary)}});

  script += "\n# Offers the names of the commands, for the help command.\n";
  script += function + "_command_names() {\n  local -a commands=(\n" +
            describe_entries(grammar, false, "    ") +
            "  )\n  _describe -t commands 'command' commands\n}\n";

  for (const CommandNode& node : nodes) {
    const Command& command = *node.command;
    std::vector<std::string> items = option_items(grammar, command, function);
    const bool has_children = !command.commands.empty();
    std::vector<std::string> own_positionals = positional_items(grammar, command, function);

    script += "\n# Completes the arguments of '" + std::string(command.usage_name) + "'.\n";
    script += node.id == identifier(program) ? function : "_" + node.id;
    script += "() {\n";
    if (!has_children) {
      items.insert(items.end(), own_positionals.begin(), own_positionals.end());
      script += arguments_call(items, "  ", false) + "\n}\n";
      continue;
    }
    // A command with children: its first word is a child's name or its first positional, and
    // the words after a child's name belong to that child.
    items.push_back(posix_quoted("1: :->first"));
    items.push_back(posix_quoted("*:: :->child"));
    script += "  local curcontext=\"$curcontext\" state state_descr line ret=1\n";
    script += "  local -A opt_args\n";
    script += arguments_call(items, "  ", true) + " && ret=0\n";
    script += "  case $state in\n";
    script += "    (first)\n";
    script +=
        "      local -a commands=(\n" + describe_entries(command, true, "        ") + "      )\n";
    script += "      _describe -t commands 'command' commands && ret=0\n";
    if (const Arg* first = find_positional(command, 1);
        first != nullptr && value_completion(command, *first) != ValueCompletion::nothing) {
      script += "      " + value_action(grammar, command, *first, function) + " && ret=0\n";
    }
    script += "      ;;\n";
    script += "    (child)\n";
    script += "      case $words[1] in\n";
    for (const Command& child : command.commands) {
      std::string pattern;
      for (const std::string_view word : all_words(child)) {
        pattern += (pattern.empty() ? "" : "|") + list_word(word);
      }
      script += "        (" + pattern + ")\n";
      script += "          curcontext=\"${curcontext%:*:*}:" + identifier(program) + "-" +
                identifier(child.name) + ":\"\n";
      script += "          _" + node.id + "__" + identifier(child.name) + " && ret=0\n";
      script += "          ;;\n";
    }
    script += "      esac\n";
    script += "      ;;\n";
    script += "  esac\n";
    script += "  return ret\n";
    script += "}\n";
  }
  script += substitute(k_footer, {{"{0}", function}, {"{1}", program}});
  return script;
}

}  // namespace ravo
