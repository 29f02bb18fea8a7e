// Tests of reading a file whole, mapped or into memory.
#include "util/file_bytes.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace ravo {
namespace {

// An open descriptor, closed at the end of the scope.
struct Fd {
  int fd;
  ~Fd() { ::close(fd); }
};

// A new file under the test's temporary directory holding `text`.
std::string file_with(const std::string& text) {
  std::string path = ::testing::TempDir() + "ravo_bytes_XXXXXX";
  const int fd = ::mkstemp(path.data());
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fd);
  return path;
}

TEST(FileBytesTest, RegularFilesAreMappedAndEverythingElseIsRead) {
  std::string large;
  for (int i = 0; large.size() < 100'000; ++i) {
    large += std::to_string(i) + ",";
  }
  struct Case {
    std::string name;
    std::string text;
    bool mapped;
  };
  const std::vector<Case> cases = {
      {"one byte", "x", true}, {"large", large, true}, {"empty", "", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = file_with(c.text);
    const Fd file{::open(path.c_str(), O_RDONLY)};
    std::expected<FileBytes, IoError> bytes = FileBytes::read(file.fd);
    ::unlink(path.c_str());
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->is_mapped(), c.mapped);
    EXPECT_EQ(bytes->view(), c.text);
    // A mapping moves with the object; the bytes stay where they are.
    const char* before = bytes->view().data();
    const FileBytes moved = std::move(*bytes);
    EXPECT_EQ(moved.view(), c.text);
    if (c.mapped) {
      EXPECT_EQ(moved.view().data(), before);
    }
    EXPECT_EQ(bytes->view(), "");
  }

  // Mapping can be refused.
  const std::string path = file_with(large);
  const Fd file{::open(path.c_str(), O_RDONLY)};
  ::unlink(path.c_str());
  const std::expected<FileBytes, IoError> in_memory =
      FileBytes::read(file.fd, FileBytes::Mapping::never);
  ASSERT_TRUE(in_memory.has_value());
  EXPECT_FALSE(in_memory->is_mapped());
  EXPECT_EQ(in_memory->view(), large);

  // A pipe, and a file whose size the system does not know beforehand, are read to their end.
  std::array<int, 2> pipe_ends{};
  ASSERT_EQ(::pipe(pipe_ends.data()), 0);
  const std::string piped(70'000, 'p');  // more than the pipe holds at once
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    ::close(pipe_ends[0]);
    std::string_view left = piped;
    while (!left.empty()) {
      const ssize_t n = ::write(pipe_ends[1], left.data(), left.size());
      if (n <= 0) {
        std::_Exit(1);
      }
      left.remove_prefix(static_cast<std::size_t>(n));
    }
    std::_Exit(0);
  }
  ::close(pipe_ends[1]);
  const Fd reading{pipe_ends[0]};
  const std::expected<FileBytes, IoError> from_pipe = FileBytes::read(reading.fd);
  ASSERT_TRUE(from_pipe.has_value());
  EXPECT_FALSE(from_pipe->is_mapped());
  EXPECT_EQ(from_pipe->view(), piped);

  const Fd status{::open("/proc/self/status", O_RDONLY)};
  const std::expected<FileBytes, IoError> from_proc = FileBytes::read(status.fd);
  ASSERT_TRUE(from_proc.has_value());
  EXPECT_FALSE(from_proc->is_mapped());
  EXPECT_TRUE(from_proc->view().starts_with("Name:")) << from_proc->view();
  EXPECT_TRUE(from_proc->view().ends_with("\n"));
}

TEST(FileBytesTest, ReadErrorsAreGiven) {
  const std::string path = file_with("text");
  const Fd write_only{::open(path.c_str(), O_WRONLY)};
  ::unlink(path.c_str());
  const std::expected<FileBytes, IoError> bytes = FileBytes::read(write_only.fd);
  ASSERT_FALSE(bytes.has_value());
  EXPECT_EQ(bytes.error().code, EBADF);
}

}  // namespace
}  // namespace ravo
