// The one way the process ends on a fatal error: a report on standard error and status 101.
#pragma once

#include <expected>
#include <string_view>
#include <type_traits>
#include <utility>

namespace ravo {

/// Exit statuses of a run.
enum class Exit : int { ok = 0, failure = 1, usage = 2, fatal = 101 };

/// Writes `message`, then ": " and `description` when there is one, as one line on standard
/// error, and ends the process with status 101. Standard output is flushed first.
[[noreturn]] void die(std::string_view message, std::string_view description = {});

/// The value `result` holds; when it holds an error instead, ends the process like
/// die(message, describe(error)). `describe` is found by argument-dependent lookup, so any error
/// type with a description works.
template <class T, class E>
T value_or_die(std::expected<T, E>&& result, std::string_view message) {
  if (!result) {
    die(message, describe(result.error()));
  }
  return std::move(*result);
}

/// Ends the process like die() when `result` holds an error.
template <class E>
void value_or_die(std::expected<void, E>&& result, std::string_view message) {
  if (!result) {
    die(message, describe(result.error()));
  }
}

/// value_or_die for an error that carries the first words of its own report as `message`.
template <class T, class E>
requires requires(const E& error) {
  std::string_view(error.message);
}
T value_or_die(std::expected<T, E>&& result) {
  if (!result) {
    die(result.error().message, describe(result.error()));
  }
  if constexpr (!std::is_void_v<T>) {
    return std::move(*result);
  }
}

/// From now on, a SIGBUS (a read of a mapped file that another process has cut short) ends the
/// process like die(message, description), except that standard output is not flushed: a
/// signal handler cannot do that safely. A later call replaces the report.
void die_on_bus_error(std::string_view message, std::string_view description);

/// From now on, memory that cannot be allocated ends the process with status 101 and the report
/// "ERROR: Out of memory!" (after the output so far), instead of an uncaught std::bad_alloc.
void die_on_out_of_memory();

/// Ends the process with `status` after flushing standard output.
[[noreturn]] void exit_with(Exit status);

}  // namespace ravo
