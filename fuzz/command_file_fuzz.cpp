// Fuzz target for the command file: for any target, the line must be one `cd` of exactly that
// target as a POSIX shell would read it, with nothing else that a shell could run.
#include "fuzz_support.hpp"
#include "shell_word.hpp"
#include "travel/command_file.hpp"
#include "util/text.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using ravo::fuzz::check;
  const std::string_view target(reinterpret_cast<const char*>(data), size);
  const std::string content = ravo::command_file_content(target);

  check(ravo::is_utf8(content), "the command file is UTF-8", content);
  check(content.starts_with("cd ") && content.ends_with("\n\n"),
        "the line is 'cd WORD' and a "
        "blank line",
        content);
  const std::string_view word = std::string_view(content).substr(3, content.size() - 3 - 2);
  const std::optional<std::string> read = ravo::fuzz::posix_unquote(word);
  check(read.has_value(), "the word has nothing a shell would expand or split", content);

  // Invalid sequences arrive as U+FFFD, and "./" keeps cd from reading an option or an index.
  std::string expected = ravo::plain(target);
  if (!expected.empty() && (expected.front() == '-' || expected.front() == '+')) {
    expected.insert(0, "./");
  }
  check(*read == expected, "the shell reads back exactly the target", content);
  return 0;
}
