/*
 * Turns a command's declaration into usage lines and help pages made of styled spans, and into
 * plain strings for the version and for single arguments. A help page is built from top to bottom:
 * about text, usage line, then sections for commands, arguments and options, with empty sections
 * left out. Each section gathers its entries and their display widths before writing, because the
 * help column depends on the widest entry. The finished page is trimmed so that it ends in one
 * line feed.
 */
#include "cli/help.hpp"

#include "util/text.hpp"

#include <algorithm>
#include <vector>

namespace ravo {
namespace {

// Decides whether an argument justifies [OPTIONS] in the usage line; a command whose only named
// argument is the help flag shows none.
bool shows_in_usage_options(const Arg& arg) {
  return arg.position == 0 && !arg.hidden && !arg.required && arg.id != "help" &&
         arg.id != "version" && arg.action != Action::print_help &&
         arg.action != Action::print_version;
}

std::string positional_placeholder(const Arg& arg) {
  std::string text = arg.required ? "<" : "[";
  text += value_name_of(arg);
  text += arg.required ? ">" : "]";
  if (arg.multiple) {
    text += "...";
  }
  return text;
}

// One entry of a section: the left part, its display width, and the help text.
struct Entry {
  StyledText left;
  // Must equal the character count of `left` as displayed, without styling, or the help column
  // goes out of line.
  std::size_t width = 0;
  std::string help;
};

// Writes entries with their help texts in one column, two spaces after the widest entry.
void write_section(StyledText& out, std::string_view heading, const std::vector<Entry>& entries) {
  std::size_t widest = 0;
  for (const Entry& entry : entries) {
    widest = std::max(widest, entry.width);
  }
  // Indent, widest entry and gap: with a widest entry of 9 the column is 13, and an entry of width
  // 4 gets 9 + 2 - 4 = 7 spaces, again ending at 2 + 4 + 7 = 13.
  const std::size_t column = 2 + widest + 2;
  append(out, heading, Role::header);
  append(out, "\n");
  for (const Entry& entry : entries) {
    append(out, "  ");
    append(out, entry.left);
    // `widest` is the maximum over these same entries, so the unsigned subtraction cannot wrap and
    // leaves at least two spaces.
    append(out, std::string(widest + 2 - entry.width, ' '));
    // Continuation lines of a multi-line help text line up with the first.
    std::string help;
    for (char c : entry.help) {
      help.push_back(c);
      if (c == '\n') {
        help.append(column, ' ');
      }
    }
    append(out, help);
    append(out, "\n");
  }
}

std::string alias_annotation(const Command& command) {
  std::vector<std::string_view> visible = visible_names(command);
  // Drops the command's own name; visible_names puts it in every result, so there is a first
  // element to erase.
  visible.erase(visible.begin());
  if (visible.empty()) {
    return {};
  }
  return (visible.size() == 1 ? " [alias: " : " [aliases: ") + join(visible, ", ") + "]";
}

std::string possible_values(const Arg& arg) {
  return " [possible values: " + join(arg.choices, ", ") + "]";
}

Entry option_entry(const Arg& arg) {
  Entry entry;
  if (arg.short_name != 0) {
    // The braces make a string of two characters; parentheses would select the count-and-character
    // constructor and repeat the letter.
    append(entry.left, std::string{'-', arg.short_name}, Role::literal);
    if (!arg.long_name.empty()) {
      append(entry.left, ", ");
    }
  } else {
    // Four spaces take the place of "-x, ", so long names line up whether or not there is a short
    // form.
    append(entry.left, "    ");
  }
  if (!arg.long_name.empty()) {
    append(entry.left, "--" + std::string(arg.long_name), Role::literal);
  }
  if (takes_value(arg)) {
    append(entry.left, " ");
    append(entry.left, "<" + std::string(value_name_of(arg)) + ">", Role::placeholder);
  }
  // Measured on the plain rendering, since escape sequences would count as characters but take no
  // room on screen.
  entry.width = char_count(render(entry.left, Styling::plain));
  entry.help = arg.help;
  if (arg.value_type == ValueType::choice) {
    entry.help += possible_values(arg);
  }
  return entry;
}

}  // namespace

StyledText render_usage(const Command& command) {
  StyledText usage;
  append(usage, "Usage:", Role::usage);
  append(usage, " ");
  append(usage, command.usage_name, Role::literal);
  if (std::any_of(command.args.begin(), command.args.end(), shows_in_usage_options)) {
    append(usage, " ");
    append(usage, "[OPTIONS]", Role::placeholder);
  }
  // For the help command this gives "Usage: ravo help [COMMAND]...".
  for (const Arg* arg : visible_positionals(command)) {
    append(usage, " ");
    append(usage, positional_placeholder(*arg), Role::placeholder);
  }
  if (!command.commands.empty()) {
    append(usage, " ");
    append(usage, "[COMMAND]", Role::placeholder);
  }
  return usage;
}

StyledText render_help(const Command& command) {
  StyledText help;
  append(help, command.about);
  append(help, "\n\n");
  append(help, render_usage(command));
  append(help, "\n");

  if (!command.commands.empty()) {
    std::vector<Entry> entries;
    for (const Command* child : visible_commands(command)) {
      Entry entry;
      append(entry.left, child->name, Role::literal);
      entry.width = char_count(child->name);
      entry.help = std::string(child->about) + alias_annotation(*child);
      entries.push_back(std::move(entry));
    }
    // The text so far ends with a line feed, so this one makes the blank line before the section.
    append(help, "\n");
    write_section(help, "Commands:", entries);
  }
  if (const std::vector<const Arg*> args = visible_positionals(command); !args.empty()) {
    std::vector<Entry> entries;
    for (const Arg* arg : args) {
      Entry entry;
      const std::string placeholder = positional_placeholder(*arg);
      append(entry.left, placeholder, Role::placeholder);
      entry.width = char_count(placeholder);
      entry.help = arg->help;
      entries.push_back(std::move(entry));
    }
    append(help, "\n");
    write_section(help, "Arguments:", entries);
  }
  if (const std::vector<const Arg*> opts = visible_options(command); !opts.empty()) {
    std::vector<Entry> entries;
    for (const Arg* arg : opts) {
      entries.push_back(option_entry(*arg));
    }
    append(help, "\n");
    write_section(help, "Options:", entries);
  }
  if (!command.after_help.empty()) {
    append(help, "\n");
    append(help, command.after_help);
  }

  // Trailing white space and line feeds go; exactly one line feed ends the text.
  while (!help.spans.empty()) {
    std::string& text = help.spans.back().text;
    const std::size_t end = text.find_last_not_of(" \t\r\n");
    // An empty or all-blank span has no character to keep, so it is dropped and trimming goes on
    // in the span before it.
    if (end == std::string::npos) {
      help.spans.pop_back();
      continue;
    }
    text.erase(end + 1);
    break;
  }
  append(help, "\n");
  return help;
}

std::string render_version(const Command& root) {
  return std::string(root.name) + " " + std::string(root.version) + "\n";
}

std::string display_arg(const Arg& arg) {
  if (arg.position > 0) {
    return positional_placeholder(arg);
  }
  std::string text;
  // The long form is preferred and the short one is used only without it, giving for instance
  // "--name <VALUE>" or "-n <VALUE>".
  if (!arg.long_name.empty()) {
    text = "--" + std::string(arg.long_name);
  } else {
    text = std::string{'-', arg.short_name};
  }
  if (takes_value(arg)) {
    text += " <" + std::string(value_name_of(arg)) + ">";
  }
  return text;
}

}  // namespace ravo
