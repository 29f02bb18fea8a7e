// The fatal errors of the store file: it could not be read, is no store, or could not be saved.
#pragma once

#include "report/fatal.hpp"
#include "store/json_error.hpp"
#include "util/io_error.hpp"

#include <expected>

namespace ravo {

/// A store file that could not be read: "ERROR: Can't read from Ravo store!" and `error`.
inline std::unexpected<Fatal> read_failure(const IoError& error) {
  return fatal("ERROR: Can't read from Ravo store!", error);
}

/// A store file that is not UTF-8.
inline std::unexpected<Fatal> not_utf8_failure() {
  return std::unexpected(
      Fatal{.message = "ERROR: Can't read from Ravo store!",
            .description =
                R"(Error { kind: InvalidData, message: "stream did not contain valid UTF-8" })"});
}

/// A store file that is not JSON of the store's form.
inline std::unexpected<Fatal> parse_failure(const JsonError& error) {
  return fatal("ERROR: Could not load store or create a new one!", error);
}

/// A save whose writing the system failed: "Could not write to Ravo store!" and `error`.
inline std::unexpected<Fatal> write_failure(const IoError& error) {
  return fatal("Could not write to Ravo store!", error);
}

/// A save of a store that cannot be written as JSON: "Cannot convert Ravo store to JSON!".
inline std::unexpected<Fatal> format_failure(const JsonError& error) {
  return fatal("Cannot convert Ravo store to JSON!", error);
}

}  // namespace ravo
