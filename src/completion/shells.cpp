// The shell table and SHELL detection.
#include "completion/shells.hpp"

#include "util/text.hpp"

#include <cstddef>

namespace ravo {
namespace {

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

// elvish and PowerShell look in no standard place, so their scripts go beside ravo's data,
// where the shell functions load them. Debian's zsh searches zsh/vendor-completions for
// packages' functions, and zsh/site-functions only under /usr/local.
const std::vector<ShellInfo> k_shells = {
    {.shell = Shell::bash,
     .name = "bash",
     .title = "bash",
     .quoting = Quoting::posix,
     .function_file = "bash",
     .startup = "bash, in ~/.bashrc",
     .load_line = "if [ -r {} ]; then source {}; fi",
     .file_template = "{}.bash",
     .install_dir = "bash-completion/completions",
     .install_name = "{}"},
    {.shell = Shell::elvish,
     .name = "elvish",
     .title = "elvish",
     .quoting = Quoting::elvish,
     .function_file = "elv",
     .startup = "elvish, in ~/.config/elvish/rc.elv",
     .load_line = "eval (try { slurp < {} } catch { put '' })",
     .file_template = "{}.elv",
     .install_dir = "ravo/completions",
     .install_name = "{}.elv"},
    {.shell = Shell::fish,
     .name = "fish",
     .title = "fish",
     .quoting = Quoting::fish,
     .function_file = "fish",
     .startup = "fish, in ~/.config/fish/config.fish",
     .load_line = "if test -r {}; source {}; end",
     .file_template = "{}.fish",
     .install_dir = "fish/vendor_completions.d",
     .install_name = "{}.fish"},
    {.shell = Shell::powershell,
     .name = "powershell",
     .title = "PowerShell",
     .quoting = Quoting::powershell,
     .function_file = "ps1",
     .startup = "PowerShell, in $PROFILE",
     .load_line = "if (Test-Path -LiteralPath {}) { . {} }",
     .file_template = "_{}.ps1",
     .install_dir = "ravo/completions",
     .install_name = "_{}.ps1"},
    // These shells have no completion of a command's arguments.
    {.shell = Shell::sh,
     .name = "sh",
     .title = "POSIX sh (dash, mksh, ksh and busybox sh)",
     .quoting = Quoting::posix,
     .function_file = "sh",
     .startup = "dash, ksh and busybox sh, in the file that ENV names; mksh, in ~/.mkshrc",
     .load_line = "if [ -r {} ]; then . {}; fi"},
    {.shell = Shell::zsh,
     .name = "zsh",
     .title = "zsh",
     .quoting = Quoting::posix,
     .function_file = "zsh",
     .startup = "zsh, in ~/.zshrc",
     .load_line = "if [ -r {} ]; then source {}; fi",
     .file_template = "_{}",
     .install_dir = "zsh/site-functions",
     .system_install_dir = "zsh/vendor-completions",
     .install_name = "_{}"},
};

bool has_completion(const ShellInfo& info) {
  return !info.file_template.empty();
}

std::vector<std::string_view> shell_names() {
  std::vector<std::string_view> names;
  for (const ShellInfo& info : k_shells) {
    if (has_completion(info)) {
      names.push_back(info.name);
    }
  }
  return names;
}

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
    if (info.name == name && has_completion(info)) {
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

std::string fish_quoted(std::string_view text) {
  std::string quoted_text = "'";
  for (const char c : text) {
    if (c == '\\' || c == '\'') {
      quoted_text += '\\';
    }
    quoted_text += c;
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

std::string shell_quoted(Quoting quoting, std::string_view text) {
  switch (quoting) {
    case Quoting::posix:
      return posix_quoted(text);
    case Quoting::fish:
      return fish_quoted(text);
    case Quoting::elvish:
      return elvish_quoted(text);
    case Quoting::powershell:
      return powershell_quoted(text);
  }
  return posix_quoted(text);
}

}  // namespace ravo
