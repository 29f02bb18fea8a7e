// How reports show a failed operating-system call.
#pragma once

#include "util/io_error.hpp"

#include <string>
#include <string_view>

namespace ravo {

/// The class name of an errno value, such as "NotFound" for ENOENT; "Uncategorized" otherwise.
std::string_view error_kind_name(int code);

/// "Os { code: 2, kind: NotFound, message: "No such file or directory" }", as a fatal report
/// shows `error` after its message.
std::string describe(const IoError& error);

/// The system's text for `code` followed by " (os error N)", as warnings print it.
std::string os_error_text(int code);

}  // namespace ravo
