// The command-line parser: process arguments against the grammar, giving the parse result or
// the help, version or usage-error text that ends the run.
#pragma once

#include "cli/grammar.hpp"
#include "cli/matches.hpp"
#include "cli/usage_errors.hpp"

#include <expected>
#include <span>
#include <string>

namespace ravo {

/// Parses `words` (the process arguments without the program name) against `root`.
std::expected<ParseResult, ParseExit> parse_command_line(const Command& root,
                                                         std::span<const std::string> words);

}  // namespace ravo
