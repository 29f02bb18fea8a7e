// Operating-system failures as values, and their description in fatal reports.
#pragma once

#include <string>

namespace ravo {

/// A failed operating-system call (`code` is the errno value), or a file whose bytes are not
/// valid UTF-8 (`invalid_utf8`).
struct IoError {
  int code = 0;
  bool invalid_utf8 = false;
};

/// The class name of an errno value, such as "NotFound" for ENOENT; "Uncategorized" otherwise.
std::string_view error_kind_name(int code);

/// "Os { code: 2, kind: NotFound, message: "No such file or directory" }", or for invalid UTF-8
/// "Error { kind: InvalidData, message: "stream did not contain valid UTF-8" }".
std::string describe(const IoError& error);

/// The system's text for `code` followed by " (os error N)", as warnings print it.
std::string os_error_text(int code);

}  // namespace ravo
