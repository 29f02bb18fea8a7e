// Tests of the system-call helpers: path tests, directory creation, the current directory and
// writes that must arrive whole.
#include "util/os.hpp"

#include "temp_dir.hpp"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravo {
namespace {

namespace fs = std::filesystem;

// A private directory for one test, removed afterwards.
class OsTest : public test::TempDirTest {
 protected:
  // Creates the regular file `name` holding one byte.
  void make_file(std::string_view name) const {
    // O_EXCL makes a name that already exists an error. A failed ASSERT here returns from this
    // helper only, so the calling test goes on.
    std::expected<Fd, IoError> fd =
        open_file(in_dir(name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_TRUE(fd);
    EXPECT_TRUE(write_fully(fd->get(), "x"));
    EXPECT_TRUE(fd->close());
  }
};

TEST(JoinPathTest, PutsExactlyOneSeparatorBetween) {
  struct Case {
    std::string dir;
    std::string name;
    std::string expected;
  };
  // An empty directory adds no separator: with one, ".ravo.json" would become "/.ravo.json" and
  // point at the root instead of staying relative.
  const std::vector<Case> cases = {
      {"/home/ann", ".ravo.json", "/home/ann/.ravo.json"},
      {"/home/ann/", ".ravo.json", "/home/ann/.ravo.json"},
      {"/", ".ravo.json", "/.ravo.json"},
      {"relative/home", "f", "relative/home/f"},
      {"", ".ravo.json", ".ravo.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    EXPECT_EQ(join_path(c.dir, c.name), c.expected);
  }
}

TEST_F(OsTest, KindTestsFollowLinksAndRejectWhatNoSystemCallCanName) {
  ASSERT_EQ(::mkdir(in_dir("dir").c_str(), 0700), 0);
  make_file("file");
  ASSERT_EQ(::mkfifo(in_dir("fifo").c_str(), 0600), 0);
  // The link targets are relative, so they resolve against the directory holding the link,
  // whatever the working directory of the process is.
  ASSERT_EQ(::symlink("dir", in_dir("to_dir").c_str()), 0);
  ASSERT_EQ(::symlink("file", in_dir("to_file").c_str()), 0);
  ASSERT_EQ(::symlink("missing", in_dir("dangling").c_str()), 0);
  struct Case {
    std::string path;
    bool directory;
    bool regular;
  };
  const std::vector<Case> cases = {
      {in_dir("dir"), true, false},
      {in_dir("file"), false, true},
      {in_dir("fifo"), false, false},
      {in_dir("to_dir"), true, false},
      {in_dir("to_file"), false, true},
      {in_dir("dangling"), false, false},
      {in_dir("missing"), false, false},
      {"", false, false},
      // The system would see only the part before the NUL, which is a directory.
      {in_dir("dir") + std::string(1, '\0') + "x", false, false},
      {in_dir("file") + std::string(1, '\0'), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(is_directory(c.path), c.directory);
    EXPECT_EQ(is_regular_file(c.path), c.regular);
  }
}

TEST_F(OsTest, CreateDirectoriesMakesMissingParentsAndFailsUnderAFile) {
  const std::string nested = in_dir("a/b/c//");
  ASSERT_TRUE(create_directories(nested));
  EXPECT_TRUE(is_directory(in_dir("a/b/c")));
  // Already there is success, not EEXIST.
  EXPECT_TRUE(create_directories(nested));

  make_file("file");
  const std::expected<void, IoError> under_file = create_directories(in_dir("file/sub/dir"));
  ASSERT_FALSE(under_file);
  // The same file gives two errors: as a parent in the path it cannot be entered (ENOTDIR), as the
  // last component it occupies the name (EEXIST).
  EXPECT_EQ(under_file.error().code, ENOTDIR);
  const std::expected<void, IoError> over_file = create_directories(in_dir("file"));
  ASSERT_FALSE(over_file);
  EXPECT_EQ(over_file.error().code, EEXIST);
}

// Restores the working directory of the process at the end of a test.
struct KeepCwd {
  // A descriptor leads back even when the test ends in a removed directory or one whose path is
  // too long to pass to chdir.
  int fd = ::open(".", O_RDONLY | O_DIRECTORY);
  ~KeepCwd() {
    EXPECT_EQ(::fchdir(fd), 0);
    ::close(fd);
  }
};

TEST_F(OsTest, CurrentDirGrowsForDeepPathsAndReportsARemovedOne) {
  const KeepCwd keep;
  ASSERT_EQ(::chdir(dir().c_str()), 0);
  // Deeper than the first buffer that current_dir tries.
  const std::string component(200, 'd');
  // Read back after the chdir rather than taken from dir(), because the system reports the path
  // with symbolic links resolved.
  std::string expected = fs::current_path().string();
  // Each step uses a relative name, since the whole path outgrows what one system call accepts: 25
  // levels of 201 bytes add 5025 to the starting path, past the 4096 checked below.
  for (int level = 0; level < 25; ++level) {
    ASSERT_EQ(::mkdir(component.c_str(), 0700), 0);
    ASSERT_EQ(::chdir(component.c_str()), 0);
    expected += "/" + component;
  }
  ASSERT_GT(expected.size(), 4096U);
  const std::expected<std::string, IoError> deep = current_dir();
  ASSERT_TRUE(deep);
  EXPECT_EQ(*deep, expected);

  ASSERT_EQ(::chdir(dir().c_str()), 0);
  ASSERT_EQ(::mkdir("gone", 0700), 0);
  ASSERT_EQ(::chdir("gone"), 0);
  // The process stands inside the directory while it is removed by its absolute path; the working
  // directory then has no name left, which is reported as ENOENT.
  ASSERT_EQ(::rmdir(join_path(dir(), "gone").c_str()), 0);
  const std::expected<std::string, IoError> removed = current_dir();
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().code, ENOENT);
}

TEST(WriteFullyTest, WaitsOnANonBlockingPipeUntilEverythingIsTaken) {
  std::array<int, 2> pipe_fds{};
  // Both ends start non-blocking. The reader clears the flag on its own end only, so it can sleep
  // in read while the writing end still meets a full pipe.
  ASSERT_EQ(::pipe2(pipe_fds.data(), O_NONBLOCK), 0);
  // Far more than a pipe holds, so writing must wait for the reader again and again.
  std::string text;
  // Running numbers make a lost, repeated or reordered piece show up in the final comparison,
  // which one repeated character would not.
  for (int i = 0; text.size() < 1'000'000; ++i) {
    text += std::to_string(i) + "\n";
  }
  std::string received;
  std::thread reader([&] {
    ::fcntl(pipe_fds[0], F_SETFL, 0);
    std::array<char, 4096> buffer{};
    for (;;) {
      const std::expected<std::size_t, IoError> n =
          read_some(pipe_fds[0], buffer.data(), buffer.size());
      // A count of zero is the end of the stream, which comes only once the writing end is closed.
      if (!n || *n == 0) {
        break;
      }
      received.append(buffer.data(), *n);
    }
  });
  const std::expected<void, IoError> written = write_fully(pipe_fds[1], text);
  ::close(pipe_fds[1]);
  // The writing end has to be closed before this, or the reader would wait for more input and the
  // join would never return. The result of the write is checked only afterwards, so no early
  // return can destroy a thread that is still joinable.
  reader.join();
  ::close(pipe_fds[0]);
  EXPECT_TRUE(written);
  EXPECT_EQ(received, text);
}

TEST_F(OsTest, WritesAtAnOffsetLeaveTheFileOffsetAndFailuresCarryTheErrno) {
  const std::string path = in_dir("file");
  std::expected<Fd, IoError> fd = open_file(path.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_TRUE(fd);
  ASSERT_TRUE(write_fully(fd->get(), "0123456789"));
  // The first write leaves the file offset at 10. "ab" replaces "34" without moving it, so "!"
  // lands at 10; had the offset followed to 5, "!" would have replaced the "5".
  ASSERT_TRUE(write_fully_at(fd->get(), "ab", 3));
  ASSERT_TRUE(write_fully(fd->get(), "!"));
  std::array<char, 32> buffer{};
  // Reads from position 0 explicitly, because the file offset now stands at the end of the text.
  const std::expected<std::size_t, IoError> n =
      read_some_at(fd->get(), buffer.data(), buffer.size(), 0);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string_view(buffer.data(), *n), "012ab56789!");
  EXPECT_TRUE(fd->close());
  EXPECT_FALSE(fd->is_open());

  const std::expected<Fd, IoError> read_only = open_file(path.c_str(), O_RDONLY);
  ASSERT_TRUE(read_only);
  const std::expected<void, IoError> refused = write_fully(read_only->get(), "x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, EBADF);

  const std::expected<Fd, IoError> missing = open_file(in_dir("missing").c_str(), O_RDONLY);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ENOENT);
}

}  // namespace
}  // namespace ravo
