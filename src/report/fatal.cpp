// Ending the process on a fatal error, after a failed allocation and on SIGBUS.
#include "report/fatal.hpp"

#include "util/output.hpp"

#include <csignal>
#include <cstdlib>
#include <new>
#include <string>

#include <unistd.h>

namespace ravo {
namespace {

// The report line of `fatal`.
std::string report_line(const Fatal& fatal) {
  std::string line = fatal.message;
  if (!fatal.description.empty()) {
    line += ": ";
    line += fatal.description;
  }
  line += '\n';
  return line;
}

// The report the SIGBUS handler writes. It is never destroyed, so the handler can run until the
// very end of the process. SIGBUS is raised by a read of this (single) thread, never while the
// report is being replaced, so the handler always finds it whole.
std::string& bus_error_report() {
  // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): deliberately never freed.
  static auto* report = new std::string;
  return *report;
}

// Installed only after the report exists, so the call below never has to make it. write_all
// only calls write, which a signal handler may; the store lock is let go first, so that a
// reader of standard error that does not read holds up no other run.
extern "C" void report_bus_error(int /*signal*/) {
  release_held_output();
  write_all(STDERR_FILENO, bus_error_report());
  ::_exit(static_cast<int>(Exit::fatal));
}

// The new-handler: the report of an allocation that failed. Nothing more can be allocated, so
// the report is a fixed text and the process ends without running destructors; the output held
// so far is written first, as die() does.
[[noreturn]] void report_out_of_memory() {
  flush_output();
  write_all(STDERR_FILENO, "ERROR: Out of memory!\n");
  std::_Exit(static_cast<int>(Exit::fatal));
}

}  // namespace

void die(const Fatal& fatal) {
  err(report_line(fatal));
  flush_output();
  std::exit(static_cast<int>(fatal.status));
}

void die_on_out_of_memory() {
  std::set_new_handler(report_out_of_memory);
}

void die_on_bus_error(const Fatal& fatal) {
  bus_error_report() = report_line(fatal);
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
