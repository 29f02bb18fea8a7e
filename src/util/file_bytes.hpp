// FileBytes: the bytes of a file as read once, mapped from the file when it can be.
#pragma once

#include "util/io_error.hpp"

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <sys/stat.h>

namespace ravo {

/// The contents of a file: mapped read-only from a regular file that is not empty (mapping
/// costs a fraction of copying into new memory), else held in memory. Views stay valid for as
/// long as the object lives where it is; a move may move bytes held in memory (a short string's),
/// so an owner that hands out views keeps it behind a pointer.
///
/// A mapping shows the file as it is, not as it was: a process that truncates the file while it
/// is mapped makes a later read of the cut-off part raise SIGBUS.
class FileBytes {
 public:
  FileBytes() = default;
  explicit FileBytes(std::string text);
  FileBytes(FileBytes&& other) noexcept;
  FileBytes& operator=(FileBytes&& other) noexcept;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  ~FileBytes();

  [[nodiscard]] std::string_view view() const;
  [[nodiscard]] bool is_mapped() const { return m_map != nullptr; }

  /// Whether a read may map the file.
  enum class Mapping { allowed, never };

  /// Reads the open file `fd` to its end (not closing it).
  static std::expected<FileBytes, IoError> read(int fd, Mapping mapping = Mapping::allowed);

  /// read() of a file whose status `info` the caller has just taken with fstat.
  static std::expected<FileBytes, IoError> read(int fd, const struct stat& info, Mapping mapping);

  /// Opens the file at `path` (following links) and reads it whole, as read() does.
  static std::expected<FileBytes, IoError> read_path(const char* path,
                                                     Mapping mapping = Mapping::allowed);

 private:
  void unmap();

  std::string m_text;
  const char* m_map = nullptr;
  std::size_t m_map_size = 0;
};

}  // namespace ravo
