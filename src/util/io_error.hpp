// IoError: a failed operating-system call as a value.
#pragma once

namespace ravo {

/// A failed operating-system call: `code` is the errno value it set.
struct IoError {
  int code = 0;
};

}  // namespace ravo
