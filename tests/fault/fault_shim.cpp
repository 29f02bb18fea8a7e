// Fault injection for the fault tests, loaded into ravo with LD_PRELOAD: makes chosen system
// calls fail the way a full disk or a broken device would, and logs the files ravo creates.
//
//   RAVO_FAULT_WRITE_LIMIT=N   writes to regular files fail with ENOSPC once N bytes are written
//                              in all (the write that crosses the limit is cut short first)
//   RAVO_FAULT_FSYNC=E         fsync fails with errno E
//   RAVO_FAULT_RENAME=E        rename fails with errno E
//   RAVO_FAULT_FCHMOD=E        fchmod fails with errno E
//   RAVO_FAULT_OPEN_LOG=PATH   every open that may create a file appends "FLAGS PATH\n" to PATH
//                              (FLAGS in hexadecimal)
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The errno value in variable `name`, or 0 when it is unset.
int fault_errno(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? 0 : std::atoi(value);
}

// The next definition of `name` after this library, as the program would have called it.
template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

using WriteFn = ssize_t (*)(int, const void*, size_t);
using OpenFn = int (*)(const char*, int, ...);
using OpenatFn = int (*)(int, const char*, int, ...);

// Appends one line for an open that may create a file.
void log_open(int flags, const char* path) {
  const char* log = std::getenv("RAVO_FAULT_OPEN_LOG");
  if (log == nullptr || (flags & O_CREAT) == 0) {
    return;
  }
  static const OpenFn real_open = next<OpenFn>("open");
  static const WriteFn real_write = next<WriteFn>("write");
  const int fd = real_open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    return;
  }
  char flags_text[16];
  std::snprintf(flags_text, sizeof flags_text, "%x ", static_cast<unsigned>(flags));
  const std::string line = std::string(flags_text) + path + "\n";
  real_write(fd, line.data(), line.size());
  ::close(fd);
}

// The mode argument of an open call, present only when the flags may create a file.
mode_t mode_of(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* buffer, size_t count) {
  static const WriteFn real_write = next<WriteFn>("write");
  static const char* limit_text = std::getenv("RAVO_FAULT_WRITE_LIMIT");
  static size_t written = 0;
  struct stat info {};
  if (limit_text == nullptr || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    return real_write(fd, buffer, count);
  }
  const auto limit = static_cast<size_t>(std::strtoull(limit_text, nullptr, 10));
  if (written >= limit) {
    errno = ENOSPC;
    return -1;
  }
  const size_t allowed = count < limit - written ? count : limit - written;
  const ssize_t n = real_write(fd, buffer, allowed);
  if (n > 0) {
    written += static_cast<size_t>(n);
  }
  return n;
}

int fsync(int fd) {
  if (const int code = fault_errno("RAVO_FAULT_FSYNC"); code != 0) {
    errno = code;
    return -1;
  }
  return next<int (*)(int)>("fsync")(fd);
}

int rename(const char* from, const char* to) {
  if (const int code = fault_errno("RAVO_FAULT_RENAME"); code != 0) {
    errno = code;
    return -1;
  }
  return next<int (*)(const char*, const char*)>("rename")(from, to);
}

int fchmod(int fd, mode_t mode) {
  if (const int code = fault_errno("RAVO_FAULT_FCHMOD"); code != 0) {
    errno = code;
    return -1;
  }
  return next<int (*)(int, mode_t)>("fchmod")(fd, mode);
}

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  log_open(flags, path);
  static const OpenFn real_open = next<OpenFn>("open");
  return real_open(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  log_open(flags, path);
  static const OpenFn real_open = next<OpenFn>("open64");
  return real_open(path, flags, mode);
}

int openat(int dir_fd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  log_open(flags, path);
  static const OpenatFn real_openat = next<OpenatFn>("openat");
  return real_openat(dir_fd, path, flags, mode);
}

int openat64(int dir_fd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  log_open(flags, path);
  static const OpenatFn real_openat = next<OpenatFn>("openat64");
  return real_openat(dir_fd, path, flags, mode);
}

}  // extern "C"
