// Shell completion scripts: writing a script file, and the reading of the grammar that every
// renderer shares.
#include "completion/completion.hpp"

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

std::expected<void, IoError> write_all_to(int fd, std::string_view text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::unexpected(IoError{.code = errno});
    }
    written += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

std::string generate_completion(Shell shell, const Command& grammar, std::string_view program,
                                std::string_view binary) {
  // No default: a new shell does not compile until it has a renderer.
  switch (shell) {
    case Shell::bash:
      return render_bash(grammar, program, binary);
    case Shell::elvish:
      return render_elvish(grammar, program, binary);
    case Shell::fish:
      return render_fish(grammar, program, binary);
    case Shell::powershell:
      return render_powershell(grammar, program, binary);
    case Shell::zsh:
      return render_zsh(grammar, program, binary);
  }
  return {};
}

std::string join_path(std::string_view dir, std::string_view name) {
  std::string joined(dir);
  if (!joined.empty() && joined.back() != '/') {
    joined += '/';
  }
  joined += name;
  return joined;
}

std::expected<std::string, ScriptError> write_completion_script(Shell shell, const Command& grammar,
                                                                std::string_view program,
                                                                std::string_view binary,
                                                                std::string_view dir) {
  const std::string path = join_path(dir, script_file_name(shell, program));
  const std::string text = generate_completion(shell, grammar, program, binary);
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
    written = write_all_to(fd, text);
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

namespace {

// `text` in single quotes, each character that `ends_quote` matches at a position written twice.
template <typename EndsQuote>
std::string quoted_doubling(std::string_view text, EndsQuote ends_quote) {
  std::string quoted_text = "'";
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t length = ends_quote(text.substr(i));
    if (length > 0) {
      quoted_text += text.substr(i, length);
      quoted_text += text.substr(i, length);
      i += length;
    } else {
      quoted_text += text[i];
      ++i;
    }
  }
  quoted_text += '\'';
  return quoted_text;
}

}  // namespace

std::string elvish_quoted(std::string_view text) {
  return quoted_doubling(
      text, [](std::string_view rest) -> std::size_t { return rest.front() == '\'' ? 1 : 0; });
}

std::string powershell_quoted(std::string_view text) {
  return quoted_doubling(text, [](std::string_view rest) -> std::size_t {
    if (rest.front() == '\'') {
      return 1;
    }
    // U+2018 to U+201B in UTF-8: E2 80 98 to E2 80 9B.
    if (rest.size() >= 3 && rest.starts_with("\xe2\x80")) {
      const auto last = static_cast<unsigned char>(rest[2]);
      return last >= 0x98 && last <= 0x9b ? 3 : 0;
    }
    return 0;
  });
}

}  // namespace ravo
