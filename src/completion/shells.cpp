// Looking shells up in the shell table, and telling the user's shell from SHELL.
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

bool has_completion(const ShellInfo& info) {
  return info.render != nullptr;
}

bool has_script(const ShellInfo& info) {
  return has_completion(info) && !info.completion_in_function;
}

std::vector<std::string_view> shell_names() {
  std::vector<std::string_view> names;
  for (const ShellInfo& info : k_shells) {
    if (has_script(info)) {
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
    if (info.name == name && has_script(info)) {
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

std::string generate_completion(Shell shell, const Command& grammar, std::string_view program,
                                std::string_view binary) {
  const ShellInfo& info = shell_info(shell);
  return has_completion(info) ? info.render(grammar, program, binary) : std::string();
}

}  // namespace ravo
