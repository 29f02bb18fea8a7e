// Fuzz target for the command-line parser: argument vectors split from the input at NUL bytes,
// invalid UTF-8 included, against the real grammar, with every help or error text rendered.
#include "cli/grammar.hpp"
#include "cli/parser.hpp"
#include "cli/style.hpp"
#include "commands/command_table.hpp"
#include "fuzz_support.hpp"
#include "util/text.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using ravo::fuzz::check;

// `text` with every CSI escape sequence (ESC '[' parameters final-byte) removed.
std::string strip_csi(std::string_view text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      i += 2;
      while (i < text.size() && !(text[i] >= 0x40 && text[i] <= 0x7E)) {
        ++i;
      }
      continue;
    }
    plain.push_back(text[i]);
  }
  return plain;
}

// True when `value` occurs inside one of `words`: the parser hands on what was typed and never
// makes values up.
bool comes_from(std::string_view value, const std::vector<std::string>& words) {
  return std::any_of(words.begin(), words.end(), [&](const std::string& word) {
    return word.find(value) != std::string::npos;
  });
}

// The argument of `command` whose id is `id`, or nullptr.
const ravo::Arg* find_arg_by_id(const ravo::Command& command, std::string_view id) {
  const auto found = std::find_if(command.args.begin(), command.args.end(),
                                  [&](const ravo::Arg& arg) { return arg.id == id; });
  return found == command.args.end() ? nullptr : &*found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ravo::Command grammar = ravo::build_ravo_cmd();
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // A process argument cannot hold a NUL byte, so NUL separates the words.
  std::vector<std::string> words;
  if (!input.empty()) {
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = input.find('\0', start);
      words.emplace_back(input.substr(start, end - start));
      if (end == std::string_view::npos) {
        break;
      }
      start = end + 1;
    }
  }

  const auto parsed = ravo::parse_command_line(grammar, words);
  if (!parsed) {
    const ravo::ParseExit& exit = parsed.error();
    const std::string plain = ravo::render(exit.text, ravo::Styling::plain);
    const std::string ansi = ravo::render(exit.text, ravo::Styling::ansi);
    check(!plain.empty() && plain.back() == '\n', "help and error texts end with a line feed",
          plain);
    check(ansi.size() >= plain.size(), "styling removes nothing", ansi);
    // A typed word is echoed as typed, and an escape byte in it would run into the styling's own
    // sequences, so the exact comparison needs words without one.
    if (input.find('\x1b') == std::string_view::npos) {
      check(strip_csi(ansi) == plain, "styling only adds escape sequences", ansi);
    }
    if (exit.stream == ravo::Stream::err) {
      check(exit.status == ravo::Exit::usage, "errors end with status 2", plain);
      check(plain.starts_with("error: "), "errors start with 'error: '", plain);
      check(plain.ends_with("For more information, try '--help'.\n"),
            "errors end with the help hint", plain);
    } else {
      check(exit.status == ravo::Exit::ok, "help and version end with status 0", plain);
    }
    return 0;
  }

  // A parse result names a command of the grammar that has a handler, or none.
  const ravo::Command* command = parsed->command;
  if (command != nullptr) {
    check(ravo::find_command(grammar, command->name) == command, "the command is in the grammar",
          command->name);
    check(command->handle != nullptr, "the command has a handler", command->name);
  }
  check(command != nullptr || parsed->command_matches.args.empty(),
        "no command, no command matches");
  const std::pair<const ravo::Matches*, const ravo::Command*> scopes[] = {
      {&parsed->root, &grammar}, {&parsed->command_matches, command}};
  for (const auto& [matches, scope] : scopes) {
    for (const ravo::ArgMatch& match : matches->args) {
      const ravo::Arg* arg = find_arg_by_id(*scope, match.id);
      check(arg != nullptr, "every match names an argument of its command", match.id);
      switch (arg->action) {
        case ravo::Action::count:
          check(match.count >= 1 && match.values.empty(), "a count was given at least once",
                match.id);
          break;
        case ravo::Action::set_true:
          check(match.values == std::vector<std::string>{"true"}, "a flag holds true once",
                match.id);
          break;
        default:
          check(arg->multiple ? !match.values.empty() : match.values.size() == 1,
                "a value argument holds one value", match.id);
          for (const std::string& value : match.values) {
            check(comes_from(value, words), "values come from the words", value);
          }
          break;
      }
    }
  }
  return 0;
}
