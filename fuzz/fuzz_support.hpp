// Shared pieces of the fuzz targets: the entry point every target defines, property checks that
// count as crashes, values drawn from the input bytes, and store comparison.
#pragma once

#include "store/ravo_store.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

/// Runs one input through a target; always returns 0 (a broken property aborts instead).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace ravo::fuzz {

/// Reports a broken property with `detail` (shown in quoted form) on standard error and aborts,
/// so that every fuzzer and the corpus replay count it as a crash.
[[noreturn]] void property_failed(std::string_view property, std::string_view detail);

/// Aborts through property_failed unless `holds`.
inline void check(bool holds, std::string_view property, std::string_view detail = {}) {
  if (!holds) {
    property_failed(property, detail);
  }
}

/// The unread rest of a fuzz input; every take_* function consumes from the front and gives
/// zeros once it is used up, so any input decodes to some value.
struct ByteSource {
  std::string_view rest;
};

/// The next byte, or 0 at the end.
std::uint8_t take_byte(ByteSource& source);

/// A Unicode scalar value from the whole range, control characters, the characters JSON escapes
/// and the supplementary planes included; ASCII is drawn most often.
char32_t take_code_point(ByteSource& source);

/// Well-formed UTF-8 text of up to `max_chars` characters drawn with take_code_point.
std::string take_text(ByteSource& source, std::size_t max_chars);

/// Like take_text, but now and then with a stray byte that may break the UTF-8.
std::string take_path(ByteSource& source, std::size_t max_chars);

/// True when both stores hold the same locations, mark (absent differs from empty) and stack.
bool stores_equal(const RavoStore& a, const RavoStore& b);

/// A directory of this process's own, created on first use under TMPDIR (or /tmp) and removed
/// with its files when the process exits normally.
const std::string& scratch_directory();

}  // namespace ravo::fuzz
