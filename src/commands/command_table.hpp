// The command table: every command of ravo, with its names, arguments, help texts, handler and
// what it does with the store, as one grammar.
#pragma once

#include "cli/grammar.hpp"

namespace ravo {

/// The whole grammar of ravo, including the help flags and the help command that the parser
/// provides. Cannot fail; reads nothing.
Command build_ravo_cmd();

}  // namespace ravo
