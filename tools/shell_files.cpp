// The completion scripts that an install puts in place, written for the binary where the install
// puts it: the build cannot run `ravo shell-complete` from there, and a script that names the
// binary in the build tree would break once that is gone.
//
// Usage: ravo_shell_files completions OUTPUT_DIR BINARY
#include "cli/grammar.hpp"
#include "completion/completion.hpp"

#include <cstdio>
#include <cstring>
#include <expected>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view k_program = "ravo";

int usage() {
  std::fputs("usage: ravo_shell_files completions OUTPUT_DIR BINARY\n", stderr);
  return 2;
}

// Writes every shell's completion script into `dir`, each asking `binary` for the stored names.
int write_completions(std::string_view dir, std::string_view binary) {
  const ravo::Command grammar = ravo::build_ravo_cmd();
  for (const ravo::ShellInfo& info : ravo::k_shells) {
    const std::expected<std::string, ravo::ScriptError> written =
        ravo::write_completion_script(info.shell, grammar, k_program, binary, dir);
    if (!written) {
      const std::string file = ravo::join_path(dir, ravo::script_file_name(info.shell, k_program));
      std::fprintf(stderr, "ravo_shell_files: cannot write %s: %s\n", file.c_str(),
                   std::strerror(written.error().error.code));
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "completions") {
    return write_completions(argv[2], argv[3]);
  }
  return usage();
}
