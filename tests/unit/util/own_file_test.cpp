// Tests of the files that ravo makes for itself: what open_own_file refuses, and replace_content,
// which leaves the new text whole in place of a longer or shorter old one.
#include "util/own_file.hpp"

#include "temp_dir.hpp"

#include <cerrno>
#include <csignal>
#include <expected>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravo {
namespace {

using OwnFileTest = test::TempDirTest;
using test::read_file;
using test::write_file;

TEST_F(OwnFileTest, ReplacesLongerAndShorterTextsAndCreatesWithTheUmask) {
  const std::string path = in_dir("file");
  for (const std::string& old : {std::string(200000, 'x'), std::string("ab")}) {
    SCOPED_TRACE(old.size());
    write_file(path, old);
    std::expected<OwnFile, IoError> file = open_own_file(path, O_WRONLY, 0666);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->size, static_cast<off_t>(old.size()));
    ASSERT_TRUE(replace_content(*file, "new text"));
    EXPECT_FALSE(file->fd.is_open());
    EXPECT_EQ(read_file(path), "new text");
  }

  const mode_t saved = ::umask(027);
  std::expected<OwnFile, IoError> fresh = open_own_file(in_dir("fresh"), O_WRONLY, 0666);
  ::umask(saved);
  ASSERT_TRUE(fresh.has_value());
  EXPECT_EQ(fresh->size, 0);
  struct stat info {};
  ASSERT_EQ(::stat(in_dir("fresh").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);  // 0666 less the umask
}

TEST_F(OwnFileTest, RefusesWhatIsNotAPlainFileOfTheUsersOwn) {
  std::filesystem::create_directory(in_dir("dir"));
  std::filesystem::create_symlink("elsewhere", in_dir("link"));
  write_file(in_dir("target"), "mine");
  ASSERT_EQ(::link(in_dir("target").c_str(), in_dir("second name").c_str()), 0);
  struct Case {
    std::string name;
    int code;
  };
  for (const Case& c : {Case{"missing/file", ENOENT}, Case{"dir", EISDIR}, Case{"link", ELOOP},
                        Case{"second name", EMLINK}}) {
    SCOPED_TRACE(c.name);
    const std::expected<OwnFile, IoError> file = open_own_file(in_dir(c.name), O_WRONLY, 0666);
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(file.error().code, c.code);
  }
  // A link at the name is not written through, even to a file that could be written.
  EXPECT_FALSE(std::filesystem::exists(in_dir("elsewhere")));
  EXPECT_EQ(read_file(in_dir("target")), "mine");
}

TEST_F(OwnFileTest, AFailedWriteLeavesTheFileOpen) {
  // Under a file-size limit of 0 the file opens, but every write to it fails (with EFBIG once the
  // signal that would end the process is ignored).
  std::expected<OwnFile, IoError> file = open_own_file(in_dir("file"), O_WRONLY, 0666);
  ASSERT_TRUE(file.has_value());
  rlimit saved_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
  const auto saved_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit no_size = saved_limit;
  no_size.rlim_cur = 0;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &no_size), 0);
  const std::expected<void, IoError> written = replace_content(*file, "text");
  ::setrlimit(RLIMIT_FSIZE, &saved_limit);
  std::signal(SIGXFSZ, saved_handler);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().code, EFBIG);
  EXPECT_TRUE(file->fd.is_open());
}

}  // namespace
}  // namespace ravo
