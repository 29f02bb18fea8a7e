// The store file's text as ravo writes it (its compact form), built here without ravo's writer,
// so that the tests hold ravo's output against a text of their own; and the description of a
// reader error as a fatal report shows it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ravo::test {

/// `text` as a JSON string with the compact form's escapes: '"' and '\' escaped, \b \t \n \f \r
/// for those controls, every other C0 control as \u00XX, everything else as it is.
inline std::string json_string(std::string_view text) {
  static constexpr std::string_view k_hex = "0123456789abcdef";
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        quoted += "\\\"";
        break;
      case '\\':
        quoted += "\\\\";
        break;
      case '\b':
        quoted += "\\b";
        break;
      case '\t':
        quoted += "\\t";
        break;
      case '\n':
        quoted += "\\n";
        break;
      case '\f':
        quoted += "\\f";
        break;
      case '\r':
        quoted += "\\r";
        break;
      default:
        if (byte < 0x20) {
          quoted += "\\u00";
          quoted += k_hex[byte >> 4];
          quoted += k_hex[byte & 0xF];
        } else {
          quoted += c;
        }
    }
  }
  return quoted + "\"";
}

/// A store as the tests name it: its locations in the order of the text, its mark (none when
/// absent) and its stack, bottom first.
struct StoreJson {
  std::vector<std::pair<std::string, std::string>> locations;
  std::optional<std::string> mark;
  std::vector<std::string> stack;
};

/// The compact text of `store`: {"locations":{...},"mark":...,"stack":[...]}.
inline std::string store_json(const StoreJson& store) {
  std::string text = "{\"locations\":{";
  for (std::size_t i = 0; i < store.locations.size(); ++i) {
    text += (i == 0 ? "" : ",") + json_string(store.locations[i].first) + ":" +
            json_string(store.locations[i].second);
  }
  text += "},\"mark\":";
  text += store.mark ? json_string(*store.mark) : std::string("null");
  text += ",\"stack\":[";
  for (std::size_t i = 0; i < store.stack.size(); ++i) {
    text += (i == 0 ? "" : ",") + json_string(store.stack[i]);
  }
  return text + "]}";
}

/// The description of an error of the store's reader, as a fatal report shows it:
/// Error("MESSAGE", line: L, column: C).
inline std::string json_error(std::string_view message, int line, int column) {
  std::string text = "Error(\"";
  for (const char c : message) {
    if (c == '"' || c == '\\') {
      text += '\\';
    }
    text += c;
  }
  return text + "\", line: " + std::to_string(line) + ", column: " + std::to_string(column) + ")";
}

}  // namespace ravo::test
