// Tests for the command file: its exact bytes, stale-file removal and goto_path.
#include "travel/command_file.hpp"

#include "temp_dir.hpp"
#include "util/output.hpp"
#include "util/trace.hpp"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravo {
namespace {

namespace fs = std::filesystem;

// Checks the cd line that is left for a shell to run: its quoting, the removal of a line left by
// an earlier run, and goto_path, which checks the target, writes the line and then announces the
// move. The line goes to a file in the home directory or to an open descriptor named as /dev/fd/N.
// Most tests go through goto_at or remove_stale_at, which set the trace level for one call, inside
// capture, which collects what the call printed. Failures must print to standard error only and
// leave no announcement of a move.
TEST(CommandFileContentTest, QuotesOnlyWhatTheShellWouldChange) {
  struct Case {
    std::string target;
    std::string expected;
  };
  // A quote inside quotes is written as '\'', which closes the string, adds an escaped quote and
  // opens it again, so /it's becomes '/it'\''s'. The empty target needs '' because cd without an
  // argument goes home. The byte FF is replaced by U+FFFD, the bytes EF BF BD. When a target needs
  // both the ./ prefix and quotes, the prefix goes inside the quotes.
  const Case cases[] = {
      {"/tmp", "cd /tmp\n\n"},
      {"/usr/local/src", "cd /usr/local/src\n\n"},
      {"../x", "cd ../x\n\n"},
      {"/a_b@c%d+e=f:g,h.i/J-9", "cd /a_b@c%d+e=f:g,h.i/J-9\n\n"},
      {"/my dir", "cd '/my dir'\n\n"},
      {"/it's", "cd '/it'\\''s'\n\n"},
      {"''", "cd ''\\'''\\'''\n\n"},
      {"/$HOME", "cd '/$HOME'\n\n"},
      {"/a`id`", "cd '/a`id`'\n\n"},
      {"/a;rm x", "cd '/a;rm x'\n\n"},
      {"/a\\b\"c", "cd '/a\\b\"c'\n\n"},
      {"/line\nbreak", "cd '/line\nbreak'\n\n"},
      {"~", "cd '~'\n\n"},
      {"/*", "cd '/*'\n\n"},
      // zsh expands a word that starts with '=' into a command's path.
      {"=ls", "cd '=ls'\n\n"},
      {"a=b", "cd a=b\n\n"},
      {"/caf\xC3\xA9", "cd '/caf\xC3\xA9'\n\n"},
      {"/bad\xFF", "cd '/bad\xEF\xBF\xBD'\n\n"},
      {"", "cd ''\n\n"},
      // A leading '-' or '+' would make cd read an option or a stack index.
      {"-x", "cd ./-x\n\n"},
      {"-", "cd ./-\n\n"},
      {"+1", "cd ./+1\n\n"},
      {"-a b", "cd './-a b'\n\n"},
      {"-it's", "cd './-it'\\''s'\n\n"},
      {"/-x", "cd /-x\n\n"},
      {"a/-x", "cd a/-x\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(command_file_content(c.target), c.expected);
  }
}

// The whole content of the file at `path`.
std::string read_file(const std::string& path) {
  // A missing file reads as an empty one here, so tests that care about the difference use
  // exists_no_follow.
  return test::read_file(path).value_or("");
}

using test::write_file;

// True when something, even a dangling link, is at `path`.
bool exists_no_follow(const std::string& path) {
  struct stat info {};
  // lstat looks at the link itself; stat would follow a dangling link and report that nothing is
  // there.
  return ::lstat(path.c_str(), &info) == 0;
}

// goto_path at trace level `level`.
Exit goto_at(std::uint8_t level, const std::string& cmd_file, std::string_view target) {
  set_trace_level(level);
  const Exit outcome = goto_path(cmd_file, target);
  // The level outlives the call, so it goes back to 0 to keep later calls quiet.
  set_trace_level(0);
  return outcome;
}

// remove_stale_command_file at trace level `level`.
void remove_stale_at(std::uint8_t level, const std::string& cmd_file) {
  set_trace_level(level);
  remove_stale_command_file(cmd_file);
  set_trace_level(0);
}

// What one call printed on each stream.
struct Printed {
  std::string out;
  std::string err;
};

// What `call` prints on standard output and standard error.
template <typename Call>
Printed capture(Call call) {
  // Text still buffered from before would otherwise be printed during the capture and be counted
  // as the call's own.
  flush_output();
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  call();
  // What the call left in the buffer has to reach the streams before the captures end, or it would
  // be missing from the result.
  flush_output();
  Printed printed;
  printed.out = ::testing::internal::GetCapturedStdout();
  printed.err = ::testing::internal::GetCapturedStderr();
  return printed;
}

// A fresh home directory with the command file path in it, removed after each test.
class CommandFileTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    // The base class goes first because dir() is needed on the next line. No command file is
    // created; each test decides what is at that path.
    test::TempDirTest::SetUp();
    home_ = dir();
    cmd_file_ = home_ + "/.ravocmd";
  }

  std::string home_;
  std::string cmd_file_;
};

TEST_F(CommandFileTest, GotoPathWritesTheFileAndAnnounces) {
  const std::string target = home_ + "/a dir";
  ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
  // A longer earlier line must not survive the rewrite.
  write_file(cmd_file_, "cd /some/much/longer/earlier/path/than/this/one\n\n");

  // The outcome starts as the opposite of what is expected, so the check cannot pass on a value
  // that the call never set.
  Exit outcome = Exit::failure;
  const Printed quiet = capture([&] { outcome = goto_at(0, cmd_file_, target); });
  EXPECT_EQ(outcome, Exit::ok);
  EXPECT_EQ(quiet.out, "Moving to '" + target + "'.\n");
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(read_file(cmd_file_), "cd '" + target + "'\n\n");

  outcome = Exit::failure;
  // Level 1 adds a line about the written file, and it comes before the announcement of the move.
  const Printed traced = capture([&] { outcome = goto_at(1, cmd_file_, target); });
  EXPECT_EQ(outcome, Exit::ok);
  EXPECT_EQ(traced.out,
            "Wrote command file to '" + cmd_file_ + "'.\nMoving to '" + target + "'.\n");
  EXPECT_EQ(traced.err, "");
}

TEST_F(CommandFileTest, GotoPathRefusesWhatIsNotADirectory) {
  write_file(home_ + "/file", "x");
  ASSERT_EQ(::symlink("gone", (home_ + "/dangling").c_str()), 0);
  // The last target has a zero byte after the home path. Cut off at that byte, as a C call would
  // read it, it would name the existing home directory and be accepted.
  for (const std::string& target : {home_ + "/file", home_ + "/missing", home_ + "/dangling",
                                    std::string(""), home_ + std::string("\0/x", 3)}) {
    SCOPED_TRACE(target);
    Exit outcome = Exit::ok;
    const Printed printed = capture([&] { outcome = goto_at(1, cmd_file_, target); });
    EXPECT_EQ(outcome, Exit::failure);
    EXPECT_EQ(printed.out, "");
    EXPECT_EQ(printed.err, "ERROR: '" + target + "' is a non-existent path!\n");
    // The target is checked before anything is written, so a refusal does not even leave an empty
    // command file.
    EXPECT_FALSE(exists_no_follow(cmd_file_));
  }
}

TEST_F(CommandFileTest, GotoPathReportsACommandFileItCannotWrite) {
  // A directory cannot be opened for writing even by root, so this failure needs no skip. The
  // target is the existing home directory, which leaves the write as the only thing that can fail.
  ASSERT_EQ(::mkdir(cmd_file_.c_str(), 0700), 0);
  Exit outcome = Exit::ok;
  const Printed printed = capture([&] { outcome = goto_at(1, cmd_file_, home_); });
  EXPECT_EQ(outcome, Exit::failure);
  EXPECT_EQ(printed.out, "");
  EXPECT_EQ(printed.err, "ERROR: Failed to write to '" + cmd_file_ + "'!\n");
}

TEST_F(CommandFileTest, StaleRegularFileIsRemovedQuietlyBelowLevelTwo) {
  for (const std::uint8_t debug : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}}) {
    SCOPED_TRACE(static_cast<int>(debug));
    // Each round removes the file, so it is written anew for the next level.
    write_file(cmd_file_, "cd /old\n\n");
    const Printed printed = capture([&] { remove_stale_at(debug, cmd_file_); });
    EXPECT_EQ(printed.out, debug >= 2 ? "Command file exists. Removing it!\n" : "");
    EXPECT_EQ(printed.err, "");
    EXPECT_FALSE(exists_no_follow(cmd_file_));
  }
}

TEST_F(CommandFileTest, StaleLinkIsRemovedButNotItsTarget) {
  const std::string target = home_ + "/elsewhere";
  write_file(target, "cd /old\n\n");
  ASSERT_EQ(::symlink(target.c_str(), cmd_file_.c_str()), 0);
  // Only the link goes. Following it would delete or empty a file that merely happens to be linked
  // from here.
  remove_stale_at(0, cmd_file_);
  EXPECT_FALSE(exists_no_follow(cmd_file_));
  EXPECT_EQ(read_file(target), "cd /old\n\n");
}

TEST_F(CommandFileTest, DirectoriesAndDanglingLinksAreLeftAlone) {
  const std::string dangling = home_ + "/dangling";
  ASSERT_EQ(::mkdir(cmd_file_.c_str(), 0700), 0);
  ASSERT_EQ(::symlink("gone", dangling.c_str()), 0);
  for (const std::string& path : {cmd_file_, dangling}) {
    SCOPED_TRACE(path);
    // Level 2 would announce a removal, so the empty output shows that none was tried.
    const Printed printed = capture([&] { remove_stale_at(2, path); });
    EXPECT_EQ(printed.out, "");
    EXPECT_EQ(printed.err, "");
    EXPECT_TRUE(exists_no_follow(path));
  }
}

TEST_F(CommandFileTest, FailedRemovalWarnsOnlyFromLevelTwo) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "root may delete from any directory";
  }
  write_file(cmd_file_, "cd /old\n\n");
  // Deleting a file needs write permission on its directory, not on the file, so taking that away
  // from the home makes the removal fail.
  ASSERT_EQ(::chmod(home_.c_str(), 0500), 0);

  const Printed quiet = capture([&] { remove_stale_at(1, cmd_file_); });
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");

  // The attempt is announced on standard output before its result is known; the warning then
  // follows on standard error.
  const Printed traced = capture([&] { remove_stale_at(2, cmd_file_); });
  EXPECT_EQ(traced.out, "Command file exists. Removing it!\n");
  EXPECT_EQ(traced.err,
            "WARNING: Could not remove '" + cmd_file_ + "': Permission denied (os error 13)).\n");
  EXPECT_TRUE(exists_no_follow(cmd_file_));
}

// Everything that is in the pipe whose read end is `fd` once its writers have closed.
std::string drain(int fd) {
  std::string text;
  char buffer[256];
  ssize_t n = 0;
  // read returns 0 only when every write end is closed. A caller that still holds one open would
  // wait here forever, so the tests close theirs first.
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// The path that hands over descriptor `fd`.
std::string fd_path(int fd) {
  return "/dev/fd/" + std::to_string(fd);
}

TEST_F(CommandFileTest, HandedOverPipeOrUnnamedFileTakesTheMove) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // A stale move in the home's file is not this run's concern: it stays as it is.
  write_file(cmd_file_, "cd /old\n\n");
  // A handed-over descriptor has no stale file to remove, so even level 2 prints nothing.
  const Printed stale = capture([&] { remove_stale_at(2, fd_path(fds[1])); });
  EXPECT_EQ(stale.out, "");
  Exit outcome = Exit::failure;
  // The short line fits into the pipe's buffer, so the write does not wait for a reader and the
  // pipe can be drained afterwards.
  const Printed printed = capture([&] { outcome = goto_at(1, fd_path(fds[1]), "/tmp"); });
  ::close(fds[1]);
  EXPECT_EQ(outcome, Exit::ok);
  EXPECT_EQ(printed.out, "Wrote command file to '" + fd_path(fds[1]) + "'.\nMoving to '/tmp'.\n");
  EXPECT_EQ(printed.err, "");
  EXPECT_EQ(drain(fds[0]), "cd /tmp\n\n");
  ::close(fds[0]);
  EXPECT_EQ(read_file(cmd_file_), "cd /old\n\n");

  // ksh hands over the file in which it captures a command substitution, already unlinked.
  const std::string capture_path = home_ + "/capture";
  const int file = ::open(capture_path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(file, 0);
  // The open descriptor keeps the file alive without a name, which sets it apart from the named
  // file that the next test expects to be refused.
  ASSERT_EQ(::unlink(capture_path.c_str()), 0);
  outcome = Exit::failure;
  capture([&] { outcome = goto_at(0, fd_path(file), "/tmp"); });
  EXPECT_EQ(outcome, Exit::ok);
  char buffer[32] = {};
  // Reading from offset 0 works wherever the write left the file position. The 9 bytes are the 7
  // of "cd /tmp" and two newlines; the zeroed buffer ends the string after them.
  EXPECT_EQ(::pread(file, buffer, sizeof buffer, 0), 9);
  EXPECT_EQ(std::string(buffer), "cd /tmp\n\n");
  ::close(file);
}

// A descriptor counts as handed over only if it is a pipe or a file without a name. A regular file
// with a name, a device such as /dev/null and a number that is not open all give the same write
// error.
TEST_F(CommandFileTest, DescriptorThatANameReachesOrNothingHoldsIsRefused) {
  const std::string named = home_ + "/named";
  write_file(named, "keep");
  const int named_fd = ::open(named.c_str(), O_WRONLY | O_APPEND);
  const int null_fd = ::open("/dev/null", O_WRONLY);
  // High enough that no file the capture of the output opens takes it.
  const int closed_fd = 1000;
  ASSERT_GE(named_fd, 0);
  ASSERT_GE(null_fd, 0);
  // Makes sure the number really is closed, or the third case would test something else.
  ASSERT_EQ(::fcntl(closed_fd, F_GETFD), -1);
  for (const int fd : {named_fd, null_fd, closed_fd}) {
    SCOPED_TRACE(fd);
    Exit outcome = Exit::ok;
    const Printed printed = capture([&] { outcome = goto_at(1, fd_path(fd), "/tmp"); });
    EXPECT_EQ(outcome, Exit::failure);
    EXPECT_EQ(printed.out, "");
    EXPECT_EQ(printed.err, "ERROR: Failed to write to '" + fd_path(fd) + "'!\n");
  }
  // The refusal comes before any write, so the file keeps its text and nothing is appended.
  EXPECT_EQ(read_file(named), "keep");
  ::close(named_fd);
  ::close(null_fd);
}

TEST_F(CommandFileTest, OnlyPlainDecimalNamesADescriptor) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string number = std::to_string(fds[1]);
  // If the write end is 5, these are /dev/fd/05, /dev/fd/5/, /dev/fd/+5, /dev/fd/ and
  // /proc/self/fd/5. Most of them look like the descriptor but are not its plain decimal name.
  for (const std::string& path :
       {"/dev/fd/0" + number, "/dev/fd/" + number + "/", "/dev/fd/+" + number,
        std::string("/dev/fd/"), "/proc/self/fd/" + number}) {
    SCOPED_TRACE(path);
    Exit outcome = Exit::ok;
    capture([&] { outcome = goto_at(0, path, "/tmp"); });
    // An ordinary path there is a link or nothing, which the command file never goes through.
    EXPECT_EQ(outcome, Exit::failure);
  }
  ::close(fds[1]);
  // The pipe is empty, so none of the spellings reached it before failing.
  EXPECT_EQ(drain(fds[0]), "");
  ::close(fds[0]);
}

TEST_F(CommandFileTest, HoldingKeepsAClosedNumberFromTheRunsFiles) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[1]);
  // open takes the lowest free number, and that is now this one: pipe had just been given it as
  // the lowest after its read end.
  const int free_fd = fds[1];
  hold_command_descriptor(fd_path(free_fd));
  struct stat held {};
  ASSERT_EQ(::fstat(free_fd, &held), 0);
  // The number is now taken by a character device, which goto_path refuses just as it refuses
  // /dev/null.
  EXPECT_TRUE(S_ISCHR(held.st_mode));
  const int next = ::open(cmd_file_.c_str(), O_WRONLY | O_CREAT, 0600);
  // Without the hold, this open would have been given the closed number, and the run's own file
  // would stand where the caller's descriptor was named.
  EXPECT_NE(next, free_fd);
  Exit outcome = Exit::ok;
  capture([&] { outcome = goto_at(0, fd_path(free_fd), "/tmp"); });
  EXPECT_EQ(outcome, Exit::failure);
  EXPECT_EQ(read_file(cmd_file_), "");
  ::close(next);
  ::close(free_fd);

  // A pipe that is there stays the one that is there.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  struct stat before {};
  struct stat after {};
  ASSERT_EQ(::fstat(pipe_fds[1], &before), 0);
  hold_command_descriptor(fd_path(pipe_fds[1]));
  ASSERT_EQ(::fstat(pipe_fds[1], &after), 0);
  // The same inode means the same pipe: holding fills only a number that is closed and does not
  // replace an open descriptor.
  EXPECT_EQ(after.st_ino, before.st_ino);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

}  // namespace
}  // namespace ravo
