/*
 * Assembles the program's grammar as a tree of Command values, with the root standing for the bare
 * program and the subcommands beneath it. Two small builders fill in the common argument shapes;
 * arguments that fit neither are spelled out as Arg values. The entries are plain data: a run
 * reaches a handler through the `handle` of its command, and the handler looks its arguments up in
 * the Matches by the `id` given here. An id and the string its handler asks for must therefore
 * change together. The help additions come last, once the root holds its subcommands.
 */
#include "commands/command_table.hpp"

#include "commands/list.hpp"
#include "commands/locations.hpp"
#include "commands/mark.hpp"
#include "commands/shell_complete.hpp"
#include "commands/stack.hpp"
#include "completion/shells.hpp"

#include <utility>

namespace ravo {
namespace {

// Builds an argument recognised by its place on the line. The id serves twice, as the key the
// handler looks up and as the value name. Positions count from 1: in `ravo set proj /srv/proj`,
// "name" at 1 takes `proj` and "path" at 2 takes `/srv/proj`.
Arg text_positional(std::string_view id, int position, bool required, std::string_view help,
                    ValueHint hint = ValueHint::none) {
  // Designated initializers must keep the order in which Arg declares its members. Those left out,
  // here the short and long names, keep their defaults.
  return Arg{.id = id,
             .position = position,
             .action = Action::store_one,
             .required = required,
             .value_name = id,
             .value_type = ValueType::text,
             .value_hint = hint,
             .help = help};
}

// Builds a switch that takes no value and is read with get_flag. A `short_name` of 0 stands for no
// short letter, as for --json.
Arg flag(std::string_view id, char short_name, std::string_view long_name, std::string_view help) {
  return Arg{.id = id,
             .short_name = short_name,
             .long_name = long_name,
             .action = Action::set_true,
             .value_type = ValueType::boolean,
             .help = help};
}

}  // namespace

// Subcommands are gathered first, then moved into the root, so a new one must be added before the
// return. The root's "location" is optional, which lets a bare `ravo` reach handle_default_travel;
// that handler reports the missing argument itself and takes its target from the raw process
// arguments, using the parsed ones only to see whether any was given.
Command build_ravo_cmd() {
  // Filled by push_back because a braced initializer list would copy its elements into the vector.
  std::vector<Command> commands;
  // The name has no completion hint, since it may be new. Without a path the handler falls back to
  // the current directory, and setting an existing name replaces its path. LocationUse::change is
  // declared because the handler writes to the locations table.
  commands.push_back(Command{
      .name = "set",
      .usage_name = "ravo set",
      .about = "Set a name for a specified directory path.",
      .after_help =
          "A name is required. It should consist of alpha-numeric characters, underscores or "
          "hyphens only, and should not conflict with any of the ravo command names.\n\n"
          "Note: For a list of command names, type 'ravo help'.\n\n"
          "If no path is provided, then the name is set for the current directory.\n",
      .aliases = {{"add", true}},
      .args = {text_positional("name", 1, true, "A name that will be used to refer to this path."),
               text_positional("path", 2, false,
                               "Optional path to set. Uses current directory otherwise.",
                               ValueHint::directory)},
      .handle = handle_set_cmd,
      .locations = LocationUse::change});
  // Hinted with locations alone because handle_go_cmd consults only the table. The root's default
  // travel also accepts a directory.
  commands.push_back(Command{
      .name = "go",
      .usage_name = "ravo go",
      .about = "Go to the named location. The default operation if no command is given.",
      .aliases = {{"goto", false}, {"to", true}},
      .args = {text_positional("name", 1, true, "Named path to travel to.", ValueHint::location)},
      .handle = handle_go_cmd});
  // Erases from the locations table, hence LocationUse::change. An unknown name still ends with
  // Exit::ok, so forgetting the same name twice is no failure.
  commands.push_back(
      Command{.name = "forget",
              .usage_name = "ravo forget",
              .about = "Forget a named location that was previously 'set'.",
              .aliases = {{"unset", true}, {"delete", true}, {"remove", true}},
              .args = {text_positional("name", 1, true, "Name to forget.", ValueHint::location)},
              .handle = handle_forget_cmd,
              .locations = LocationUse::change});
  commands.push_back(
      Command{.name = "list",
              .usage_name = "ravo list",
              .about = "List all known paths.",
              .args = {flag("json", 0, "json", "Display output in JSON instead of plain text.")},
              .handle = handle_list_cmd});
  // The hint covers both things the handler accepts, a location first and then a directory. With
  // `src` set to /work/src, `ravo path src` prints /work/src even where a directory `src` exists.
  commands.push_back(Command{
      .name = "path",
      .usage_name = "ravo path",
      .about = "Print the full path to a named location.",
      .after_help =
          "If a relative path is given, then the full path to that location is printed.\n\n"
          "Note: Prepending `@` to the beginning of the location, as '@<location>', forces it to "
          "be interpreted as a 'set' location instead of a path.\n\n"
          "Tip: You can use this to inject ravo-known locations into other CLI commands such as "
          "'cd', 'cp', 'ls', and so on!\n",
      .aliases = {{"show", true}, {"resolve", true}},
      .args = {text_positional("name", 1, true, "name to print the path for.",
                               ValueHint::location_or_directory)},
      .handle = handle_path_cmd});
  // Replaces any earlier mark. The locations table is untouched, so `locations` stays at its
  // default.
  commands.push_back(
      Command{.name = "mark",
              .usage_name = "ravo mark",
              .about = "Marks a path to 'recall' later. There can be only one!",
              .args = {text_positional("path", 1, false,
                                       "Optional path to mark. Uses current directory otherwise.",
                                       ValueHint::directory)},
              .handle = handle_mark_cmd});
  // Recalling leaves the mark in place, so it can be repeated. With --peek the handler reports a
  // missing mark on standard error, keeping standard output empty for a calling script.
  commands.push_back(Command{
      .name = "recall",
      .usage_name = "ravo recall",
      .about = "Return to the 'mark'ed path.",
      .args = {flag("peek", 'p', "peek", "Reveal the marked path, without traveling there.")},
      .handle = handle_recall_cmd});
  // Required, unlike the path of `mark`: the argument is the destination, while the path put on
  // the stack is the current one.
  commands.push_back(
      Command{.name = "push",
              .usage_name = "ravo push",
              .about = "Push the current path onto the stack and go to the named location or path.",
              .args = {text_positional("name", 1, true, "A named location or path to move to.",
                                       ValueHint::location_or_directory)},
              .handle = handle_push_cmd});
  // Both flags may be given together, and the help text defines that case: with /a pushed before
  // /b, --peek shows /b, and --peek --all shows /a and pops nothing.
  commands.push_back(Command{
      .name = "pop",
      .usage_name = "ravo pop",
      .about = "Pop the last path from the stack (and go there if not there already).",
      .after_help = "If --peek and --all are used at the same time, the *first* path on the stack "
                    "is printed,\nbut no values on the stack are popped.",
      .args = {flag("all", 'a', "all", "Pop *all* values from the stack, unless --peek is used."),
               flag("peek", 'p', "peek",
                    "Reveal the last path on the stack (or first, with --all), without popping "
                    "any values or traveling there.")},
      .handle = handle_pop_cmd});
  // Both arguments are options that take a value, so neither builder fits. The accepted shells
  // come from shell_names(), which keeps this entry in step with that list, and neither option is
  // marked required.
  commands.push_back(Command{
      .name = "shell-complete",
      .usage_name = "ravo shell-complete",
      .about = "Generate a shell completion script.",
      .after_help =
          "To enable command-line completion for ravo, 'source' the generated script in your "
          "current\nsession or via your shell initialization script ('.bashrc', '.zshrc', etc.).\n",
      .args = {Arg{.id = "shell",
                   .short_name = 's',
                   .long_name = "shell",
                   .action = Action::store_one,
                   .value_type = ValueType::choice,
                   .choices = shell_names(),
                   .help = "Generate completions for a particular shell. If not used, the current "
                           "$SHELL is assumed."},
               Arg{.id = "dir",
                   .short_name = 'd',
                   .long_name = "dir",
                   .action = Action::store_one,
                   .value_type = ValueType::path,
                   .value_hint = ValueHint::directory,
                   .help = "The directory path to write the shell completion script. It must "
                           "already exist."}},
      .handle = handle_shell_complete_cmd});

  // The program itself: without a command, its argument is a location or a directory to go to.
  return with_help(
      Command{.name = "quorvel-ravo",
              .usage_name = "ravo",
              .version = RAVO_VERSION,
              .about = "Name, mark, or push Filesystem paths; print or travel to them later.",
              .args = {text_positional("location", 1, false,
                                       "Location to 'go' to (if no command is given).",
                                       ValueHint::location_or_directory),
                       Arg{.id = "debug",
                           .short_name = 'l',
                           .long_name = "debug",
                           .action = Action::count,
                           .hidden = true,
                           .value_type = ValueType::count,
                           .help = "Debug level. Specify multiple times to increase level.'"},
                       Arg{.id = "version",
                           .short_name = 'v',
                           .long_name = "version",
                           .action = Action::print_version,
                           .help = "Print the ravo version."}},
              .commands = std::move(commands),
              .handle = handle_default_travel});
}

}  // namespace ravo
