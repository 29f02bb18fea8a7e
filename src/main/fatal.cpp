#include "main/fatal.hpp"

#include "util/output.hpp"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace ravo {
namespace {

// The report line of die().
std::string report_line(std::string_view message, std::string_view description) {
  std::string line(message);
  if (!description.empty()) {
    line += ": ";
    line += description;
  }
  line += '\n';
  return line;
}

// The report the SIGBUS handler writes. It is made before the handler is installed and never
// freed, so the handler only reads memory that stays put.
std::atomic<const std::string*> bus_error_report{nullptr};

extern "C" void report_bus_error(int /*signal*/) {
  if (const std::string* report = bus_error_report.load(); report != nullptr) {
    std::string_view left = *report;
    while (!left.empty()) {
      const ssize_t n = ::write(STDERR_FILENO, left.data(), left.size());
      if (n <= 0) {
        break;
      }
      left.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  ::_exit(static_cast<int>(Exit::fatal));
}

}  // namespace

void die(std::string_view message, std::string_view description) {
  err(report_line(message, description));
  std::exit(static_cast<int>(Exit::fatal));
}

void die_on_bus_error(std::string_view message, std::string_view description) {
  // The earlier report, if any, stays allocated: the handler may be reading it right now.
  // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): deliberately never freed.
  bus_error_report.store(new std::string(report_line(message, description)));
  struct sigaction action {};
  action.sa_handler = report_bus_error;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, nullptr);
}

void exit_with(Exit status) {
  flush_output();
  std::exit(static_cast<int>(status));
}

}  // namespace ravo
