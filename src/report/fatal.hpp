// How a run ends: its exit statuses, fatal errors as values, and the one place that ends the
// process on them (a report on standard error and status 101).
#pragma once

#include "report/os_error.hpp"

#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace ravo {

/// Exit statuses of a run.
enum class Exit : int { ok = 0, failure = 1, usage = 2, fatal = 101 };

/// A fatal error as a value, which ends the run at once, before the save: the first words of
/// its report (`message`), the description of the failure that follows them after ": " when
/// there is one, and the exit status (101 but for a refusal that has nothing to describe).
struct Fatal {
  std::string message;
  std::string description;
  Exit status = Exit::fatal;
};

/// How a command ends: Exit::ok when it did what it was asked, Exit::failure when it printed
/// why it could not (the store is saved either way), or the fatal error that ends the run
/// without saving.
using Ending = std::expected<Exit, Fatal>;

/// The fatal error `message`, with the description of `error` (found by argument-dependent
/// lookup, so any error type that has a describe() works) after it.
template <class E>
std::unexpected<Fatal> fatal(std::string_view message, const E& error) {
  return std::unexpected(Fatal{std::string(message), describe(error)});
}

/// `result` with its error, if it holds one, as the fatal error `message` (see fatal()).
template <class T, class E>
std::expected<T, Fatal> or_fatal(std::expected<T, E>&& result, std::string_view message) {
  if (!result) {
    return fatal(message, result.error());
  }
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

/// Writes the report of `fatal`, "MESSAGE: DESCRIPTION" (or the message alone), as one line on
/// standard error after the output held so far, and ends the process with its status.
[[noreturn]] void die(const Fatal& fatal);

/// The value that `result` holds; when it holds a fatal error instead, ends the process with it.
template <class T>
T value_or_die(std::expected<T, Fatal>&& result) {
  if (!result) {
    die(result.error());
  }
  if constexpr (!std::is_void_v<T>) {
    return std::move(*result);
  }
}

/// From now on, a SIGBUS (a read of a mapped file that another process has cut short) ends the
/// process like die(`fatal`), except that standard output is not flushed: a signal handler
/// cannot do that safely. A later call replaces the report.
void die_on_bus_error(const Fatal& fatal);

/// From now on, memory that cannot be allocated ends the process with status 101 and the report
/// "ERROR: Out of memory!" (after the output so far), instead of an uncaught std::bad_alloc.
void die_on_out_of_memory();

/// Ends the process with `status` after writing the output held so far.
[[noreturn]] void exit_with(Exit status);

}  // namespace ravo
