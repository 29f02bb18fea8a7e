/*
 * Keeps one level for the whole process; a line is printed when its own level does not exceed it.
 */
#include "util/trace.hpp"

namespace ravo {
namespace {

std::uint8_t g_trace_level = 0;

}  // namespace

void set_trace_level(std::uint8_t level) {
  g_trace_level = level;
}

bool tracing(std::uint8_t level) {
  return level <= g_trace_level;
}

void trace(std::uint8_t level, std::string_view text) {
  if (tracing(level)) {
    out(text);
  }
}

}  // namespace ravo
