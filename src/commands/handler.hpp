// What a command's handler is given by the run; each handler returns how the run ends (Ending).
#pragma once

#include "cli/grammar.hpp"
#include "cli/matches.hpp"
#include "store/ravo_store.hpp"

#include <span>
#include <string>

namespace ravo {

/// Everything a handler may need from the run.
struct Run {
  const Command& grammar;              // the whole grammar, the program itself at its root
  const Matches& matches;              // the arguments given to the command
  std::span<const std::string> words;  // the process arguments after the program name
  RavoStore& store;
  const std::string& home;      // the user's home directory
  const std::string& cmd_file;  // where a travel writes the move (see goto_path)
};

}  // namespace ravo
