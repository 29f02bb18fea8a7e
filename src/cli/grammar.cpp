#include "cli/grammar.hpp"

#include "completion/shells.hpp"

#include <algorithm>
#include <utility>

namespace ravo {
namespace {

constexpr std::string_view k_help_flag_help = "Print help";

// Declares children and named arguments in order, numbering them with the command's one running
// display-order counter.
struct Declarer {
  Command& command;
  int next_order = 0;

  void arg(Arg a) {
    if (a.position == 0) {
      a.display_order = next_order++;
    }
    command.args.push_back(std::move(a));
  }

  void child(Command c) {
    c.display_order = next_order++;
    command.commands.push_back(std::move(c));
  }
};

Command make_command(std::string_view name, std::string_view usage_name, std::string_view about,
                     std::vector<Alias> aliases = {}, std::string_view after_help = {}) {
  Command c;
  c.name = name;
  c.usage_name = usage_name;
  c.about = about;
  c.aliases = std::move(aliases);
  c.after_help = after_help;
  return c;
}

Arg text_positional(std::string_view id, int position, bool required, std::string_view help,
                    ValueHint hint = ValueHint::none) {
  return Arg{.id = id,
             .position = position,
             .action = Action::store_one,
             .required = required,
             .value_name = id,
             .value_type = ValueType::text,
             .value_hint = hint,
             .help = help};
}

Arg flag(std::string_view id, char short_name, std::string_view long_name, std::string_view help) {
  return Arg{.id = id,
             .short_name = short_name,
             .long_name = long_name,
             .action = Action::set_true,
             .value_type = ValueType::boolean,
             .help = help};
}

// The flag that every command but the help command gets from the parser, listed last.
Arg help_flag() {
  return Arg{.id = "help",
             .short_name = 'h',
             .long_name = "help",
             .action = Action::print_help,
             .help = k_help_flag_help,
             .display_order = 1000};
}

Command help_command() {
  Command c = make_command("help", "ravo help",
                           "Print this message or the help of the given subcommand(s)");
  c.is_help_command = true;
  c.args.push_back(Arg{.id = "subcommand",
                       .position = 1,
                       .multiple = true,
                       .value_name = "COMMAND",
                       .value_type = ValueType::text,
                       .help = "Print help for the subcommand(s)"});
  c.display_order = 1000;
  return c;
}

}  // namespace

Command build_ravo_cmd() {
  Command root;
  root.name = "quorvel-ravo";
  root.usage_name = "ravo";
  root.version = "2.0.2";
  root.about = "Name, mark, or push Filesystem paths; print or travel to them later.";
  Declarer decl{root};

  decl.arg(text_positional("location", 1, false, "Location to 'go' to (if no command is given).",
                           ValueHint::location_or_directory));

  {
    Command c = make_command(
        "set", "ravo set", "Set a name for a specified directory path.", {{"add", true}},
        "A name is required. It should consist of alpha-numeric characters, underscores or "
        "hyphens only, and should not conflict with any of the ravo command names.\n\n"
        "Note: For a list of command names, type 'ravo help'.\n\n"
        "If no path is provided, then the name is set for the current directory.\n");
    c.args.push_back(
        text_positional("name", 1, true, "A name that will be used to refer to this path."));
    c.args.push_back(text_positional("path", 2, false,
                                     "Optional path to set. Uses current directory otherwise.",
                                     ValueHint::directory));
    decl.child(std::move(c));
  }
  {
    Command c = make_command(
        "go", "ravo go", "Go to the named location. The default operation if no command is given.",
        {{"goto", false}, {"to", true}});
    c.args.push_back(
        text_positional("name", 1, true, "Named path to travel to.", ValueHint::location));
    decl.child(std::move(c));
  }
  {
    Command c =
        make_command("forget", "ravo forget", "Forget a named location that was previously 'set'.",
                     {{"unset", true}, {"delete", true}, {"remove", true}});
    c.args.push_back(text_positional("name", 1, true, "Name to forget.", ValueHint::location));
    decl.child(std::move(c));
  }
  {
    Command c = make_command("list", "ravo list", "List all known paths.");
    Declarer list{c};
    list.arg(flag("json", 0, "json", "Display output in JSON instead of plain text."));
    decl.child(std::move(c));
  }
  {
    Command c = make_command(
        "path", "ravo path", "Print the full path to a named location.",
        {{"show", true}, {"resolve", true}},
        "If a relative path is given, then the full path to that location is printed.\n\n"
        "Note: Prepending `@` to the beginning of the location, as '@<location>', forces it to "
        "be interpreted as a 'set' location instead of a path.\n\n"
        "Tip: You can use this to inject ravo-known locations into other CLI commands such as "
        "'cd', 'cp', 'ls', and so on!\n");
    c.args.push_back(text_positional("name", 1, true, "name to print the path for.",
                                     ValueHint::location_or_directory));
    decl.child(std::move(c));
  }
  {
    Command c =
        make_command("mark", "ravo mark", "Marks a path to 'recall' later. There can be only one!");
    c.args.push_back(text_positional("path", 1, false,
                                     "Optional path to mark. Uses current directory otherwise.",
                                     ValueHint::directory));
    decl.child(std::move(c));
  }
  {
    Command c = make_command("recall", "ravo recall", "Return to the 'mark'ed path.");
    Declarer recall{c};
    recall.arg(flag("peek", 'p', "peek", "Reveal the marked path, without traveling there."));
    decl.child(std::move(c));
  }
  {
    Command c =
        make_command("push", "ravo push",
                     "Push the current path onto the stack and go to the named location or path.");
    c.args.push_back(text_positional("name", 1, true, "A named location or path to move to.",
                                     ValueHint::location_or_directory));
    decl.child(std::move(c));
  }
  {
    Command c = make_command(
        "pop", "ravo pop", "Pop the last path from the stack (and go there if not there already).",
        {},
        "If --peek and --all are used at the same time, the *first* path on the stack is "
        "printed,\nbut no values on the stack are popped.");
    Declarer pop{c};
    pop.arg(flag("all", 'a', "all", "Pop *all* values from the stack, unless --peek is used."));
    pop.arg(flag("peek", 'p', "peek",
                 "Reveal the last path on the stack (or first, with --all), without popping any "
                 "values or traveling there."));
    decl.child(std::move(c));
  }
  {
    Command c = make_command(
        "shell-complete", "ravo shell-complete", "Generate a shell completion script.", {},
        "To enable command-line completion for ravo, 'source' the generated script in your "
        "current\nsession or via your shell initialization script ('.bashrc', '.zshrc', etc.).\n");
    Declarer sc{c};
    sc.arg(Arg{.id = "shell",
               .short_name = 's',
               .long_name = "shell",
               .action = Action::store_one,
               .value_type = ValueType::choice,
               .choices = shell_names(),
               .help = "Generate completions for a particular shell. If not used, the current "
                       "$SHELL is assumed."});
    sc.arg(Arg{.id = "dir",
               .short_name = 'd',
               .long_name = "dir",
               .action = Action::store_one,
               .value_type = ValueType::path,
               .value_hint = ValueHint::directory,
               .help = "The directory path to write the shell completion script. It must "
                       "already exist."});
    decl.child(std::move(c));
  }

  decl.arg(Arg{.id = "debug",
               .short_name = 'l',
               .long_name = "debug",
               .action = Action::count,
               .hidden = true,
               .value_type = ValueType::count,
               .help = "Debug level. Specify multiple times to increase level.'"});
  decl.arg(Arg{.id = "version",
               .short_name = 'v',
               .long_name = "version",
               .action = Action::print_version,
               .help = "Print the ravo version."});

  // What the parser adds itself: a help flag on the root and on each declared command, and the
  // help command after the declared ones.
  root.args.push_back(help_flag());
  for (Command& c : root.commands) {
    c.args.push_back(help_flag());
  }
  root.commands.push_back(help_command());
  return root;
}

const Command* find_command(const Command& parent, std::string_view word) {
  for (const Command& c : parent.commands) {
    if (c.name == word) {
      return &c;
    }
    for (const Alias& alias : c.aliases) {
      if (alias.name == word) {
        return &c;
      }
    }
  }
  return nullptr;
}

const Arg* find_long(const Command& command, std::string_view name) {
  for (const Arg& a : command.args) {
    if (a.position == 0 && !a.long_name.empty() && a.long_name == name) {
      return &a;
    }
  }
  return nullptr;
}

const Arg* find_short(const Command& command, char letter) {
  for (const Arg& a : command.args) {
    if (a.position == 0 && a.short_name != 0 && a.short_name == letter) {
      return &a;
    }
  }
  return nullptr;
}

const Arg* find_positional(const Command& command, int position) {
  for (const Arg& a : command.args) {
    if (a.position == position) {
      return &a;
    }
  }
  return nullptr;
}

std::vector<const Arg*> positional_chain(const Command& command) {
  std::vector<const Arg*> found;
  for (int position = 1; const Arg* arg = find_positional(command, position); ++position) {
    found.push_back(arg);
  }
  return found;
}

std::vector<const Arg*> visible_positionals(const Command& command) {
  std::vector<const Arg*> found;
  for (const Arg& arg : command.args) {
    if (arg.position > 0 && !arg.hidden) {
      found.push_back(&arg);
    }
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const Arg* a, const Arg* b) { return a->position < b->position; });
  return found;
}

std::vector<const Arg*> visible_options(const Command& command) {
  std::vector<const Arg*> found;
  for (const Arg& arg : command.args) {
    if (arg.position == 0 && !arg.hidden) {
      found.push_back(&arg);
    }
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const Arg* a, const Arg* b) { return a->display_order < b->display_order; });
  return found;
}

std::vector<const Command*> visible_commands(const Command& command) {
  std::vector<const Command*> found;
  for (const Command& child : command.commands) {
    found.push_back(&child);
  }
  std::stable_sort(found.begin(), found.end(), [](const Command* a, const Command* b) {
    return a->display_order < b->display_order;
  });
  return found;
}

std::vector<std::string_view> visible_names(const Command& command) {
  std::vector<std::string_view> names{command.name};
  for (const Alias& alias : command.aliases) {
    if (alias.visible) {
      names.push_back(alias.name);
    }
  }
  return names;
}

bool takes_value(const Arg& arg) {
  return arg.action == Action::store_one;
}

std::string_view value_name_of(const Arg& arg) {
  return arg.value_name.empty() ? arg.id : arg.value_name;
}

}  // namespace ravo
