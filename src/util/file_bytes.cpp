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

FileBytes::FileBytes(std::string text) : text_(std::move(text)) {}

FileBytes::FileBytes(FileBytes&& other) noexcept
    : text_(std::move(other.text_)),
      map_(std::exchange(other.map_, nullptr)),
      map_size_(std::exchange(other.map_size_, 0)) {
  other.text_.clear();
}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
  if (this != &other) {
    unmap();
    text_ = std::move(other.text_);
    other.text_.clear();
    map_ = std::exchange(other.map_, nullptr);
    map_size_ = std::exchange(other.map_size_, 0);
  }
  return *this;
}

FileBytes::~FileBytes() {
  unmap();
}

void FileBytes::unmap() {
  if (map_ != nullptr) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast): munmap takes the address as void*.
    ::munmap(const_cast<char*>(map_), map_size_);
    map_ = nullptr;
    map_size_ = 0;
  }
}

std::string_view FileBytes::view() const {
  return map_ != nullptr ? std::string_view(map_, map_size_) : std::string_view(text_);
}

std::expected<FileBytes, IoError> FileBytes::read(int fd, Mapping mapping) {
  struct stat info {};
  std::size_t expected_size = 0;
  if (::fstat(fd, &info) == 0 && info.st_size > 0) {
    expected_size = static_cast<std::size_t>(info.st_size);
    if (mapping == Mapping::allowed && S_ISREG(info.st_mode)) {
      void* map = ::mmap(nullptr, expected_size, PROT_READ, MAP_PRIVATE, fd, 0);
      if (map != MAP_FAILED) {
        FileBytes bytes;
        bytes.map_ = static_cast<const char*>(map);
        bytes.map_size_ = expected_size;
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
  const std::expected<int, IoError> fd = open_file(path, O_RDONLY | O_CLOEXEC);
  if (!fd) {
    return std::unexpected(fd.error());
  }
  std::expected<FileBytes, IoError> bytes = read(*fd, mapping);
  ::close(*fd);
  return bytes;
}

}  // namespace ravo
