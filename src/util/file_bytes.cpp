#include "util/file_bytes.hpp"

#include "util/os.hpp"
#include "util/text.hpp"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravo {

FileBytes::FileBytes(std::string text) : m_text(std::move(text)) {}

FileBytes::FileBytes(FileBytes&& other) noexcept
    : m_text(std::move(other.m_text)),
      m_map(std::exchange(other.m_map, nullptr)),
      m_map_size(std::exchange(other.m_map_size, 0)) {
  other.m_text.clear();
}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
  if (this != &other) {
    unmap();
    m_text = std::move(other.m_text);
    other.m_text.clear();
    m_map = std::exchange(other.m_map, nullptr);
    m_map_size = std::exchange(other.m_map_size, 0);
  }
  return *this;
}

FileBytes::~FileBytes() {
  unmap();
}

void FileBytes::unmap() {
  if (m_map != nullptr) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast): munmap takes the address as void*.
    ::munmap(const_cast<char*>(m_map), m_map_size);
    m_map = nullptr;
    m_map_size = 0;
  }
}

std::string_view FileBytes::view() const {
  return m_map != nullptr ? std::string_view(m_map, m_map_size) : std::string_view(m_text);
}

std::expected<FileBytes, IoError> FileBytes::read(int fd, Mapping mapping) {
  struct stat info {};
  if (retry_interrupted([&] { return ::fstat(fd, &info); }) != 0) {
    // Read without knowing the size.
    info = {};
  }
  return read(fd, info, mapping);
}

std::expected<FileBytes, IoError> FileBytes::read(int fd, const struct stat& info,
                                                  Mapping mapping) {
  std::size_t expected_size = 0;
  if (info.st_size > 0) {
    expected_size = static_cast<std::size_t>(info.st_size);
    if (mapping == Mapping::allowed && S_ISREG(info.st_mode)) {
      void* map = ::mmap(nullptr, expected_size, PROT_READ, MAP_PRIVATE, fd, 0);
      if (map != MAP_FAILED) {
        FileBytes bytes;
        bytes.m_map = static_cast<const char*>(map);
        bytes.m_map_size = expected_size;
        return bytes;
      }
    }
  }
  // Anything that cannot be mapped is read. One byte beyond the expected size lets the first
  // read return everything and the second see the end, while a file that grows meanwhile is
  // still read to its end. The buffer is not zero-filled first: read overwrites it, and only
  // what it wrote is kept.
  std::string text;
  grow_unfilled(text, expected_size + 1);
  std::size_t length = 0;
  for (;;) {
    if (length == text.size()) {
      grow_unfilled(text, text.size() * 2);
    }
    const std::expected<std::size_t, IoError> n =
        read_some(fd, text.data() + length, text.size() - length);
    if (!n) {
      return std::unexpected(n.error());
    }
    if (*n == 0) {
      break;
    }
    length += *n;
  }
  text.resize(length);
  return FileBytes(std::move(text));
}

std::expected<FileBytes, IoError> FileBytes::read_path(const char* path, Mapping mapping) {
  const std::expected<Fd, IoError> fd = open_file(path, O_RDONLY | O_CLOEXEC);
  if (!fd) {
    return std::unexpected(fd.error());
  }
  return read(fd->get(), mapping);
}

}  // namespace ravo
