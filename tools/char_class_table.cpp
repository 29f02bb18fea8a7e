// Writes src/util/char_class_table.cpp, the table behind char_class(), from the Unicode Character
// Database as Debian's unicode-data package installs it (UnicodeData.txt, DerivedCoreProperties.txt
// and PropList.txt). The build does not run it: the table is checked in, and a test regenerates it
// and compares.
//
// Usage: ravo_char_class_table DATA_DIR OUTPUT_FILE
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::uint32_t k_code_points = 0x110000;

// The classes as the table stores them; the values must match CharClass in util/char_class.hpp.
enum Class : std::uint8_t { printable = 0, invisible = 1, control = 2 };

// Fields of a ';'-separated line, each without surrounding spaces.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream stream(line);
  std::string field;
  while (std::getline(stream, field, ';')) {
    const auto first = field.find_first_not_of(' ');
    const auto last = field.find_last_not_of(' ');
    out.push_back(first == std::string::npos ? "" : field.substr(first, last - first + 1));
  }
  return out;
}

std::uint32_t hex(const std::string& text) {
  return static_cast<std::uint32_t>(std::stoul(text, nullptr, 16));
}

// The version in the first line of a data file ("# PropList-15.0.0.txt"), or empty.
std::string version_of(const std::string& first_line) {
  const auto dash = first_line.rfind('-');
  const auto dot = first_line.rfind(".txt");
  if (dash == std::string::npos || dot == std::string::npos || dot < dash) {
    return {};
  }
  return first_line.substr(dash + 1, dot - dash - 1);
}

// Marks every code point that `file` (a property file: "0300..036F ; Grapheme_Extend # ...")
// gives `property` with `mark`. Returns the file's version, or empty when it cannot be read.
std::string mark_property(const std::string& file, std::string_view property,
                          std::vector<std::uint8_t>& classes, std::uint8_t mark) {
  std::ifstream in(file);
  std::string line;
  std::string version;
  bool first = true;
  while (std::getline(in, line)) {
    if (first) {
      version = version_of(line);
      first = false;
    }
    line = line.substr(0, line.find('#'));
    const std::vector<std::string> parts = fields(line);
    if (parts.size() < 2 || parts[1] != property) {
      continue;
    }
    const auto dots = parts[0].find("..");
    const std::uint32_t from = hex(parts[0].substr(0, dots));
    const std::uint32_t to = dots == std::string::npos ? from : hex(parts[0].substr(dots + 2));
    for (std::uint32_t cp = from; cp <= to; ++cp) {
      classes[cp] = mark;
    }
  }
  return version;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: ravo_char_class_table DATA_DIR OUTPUT_FILE\n";
    return 2;
  }
  const std::string dir = argv[1];

  // Every code point that UnicodeData.txt does not list is unassigned (Cn), noncharacters
  // included; a "<..., First>" line and the "<..., Last>" line after it give a whole range.
  std::vector<std::uint8_t> classes(k_code_points, invisible);
  // The format characters (Cf) and the line and paragraph separators (Zl, Zp), which show as
  // nothing or break a line.
  std::vector<std::uint8_t> formats(k_code_points, 0);
  std::ifstream data(dir + "/UnicodeData.txt");
  if (!data) {
    std::cerr << "ravo_char_class_table: cannot read " << dir << "/UnicodeData.txt\n";
    return 1;
  }
  std::string line;
  std::uint32_t range_start = 0;
  std::size_t lines = 0;
  while (std::getline(data, line)) {
    const std::vector<std::string> parts = fields(line);
    if (parts.size() < 3) {
      continue;
    }
    ++lines;
    const std::uint32_t cp = hex(parts[0]);
    const std::string& name = parts[1];
    const std::string& category = parts[2];
    if (name.ends_with(", First>")) {
      range_start = cp;
      continue;
    }
    const std::uint32_t from = name.ends_with(", Last>") ? range_start : cp;
    // Not printable: other (Cc, Cf, Cs, Co), line and paragraph separators, and spaces but the
    // space itself. Unassigned points never appear here.
    const bool hidden = category == "Cc" || category == "Cf" || category == "Cs" ||
                        category == "Co" || category == "Zl" || category == "Zp" ||
                        (category == "Zs" && cp != 0x20);
    for (std::uint32_t c = from; c <= cp; ++c) {
      classes[c] = hidden ? invisible : printable;
      formats[c] = category == "Cf" || category == "Zl" || category == "Zp" ? 1 : 0;
    }
    if (category == "Cc") {
      classes[cp] = control;
    }
  }
  if (lines == 0) {
    std::cerr << "ravo_char_class_table: no data in " << dir << "/UnicodeData.txt\n";
    return 1;
  }
  // Combining marks and the like attach to the character before them.
  const std::string derived_version =
      mark_property(dir + "/DerivedCoreProperties.txt", "Grapheme_Extend", classes, invisible);
  // A format character or separator that a terminal would show as nothing lets one name pass
  // for another, or hides what stands after it: shown escaped like a control. The joiners
  // (U+200C, U+200D) shape the letters and emoji they stand between, and the prepended
  // concatenation marks (such as U+0600) show as signs: they stay as they are.
  mark_property(dir + "/PropList.txt", "Prepended_Concatenation_Mark", formats, 0);
  formats[0x200C] = 0;
  formats[0x200D] = 0;
  for (std::uint32_t cp = 0; cp < k_code_points; ++cp) {
    if (formats[cp] != 0) {
      classes[cp] = control;
    }
  }
  // The bidirectional controls reorder the text around them on a terminal.
  const std::string prop_version =
      mark_property(dir + "/PropList.txt", "Bidi_Control", classes, control);
  if (derived_version.empty() || derived_version != prop_version) {
    std::cerr << "ravo_char_class_table: cannot read the property files of one version in " << dir
              << "\n";
    return 1;
  }

  // Runs: an entry wherever the class changes, holding the first code point and its class.
  std::vector<std::uint32_t> runs;
  for (std::uint32_t cp = 0; cp < k_code_points; ++cp) {
    if (cp == 0 || classes[cp] != classes[cp - 1]) {
      runs.push_back((cp << 2) | classes[cp]);
    }
  }

  std::ofstream out(argv[2], std::ios::binary);
  out << "// The class of every code point, from the Unicode Character Database " << derived_version
      << ".\n"
      << "// Generated by tools/char_class_table.cpp; do not edit.\n"
      << "#include \"util/char_class.hpp\"\n"
      << "\n"
      << "#include <array>\n"
      << "#include <cstdint>\n"
      << "\n"
      << "namespace ravo {\n"
      << "namespace {\n"
      << "\n"
      << "// Each entry starts a run of code points of one class that lasts up to the next entry:\n"
      << "// the first code point shifted left by two bits, with the class in the low two.\n"
      << "// clang-format off\n"
      << "constexpr std::array<std::uint32_t, " << runs.size() << "> k_runs{\n";
  constexpr std::size_t k_per_line = 8;
  for (std::size_t i = 0; i < runs.size(); i += k_per_line) {
    out << "   ";
    for (std::size_t k = i; k < std::min(runs.size(), i + k_per_line); ++k) {
      std::array<char, 16> entry{};
      std::snprintf(entry.data(), entry.size(), " 0x%07x,", runs[k]);
      out << entry.data();
    }
    out << "\n";
  }
  out << "};\n"
      << "// clang-format on\n"
      << "\n"
      << "}  // namespace\n"
      << "\n"
      << "std::span<const std::uint32_t> char_class_runs() {\n"
      << "  return k_runs;\n"
      << "}\n"
      << "\n"
      << "}  // namespace ravo\n";
  if (!out.flush()) {
    std::cerr << "ravo_char_class_table: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
