// Fd: an open file descriptor with one owner, closed when the owner goes.
#pragma once

#include "util/io_error.hpp"

#include <expected>
#include <utility>

namespace ravo {

/// An open file descriptor owned by one object, which closes it when it goes, unless it was
/// closed before (with close(), which reports the failure) or handed on (release()). An Fd that
/// holds nothing holds -1.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) noexcept : m_fd(fd) {}
  Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();

  /// The descriptor, or -1.
  [[nodiscard]] int get() const { return m_fd; }
  /// Whether a descriptor is held.
  [[nodiscard]] bool is_open() const { return m_fd >= 0; }

  /// Closes the descriptor now and reports a failure, which on some file systems is the first
  /// report of a failed write. An interrupted close has closed the descriptor all the same, so it
  /// succeeds. Nothing is held afterwards, whatever the result.
  std::expected<void, IoError> close();

  /// Hands the descriptor on: nothing is held afterwards, and nothing is closed.
  [[nodiscard]] int release() { return std::exchange(m_fd, -1); }

  /// A second descriptor of the same open file (dup), with its own owner.
  [[nodiscard]] std::expected<Fd, IoError> duplicate() const;

 private:
  int m_fd = -1;
};

}  // namespace ravo
