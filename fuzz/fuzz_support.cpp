// Shared pieces of the fuzz targets: property failures, values drawn from bytes, store equality.
#include "fuzz_support.hpp"

#include "util/text.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace ravo::fuzz {

void property_failed(std::string_view property, std::string_view detail) {
  std::fprintf(stderr, "property broken: %.*s\n", static_cast<int>(property.size()),
               property.data());
  if (!detail.empty()) {
    const std::string shown = quoted(detail);
    std::fprintf(stderr, "  detail: %s\n", shown.c_str());
  }
  std::abort();
}

std::uint8_t take_byte(ByteSource& source) {
  if (source.rest.empty()) {
    return 0;
  }
  const auto byte = static_cast<std::uint8_t>(source.rest.front());
  source.rest.remove_prefix(1);
  return byte;
}

namespace {

// Two bytes as one number, high byte first.
std::uint32_t take_u16(ByteSource& source) {
  const std::uint32_t high = take_byte(source);
  return (high << 8) | take_byte(source);
}

// Characters that JSON writers and shells treat specially, offered more often than chance would.
constexpr std::array<char32_t, 12> k_special{U'"',      U'\\',     U'/',          U'\'',
                                             U'\x7F',   U'\x85',   U'\u2028',     U'\uFEFF',
                                             U'\uFFFD', U'\uFFFF', U'\U0010FFFF', U'\0'};

}  // namespace

char32_t take_code_point(ByteSource& source) {
  const std::uint8_t selector = take_byte(source);
  const std::uint8_t low = take_byte(source);
  switch (selector % 8) {
    case 0:
      // The C0 controls, which the writer escapes.
      return static_cast<char32_t>(low % 0x20);
    case 1:
      return k_special[low % k_special.size()];
    case 2:
      // Latin-1, with the C1 controls.
      return static_cast<char32_t>(0x80 + low % 0x80);
    case 3: {
      // The rest of the basic plane, skipping the surrogates.
      char32_t c =
          static_cast<char32_t>((static_cast<std::uint32_t>(low) << 8) | take_byte(source));
      if (c >= 0xD800 && c <= 0xDFFF) {
        c -= 0x800;
      }
      return c;
    }
    case 4: {
      // The supplementary planes, up to U+10FFFF.
      const std::uint32_t plane = 1 + low % 16;
      return static_cast<char32_t>((plane << 16) | take_u16(source));
    }
    default:
      // Printable ASCII, the common case.
      return static_cast<char32_t>(0x20 + low % 0x5F);
  }
}

std::string take_text(ByteSource& source, std::size_t max_chars) {
  const std::size_t count = max_chars == 0 ? 0 : take_byte(source) % (max_chars + 1);
  std::string text;
  for (std::size_t i = 0; i < count && !source.rest.empty(); ++i) {
    append_utf8(text, take_code_point(source));
  }
  return text;
}

std::string take_path(ByteSource& source, std::size_t max_chars) {
  std::string path = take_text(source, max_chars);
  const std::uint8_t stray = take_byte(source);
  // One path in sixteen gets a byte from 0x80 up appended, which may or may not complete a
  // sequence; the writers must refuse exactly the paths that end up invalid.
  if (stray % 16 == 15) {
    path.push_back(static_cast<char>(0x80 | take_byte(source)));
  }
  return path;
}

bool stores_equal(const RavoStore& a, const RavoStore& b) {
  return a.locations == b.locations && a.mark == b.mark && a.stack == b.stack;
}

namespace {

// Where the scratch directory is, once it exists.
std::string& scratch_path() {
  static std::string path;
  return path;
}

// Removes the scratch directory at exit.
void remove_scratch_directory() {
  std::error_code ignored;
  std::filesystem::remove_all(scratch_path(), ignored);
}

}  // namespace

const std::string& scratch_directory() {
  std::string& path = scratch_path();
  if (path.empty()) {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string pattern = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
    pattern += "/ravo-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      property_failed("scratch directory can be created", pattern);
    }
    path = pattern;
    std::atexit(remove_scratch_directory);
  }
  return path;
}

}  // namespace ravo::fuzz
