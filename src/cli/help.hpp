// Help texts, usage lines and the version line, rendered from the grammar.
#pragma once

#include "cli/grammar.hpp"
#include "cli/style.hpp"

#include <string>

namespace ravo {

/// "Usage: ravo set <name> [path]" for `command` (without a line feed).
StyledText render_usage(const Command& command);

/// The whole help text of `command`, ending in exactly one line feed.
StyledText render_help(const Command& command);

/// "quorvel-ravo 2.0.2\n" for the root.
std::string render_version(const Command& root);

/// How an argument is named in messages: "--json", "--shell <shell>" or "<name>".
std::string display_arg(const Arg& arg);

}  // namespace ravo
