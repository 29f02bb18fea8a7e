// JsonError: the failure of the store's JSON reader and writers.
#pragma once

#include <cstdint>
#include <string>

namespace ravo {

/// A message with the 1-based line and 0-based column of the failure (both 0 for the writers).
struct JsonError {
  std::string message;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
};

/// `Error("MESSAGE", line: L, column: C)` with the message in quoted form.
std::string describe(const JsonError& error);

}  // namespace ravo
