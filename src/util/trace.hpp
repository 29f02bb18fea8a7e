// The debug trace: lines that a run prints from the level that the command line sets.
#pragma once

#include "util/output.hpp"

#include <concepts>
#include <cstdint>
#include <string_view>

namespace ravo {

/// Sets the trace level of the run: lines of a level up to it are printed, none at 0 (the
/// default).
void set_trace_level(std::uint8_t level);

/// True when lines of `level` are printed.
bool tracing(std::uint8_t level);

/// Prints `text` on standard output when lines of `level` are printed.
void trace(std::uint8_t level, std::string_view text);

/// Prints the text that `make()` gives on `stream` when lines of `level` are printed; `make` is
/// called only then, so a line that takes work to fill costs nothing in a run without it.
template <typename Make>
requires std::invocable<Make&>
void trace(std::uint8_t level, Make make, Stream stream = Stream::out) {
  if (tracing(level)) {
    write_to(stream, make());
  }
}

}  // namespace ravo
