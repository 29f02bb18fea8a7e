/*
 * Finds arguments by a linear search on the id; the other lookups go through find_arg, so an
 * argument without an entry reads as not given.
 */
#include "cli/matches.hpp"

namespace ravo {

const ArgMatch* find_arg(const Matches& matches, std::string_view id) {
  for (const ArgMatch& arg : matches.args) {
    if (arg.id == id) {
      return &arg;
    }
  }
  return nullptr;
}

bool was_given(const Matches& matches, std::string_view id) {
  return find_arg(matches, id) != nullptr;
}

std::optional<std::string_view> get_one(const Matches& matches, std::string_view id) {
  const ArgMatch* arg = find_arg(matches, id);
  // An entry made only for a count holds no values, so it gives nothing here.
  if (arg == nullptr || arg->values.empty()) {
    return std::nullopt;
  }
  return arg->values.front();
}

bool get_flag(const Matches& matches, std::string_view id) {
  return find_arg(matches, id) != nullptr;
}

std::uint8_t get_count(const Matches& matches, std::string_view id) {
  const ArgMatch* arg = find_arg(matches, id);
  return arg == nullptr ? 0 : arg->count;
}

}  // namespace ravo
