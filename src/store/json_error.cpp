/*
 * Renders a JsonError as one text, which fatal() can append to its message.
 */
#include "store/json_error.hpp"

#include "util/text.hpp"

namespace ravo {

std::string describe(const JsonError& error) {
  return fill("Error({}, line: {}, column: {})",
              {quoted(error.message), std::to_string(error.line), std::to_string(error.column)});
}

}  // namespace ravo
