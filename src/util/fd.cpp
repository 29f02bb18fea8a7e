/*
 * Both the move assignment and the destructor give up a descriptor through close(), which sets the
 * member to -1 before the system call, so no later close meets the same number again.
 */
#include "util/fd.hpp"

#include "util/os.hpp"

#include <cerrno>

#include <unistd.h>

namespace ravo {

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    static_cast<void>(close());
    m_fd = std::exchange(other.m_fd, -1);
  }
  return *this;
}

Fd::~Fd() {
  static_cast<void>(close());
}

std::expected<void, IoError> Fd::close() {
  const int fd = std::exchange(m_fd, -1);
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) {
    return os_error(errno);
  }
  return {};
}

std::expected<Fd, IoError> Fd::duplicate() const {
  const int copy = retry_interrupted([this] { return ::dup(m_fd); });
  if (copy < 0) {
    return os_error(errno);
  }
  return Fd(copy);
}

}  // namespace ravo
