// Shell completion scripts: the shell table, SHELL detection, writing a script file, and the
// reading of the grammar that every renderer shares.
#include "completion/completion.hpp"

#include "util/os.hpp"
#include "util/own_file.hpp"
#include "util/text.hpp"

#include <cerrno>
#include <cstddef>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace ravo {
namespace {

// A positional argument that takes the name of a stored location: the command (empty for the
// root), the argument's id, and whether a directory is taken there too when no location has
// that name. The grammar has no mark for this, so it is listed here.
struct LocationArg {
  std::string_view command;
  std::string_view id;
  bool directories;
};

constexpr LocationArg k_location_args[] = {
    {"", "location", true}, {"go", "name", false},  {"forget", "name", false},
    {"path", "name", true}, {"push", "name", true},
};

// The other names PowerShell is started under.
struct ShellAlias {
  std::string_view name;
  Shell shell;
};

constexpr ShellAlias k_shell_aliases[] = {
    {"powershell_ise", Shell::powershell},
    {"pwsh", Shell::powershell},
};

// The last component of `path`, as a path's file name: separators and "." components at the
// end do not count; a path that ends in ".." or is only separators has none.
std::optional<std::string_view> last_component(std::string_view path) {
  std::optional<std::string_view> last;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) {
      end = path.size();
    }
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      last = part;
    }
    start = end + 1;
  }
  if (last && *last == "..") {
    return std::nullopt;
  }
  return last;
}

// `name` without its final extension; a leading dot starts no extension (".zshrc" stays).
std::string_view file_stem(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    return name;
  }
  return name.substr(0, dot);
}

}  // namespace

const std::vector<ShellInfo> k_shells = {
    {Shell::bash, "bash", "{}.bash"}, {Shell::elvish, "elvish", "{}.elv"},
    {Shell::fish, "fish", "{}.fish"}, {Shell::powershell, "powershell", "_{}.ps1"},
    {Shell::zsh, "zsh", "_{}"},
};

const ShellInfo& shell_info(Shell shell) {
  for (const ShellInfo& info : k_shells) {
    if (info.shell == shell) {
      return info;
    }
  }
  // Every enumerator has a row; the table test holds that.
  return k_shells.front();
}

std::optional<Shell> shell_from_name(std::string_view name) {
  for (const ShellInfo& info : k_shells) {
    if (info.name == name) {
      return info.shell;
    }
  }
  return std::nullopt;
}

std::optional<Shell> detect_shell(std::optional<std::string_view> value) {
  if (!value) {
    return std::nullopt;
  }
  const std::optional<std::string_view> component = last_component(*value);
  if (!component) {
    return std::nullopt;
  }
  const std::string_view stem = file_stem(*component);
  if (!is_utf8(stem)) {
    return std::nullopt;
  }
  if (const std::optional<Shell> shell = shell_from_name(stem)) {
    return shell;
  }
  for (const ShellAlias& alias : k_shell_aliases) {
    if (alias.name == stem) {
      return alias.shell;
    }
  }
  return std::nullopt;
}

std::string script_file_name(Shell shell, std::string_view program) {
  return fill(shell_info(shell).file_template, {program});
}

std::string generate_completion(Shell shell, const Command& grammar, std::string_view program) {
  // No default: a new shell does not compile until it has a renderer.
  switch (shell) {
    case Shell::bash:
      return render_bash(grammar, program);
    case Shell::elvish:
      return render_elvish(grammar, program);
    case Shell::fish:
      return render_fish(grammar, program);
    case Shell::powershell:
      return render_powershell(grammar, program);
    case Shell::zsh:
      return render_zsh(grammar, program);
  }
  return {};
}

std::expected<std::string, ScriptError> write_completion_script(Shell shell, const Command& grammar,
                                                                std::string_view program,
                                                                std::string_view dir) {
  const std::string path = join_path(dir, script_file_name(shell, program));
  const std::string text = generate_completion(shell, grammar, program);
  // Never written through a link or into someone else's file planted at the script's name.
  const std::expected<OwnFile, IoError> opened = open_own_file(path, O_WRONLY, 0666);
  if (!opened) {
    return std::unexpected(ScriptError{.stage = ScriptStage::open, .error = opened.error()});
  }
  const int fd = opened->fd;
  std::expected<void, IoError> written{};
  if (::ftruncate(fd, 0) != 0) {
    written = std::unexpected(IoError{.code = errno});
  } else {
    written = write_fully(fd, text);
  }
  // A failed close can be the first report of a failed write (on network file systems).
  if (::close(fd) != 0 && written && errno != EINTR) {
    written = std::unexpected(IoError{.code = errno});
  }
  if (!written) {
    return std::unexpected(ScriptError{.stage = ScriptStage::write, .error = written.error()});
  }
  return path;
}

ValueCompletion value_completion(const Command& root, const Command& owner, const Arg& arg) {
  if (owner.is_help_command && arg.position > 0) {
    return ValueCompletion::command_names;
  }
  if (arg.value_type == ValueType::choice) {
    return ValueCompletion::choices;
  }
  if (arg.value_hint == ValueHint::directory) {
    return ValueCompletion::directories;
  }
  if (arg.position > 0) {
    const std::string_view command = &owner == &root ? std::string_view{} : owner.name;
    for (const LocationArg& entry : k_location_args) {
      if (entry.command == command && entry.id == arg.id) {
        return entry.directories ? ValueCompletion::locations_and_directories
                                 : ValueCompletion::location_names;
      }
    }
  }
  return ValueCompletion::nothing;
}

DashNames dash_names(const Command& root, const Command& owner) {
  // The default travel reads the raw arguments, so "--" would be its target.
  return &owner == &root ? DashNames::left_out : DashNames::after_separator;
}

std::string_view dash_names_word(DashNames mode) {
  switch (mode) {
    case DashNames::after_separator:
      return "separator";
    case DashNames::left_out:
      return "left-out";
  }
  return "left-out";
}

std::vector<std::string_view> offered_words(const Command& command) {
  std::vector<std::string_view> words{command.name};
  for (const Alias& alias : command.aliases) {
    if (alias.visible) {
      words.push_back(alias.name);
    }
  }
  return words;
}

std::vector<std::string_view> all_words(const Command& command) {
  std::vector<std::string_view> words{command.name};
  for (const Alias& alias : command.aliases) {
    words.push_back(alias.name);
  }
  return words;
}

std::vector<const Arg*> offered_options(const Command& command) {
  std::vector<const Arg*> options;
  for (const Arg& arg : command.args) {
    if (arg.position == 0 && !arg.hidden) {
      options.push_back(&arg);
    }
  }
  return options;
}

std::vector<const Arg*> positionals(const Command& command) {
  std::vector<const Arg*> found;
  for (int position = 1; const Arg* arg = find_positional(command, position); ++position) {
    found.push_back(arg);
  }
  return found;
}

std::vector<std::string> option_words(const Arg& arg) {
  std::vector<std::string> words;
  if (arg.short_name != 0) {
    words.push_back(std::string("-") + arg.short_name);
  }
  if (!arg.long_name.empty()) {
    words.push_back("--" + std::string(arg.long_name));
  }
  return words;
}

std::vector<const Arg*> value_options(const Command& command) {
  std::vector<const Arg*> options;
  for (const Arg& arg : command.args) {
    if (arg.position == 0 && takes_value(arg)) {
      options.push_back(&arg);
    }
  }
  return options;
}

std::string substitute(std::string_view text, std::initializer_list<Replacement> replacements) {
  std::string result;
  std::size_t i = 0;
  while (i < text.size()) {
    bool replaced = false;
    for (const Replacement& r : replacements) {
      if (text.substr(i).starts_with(r.placeholder)) {
        result += r.value;
        i += r.placeholder.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) {
      result += text[i];
      ++i;
    }
  }
  return result;
}

std::string identifier(std::string_view text) {
  std::string id;
  for (const char c : text) {
    const bool word_char =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    id += word_char ? c : '_';
  }
  return id;
}

std::vector<CommandNode> command_nodes(const Command& grammar, std::string_view program) {
  std::vector<CommandNode> nodes{{&grammar, identifier(program)}};
  // Index-based: appending moves the vector, and each node's children go right after it.
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const CommandNode parent = nodes[i];
    std::size_t insert_at = i + 1;
    for (const Command& child : parent.command->commands) {
      nodes.insert(nodes.begin() + static_cast<std::ptrdiff_t>(insert_at),
                   CommandNode{&child, parent.id + "__" + identifier(child.name)});
      ++insert_at;
    }
  }
  return nodes;
}

std::string posix_quoted(std::string_view text) {
  std::string quoted_text = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted_text += "'\\''";
    } else {
      quoted_text += c;
    }
  }
  quoted_text += '\'';
  return quoted_text;
}

}  // namespace ravo
