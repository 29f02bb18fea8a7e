/*
 * Turns errno values into report text. A fixed table gives the class name and strerror_r the
 * system's wording; describe() joins both with the number, while os_error_text() leaves the class
 * name out.
 */
#include "report/os_error.hpp"

#include "util/text.hpp"

#include <cerrno>
#include <cstring>
#include <utility>

namespace ravo {
namespace {

struct KindName {
  int code;
  std::string_view name;
};

// Searched from the top, so the first row with a code wins. Several codes may share one name, as
// EPERM and EACCES do.
constexpr KindName k_kinds[] = {
    {EPERM, "PermissionDenied"},
    {EACCES, "PermissionDenied"},
    {ENOENT, "NotFound"},
    {EINTR, "Interrupted"},
    {E2BIG, "ArgumentListTooLong"},
    {EAGAIN, "WouldBlock"},
    {ENOMEM, "OutOfMemory"},
    {EBUSY, "ResourceBusy"},
    {EEXIST, "AlreadyExists"},
    {EXDEV, "CrossesDevices"},
    {ENOTDIR, "NotADirectory"},
    {EISDIR, "IsADirectory"},
    {EINVAL, "InvalidInput"},
    {ETXTBSY, "ExecutableFileBusy"},
    {EFBIG, "FileTooLarge"},
    {ENOSPC, "StorageFull"},
    {ESPIPE, "NotSeekable"},
    {EROFS, "ReadOnlyFilesystem"},
    {EMLINK, "TooManyLinks"},
    {EPIPE, "BrokenPipe"},
    {EDEADLK, "Deadlock"},
    {ENAMETOOLONG, "InvalidFilename"},
    {ENOSYS, "Unsupported"},
    {EOPNOTSUPP, "Unsupported"},
    {ENOTEMPTY, "DirectoryNotEmpty"},
    {ELOOP, "FilesystemLoop"},
    {EADDRINUSE, "AddrInUse"},
    {EADDRNOTAVAIL, "AddrNotAvailable"},
    {ENETDOWN, "NetworkDown"},
    {ENETUNREACH, "NetworkUnreachable"},
    {ECONNABORTED, "ConnectionAborted"},
    {ECONNRESET, "ConnectionReset"},
    {ENOTCONN, "NotConnected"},
    {ETIMEDOUT, "TimedOut"},
    {ECONNREFUSED, "ConnectionRefused"},
    {EHOSTUNREACH, "HostUnreachable"},
    {ESTALE, "StaleNetworkFileHandle"},
    {EDQUOT, "QuotaExceeded"},
    {EINPROGRESS, "InProgress"},
};

std::string strerror_text(int code) {
  // Zeroed, so it reads as an empty string if nothing is written to it.
  char buffer[256] = {};
  // The GNU variant may return a static string instead of filling the buffer.
  const char* text = ::strerror_r(code, buffer, sizeof buffer);
  // Copied before returning, since the text may lie in the local buffer.
  return text != nullptr ? std::string(text) : std::string(buffer);
}

}  // namespace

// The view points at a string literal, so it stays valid for the whole run.
std::string_view error_kind_name(int code) {
  for (const KindName& kind : k_kinds) {
    if (kind.code == code) {
      return kind.name;
    }
  }
  // Reached by codes without a row, such as 0.
  return "Uncategorized";
}

std::string describe(const IoError& error) {
  return fill(
      "Os { code: {}, kind: {}, message: {} }",
      {std::to_string(error.code), error_kind_name(error.code), quoted(strerror_text(error.code))});
}

// ENOENT gives "No such file or directory (os error 2)", with the text unquoted, unlike in
// describe().
std::string os_error_text(int code) {
  return fill("{} (os error {})", {strerror_text(code), std::to_string(code)});
}

}  // namespace ravo
