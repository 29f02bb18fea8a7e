// The parse result: the chosen command and the argument values by id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravo {

/// One argument that was given on the command line: its values as typed (bytes), or for a count
/// the number of occurrences (saturating at 255).
struct ArgMatch {
  std::string id;
  std::vector<std::string> values;
  std::uint8_t count = 0;
};

/// The arguments given to one command. Arguments that were not given have no entry.
struct Matches {
  std::vector<ArgMatch> args;
};

struct Command;

/// The whole command line: the root's matches and, when a command word was given, the command
/// of the grammar (whichever of its names was given) and its own matches.
struct ParseResult {
  Matches root;
  const Command* command = nullptr;
  Matches command_matches;
};

/// The entry for `id`, or nullptr when the argument was not given.
const ArgMatch* find_arg(const Matches& matches, std::string_view id);

/// True when `id` was given on the command line (defaults do not count).
bool was_given(const Matches& matches, std::string_view id);

/// The value of a store-one-value argument, or nothing when it was not given.
std::optional<std::string_view> get_one(const Matches& matches, std::string_view id);

/// A set-true flag: true when given.
bool get_flag(const Matches& matches, std::string_view id);

/// A count: the number of occurrences, 0 when not given.
std::uint8_t get_count(const Matches& matches, std::string_view id);

}  // namespace ravo
