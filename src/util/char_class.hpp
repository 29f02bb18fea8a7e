// What showing a character as it is would do: the one rule behind every escape in shown text.
#pragma once

#include <cstdint>
#include <span>

namespace ravo {

/// The class of a code point for display.
enum class CharClass : std::uint8_t {
  /// A visible character or the space itself: shown as it is.
  printable = 0,
  /// Not printable, but shown as it is on a terminal: a space other than the space itself, a
  /// surrogate, a private-use or unassigned code point (noncharacters included), one with
  /// Grapheme_Extend, which attaches itself to what stands before it, the joiners U+200C and
  /// U+200D, which shape the letters and emoji around them, and the prepended concatenation
  /// marks (such as U+0600), which show as signs.
  invisible = 1,
  /// A control character (C0, DEL, C1) or a bidirectional control, which a terminal acts on or
  /// which reorders the text around it; or any other format character or a line or paragraph
  /// separator (U+200B, U+FEFF, the tags, U+2028, U+2029...), which shows as nothing and so lets
  /// one name pass for another or hides what follows it.
  control = 2,
};

/// The class of `code_point` (Unicode 15.0); anything above U+10FFFF counts as invisible. ASCII
/// and C1 are answered without looking at the table.
CharClass char_class(char32_t code_point);

/// True unless `code_point` is printable: the quoted form escapes these.
inline bool is_non_printable(char32_t code_point) {
  return char_class(code_point) != CharClass::printable;
}

/// True for the controls and hidden format characters (CharClass::control) that plain text
/// escapes on a terminal and that completion leaves out.
inline bool is_terminal_control(char32_t code_point) {
  return char_class(code_point) == CharClass::control;
}

/// The generated table (util/char_class_table.cpp): sorted runs, each entry the first code point
/// of a run shifted left by two bits with the run's class in the low two; the first starts at 0.
std::span<const std::uint32_t> char_class_runs();

}  // namespace ravo
