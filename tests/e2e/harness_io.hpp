// Small pieces the end-to-end harness files share: an owned file descriptor and errno text.
#pragma once

#include <cstring>
#include <string>
#include <utility>

#include <unistd.h>

namespace ravo::e2e {

/// An owned file descriptor, closed when it goes out of scope or is reset.
struct Fd {
  int fd = -1;

  Fd() = default;
  explicit Fd(int owned) : fd(owned) {}
  Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd = std::exchange(other.fd, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  /// Closes the descriptor if one is held.
  void reset() {
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
  }
  /// Whether a descriptor is held.
  bool open() const { return fd >= 0; }
};

/// The system's text for errno value `code`.
inline std::string errno_text(int code) {
  return std::string(std::strerror(code)) + " (errno " + std::to_string(code) + ")";
}

}  // namespace ravo::e2e
