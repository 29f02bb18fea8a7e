#include "main/fatal.hpp"

#include "util/output.hpp"

#include <cstdlib>
#include <string>

namespace ravo {

void die(std::string_view message, std::string_view description) {
  std::string line(message);
  if (!description.empty()) {
    line += ": ";
    line += description;
  }
  line += '\n';
  err(line);
  std::exit(static_cast<int>(Exit::fatal));
}

void exit_with(Exit status) {
  flush_output();
  std::exit(static_cast<int>(status));
}

}  // namespace ravo
