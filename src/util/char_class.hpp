// What showing a character as it is would do: the one rule behind every escape in shown text.
#pragma once

#include <cstdint>
#include <span>

namespace ravo {

/// The class of a code point for display.
enum class CharClass : std::uint8_t {
  /// A visible character or the space itself: shown as it is.
  printable = 0,
  /// Not printable, but inert on a terminal: a format character, a separator other than the
  /// space, a surrogate, a private-use or unassigned code point (noncharacters included), or one
  /// with Grapheme_Extend, which would attach itself to what stands before it.
  invisible = 1,
  /// A control character (C0, DEL, C1) or a bidirectional control: a terminal acts on it, or
  /// reorders the text around it.
  control = 2,
};

/// The class of `code_point` (Unicode 15.0); anything above U+10FFFF counts as invisible. ASCII
/// and C1 are answered without looking at the table.
CharClass char_class(char32_t code_point);

/// True unless `code_point` is printable: the quoted form escapes these.
inline bool is_non_printable(char32_t code_point) {
  return char_class(code_point) != CharClass::printable;
}

/// True for the control characters and bidirectional controls that plain text escapes on a
/// terminal and that completion leaves out.
inline bool is_terminal_control(char32_t code_point) {
  return char_class(code_point) == CharClass::control;
}

/// The generated table (util/char_class_table.cpp): sorted runs, each entry the first code point
/// of a run shifted left by two bits with the run's class in the low two; the first starts at 0.
std::span<const std::uint32_t> char_class_runs();

}  // namespace ravo
