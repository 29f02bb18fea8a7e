// The command-line parser: process arguments against the grammar, giving the parse result or
// the help, version or usage-error text that ends the run.
#pragma once

#include "cli/grammar.hpp"
#include "cli/matches.hpp"
#include "cli/style.hpp"
#include "report/fatal.hpp"

#include <expected>
#include <span>
#include <string>

namespace ravo {

/// Where a parse that ends the run writes its text, and with which status.
enum class Stream { out, err };

/// Help, version or a usage error: the text, its stream and the exit status.
struct ParseExit {
  StyledText text;
  Stream stream = Stream::out;
  Exit status = Exit::ok;
};

/// Parses `words` (the process arguments without the program name) against `root`.
std::expected<ParseResult, ParseExit> parse_command_line(const Command& root,
                                                         std::span<const std::string> words);

}  // namespace ravo
