// End-to-end harness: the per-test sandbox and its file helpers.
#include "run_ravo.hpp"

#include "harness_io.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <filesystem>
#include <system_error>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#ifndef RAVO_BINARY
#error "RAVO_BINARY must name the ravo binary under test"
#endif

namespace ravo::e2e {
namespace {

constexpr std::size_t k_read_chunk = 64 * 1024;

/// Removes `path` and everything below it, first making directories writable and searchable so
/// a test that locked one does not leave it behind.
std::expected<void, std::string> remove_tree(const std::string& path) {
  struct stat info {};
  // lstat looks at a symlink itself, so a link to a directory is unlinked below like a plain file
  // and the recursion never follows it out of the tree.
  if (::lstat(path.c_str(), &info) != 0) {
    // A path that is already gone counts as removed, so an entry that vanishes between the listing
    // and this call is no error.
    if (errno == ENOENT) {
      return {};
    }
    return std::unexpected("lstat " + path + ": " + errno_text(errno));
  }
  if (!S_ISDIR(info.st_mode)) {
    if (::unlink(path.c_str()) != 0) {
      return std::unexpected("unlink " + path + ": " + errno_text(errno));
    }
    return {};
  }
  ::chmod(path.c_str(), S_IRWXU);
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) {
    return std::unexpected("opendir " + path + ": " + errno_text(errno));
  }
  // The names are collected first and the directory stream is closed before the recursion starts.
  // Nothing is deleted while readdir walks the directory, and a deep tree holds one stream open at
  // a time.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      names.emplace_back(name);
    }
  }
  ::closedir(dir);
  for (const std::string& name : names) {
    // The first failure ends the removal and is passed up unchanged, so its message names the
    // innermost path; siblings not yet visited stay on disk.
    if (auto removed = remove_tree(path + "/" + name); !removed) {
      return removed;
    }
  }
  if (::rmdir(path.c_str()) != 0) {
    return std::unexpected("rmdir " + path + ": " + errno_text(errno));
  }
  return {};
}

/// The current test's name, reduced to characters safe in a file name.
std::string test_label() {
  constexpr std::size_t k_max_label = 40;
  std::string label = "test";
  if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
    label = std::string(info->test_suite_name()) + "." + info->name();
  }
  for (char& c : label) {
    const auto byte = static_cast<unsigned char>(c);
    // Parameterized tests have '/' in their names, which would otherwise split the directory name
    // into path components. isalnum needs the unsigned value, since a negative char is outside its
    // domain.
    if (!(std::isalnum(byte) != 0 || c == '.' || c == '_' || c == '-')) {
      c = '_';
    }
  }
  // A long name is cut, so ProcessStateTest.ClosedStandardDescriptorsStayClosedToTheRun gives
  // "ProcessStateTest.ClosedStandardDescripto". Two tests may share a label; the random suffix
  // from mkdtemp keeps their directories apart.
  return label.substr(0, k_max_label);
}

/// Creates `path` and its missing parents as directories.
bool make_directories(const std::filesystem::path& path) {
  std::error_code error;
  // The error code decides, not the return value, which is also false when the directories already
  // exist.
  std::filesystem::create_directories(path, error);
  if (error) {
    ADD_FAILURE() << "cannot create directory " << path.native() << ": " << error.message();
    return false;
  }
  return true;
}

}  // namespace

void RavoTest::SetUp() {
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string base = (tmpdir != nullptr && *tmpdir != '\0') ? tmpdir : "/tmp";
  std::string pattern = base + "/ravo-e2e-" + test_label() + "-XXXXXX";
  // mkdtemp overwrites the six X characters in place, so from here on pattern holds the real
  // directory name. FAIL leaves SetUp with root_ still empty, which tells TearDown there is
  // nothing to remove.
  if (::mkdtemp(pattern.data()) == nullptr) {
    FAIL() << "mkdtemp " << pattern << ": " << errno_text(errno);
  }
  // Resolved, so paths the child reports (getcwd, canonical paths) compare equal to these.
  char* resolved = ::realpath(pattern.c_str(), nullptr);
  if (resolved == nullptr) {
    // The directory exists by now, so root_ takes the unresolved name to let TearDown report where
    // it was kept.
    root_ = pattern;
    FAIL() << "realpath " << pattern << ": " << errno_text(errno);
  }
  root_ = resolved;
  std::free(resolved);
  home_ = root_ + "/home";
  work_ = root_ + "/cwd";
  for (const std::string& dir : {home_, work_}) {
    if (::mkdir(dir.c_str(), S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH) != 0) {
      FAIL() << "mkdir " << dir << ": " << errno_text(errno);
    }
  }
  options_ = RunOptions{};
  options_.env = default_env(home_);
  options_.cwd = work_;
}

void RavoTest::TearDown() {
  if (root_.empty()) {
    return;
  }
  // This also covers a SetUp that failed after creating the directory. Only a test without
  // failures has its directory removed.
  if (HasFailure()) {
    std::fprintf(stderr, "kept the failed test's directory: %s\n", root_.c_str());
    return;
  }
  if (auto removed = remove_tree(root_); !removed) {
    ADD_FAILURE() << "cannot remove the test's directory: " << removed.error();
  }
}

void RavoTest::set_env(const std::string& name, const std::string& value) {
  options_.env[name] = value;
}

void RavoTest::unset_env(const std::string& name) {
  options_.env.erase(name);
}

RunResult RavoTest::run(const std::vector<std::string>& args) {
  return run_ravo(args, options_);
}

namespace {

/// Writes or removes the file at `path` as `state` says; a state that is not given leaves it.
bool prepare_file(RavoTest& test, const std::string& path, const FileState& state) {
  if (!state.given()) {
    return true;
  }
  // A given state without text means the file must not exist, which differs from an empty text:
  // that writes an empty file.
  if (const std::optional<std::string> text = state.text()) {
    return test.write_file(path, *text);
  }
  std::error_code error;
  // Removing a file that is not there sets no error, so the wanted absence holds either way.
  std::filesystem::remove(path, error);
  if (error) {
    ADD_FAILURE() << "cannot remove " << path << ": " << error.message();
    return false;
  }
  return true;
}

}  // namespace

// Prepares the files, runs the command once and compares only what `expected` sets. If preparation
// fails, the failure is already recorded and a default result comes back with nothing run or
// compared. Files persist between calls in one test, so a call that gives no store works on what
// the previous run left.
RunResult RavoTest::expect_run(const std::vector<std::string>& args, const Fixture& fixture,
                               const Expected& expected) {
  for (const std::string& dir : fixture.dirs) {
    if (!make_dir(dir)) {
      return RunResult{};
    }
  }
  for (const auto& [path, text] : fixture.files) {
    if (!write_file(path, text)) {
      return RunResult{};
    }
  }
  if (!prepare_file(*this, ravo_json_path(), fixture.store) ||
      !prepare_file(*this, ravocmd_path(), fixture.command_file)) {
    return RunResult{};
  }
  // The fixture's environment and directory go into a copy, so they last for this run only and
  // options_ stays as the test set it.
  RunOptions run_options = options_;
  for (const auto& [name, value] : fixture.env) {
    run_options.env[name] = value;
  }
  if (!fixture.cwd.empty()) {
    run_options.cwd = resolve(fixture.cwd);
  }
  // The wrapper comes first, then the program, then its arguments. With the wrapper {"/bin/sh",
  // "-c", script} and args {"path", "x"}, sh is started and sees the ravo binary as $0 and "path"
  // "x" as "$@".
  std::vector<std::string> command = fixture.wrapper;
  command.push_back(fixture.program.empty() ? std::string(RAVO_BINARY) : fixture.program);
  command.insert(command.end(), args.begin(), args.end());
  // The program is always pushed above, so command has at least one element and begin() + 1 is
  // valid even without wrapper or args.
  const std::vector<std::string> command_args(command.begin() + 1, command.end());
  RunResult result;
  if (fixture.cwd_removed) {
    // The shell enters the directory and removes it, so ravo starts in a directory that is gone.
    std::vector<std::string> shell_args = {
        "-c", "cd \"$1\" && rmdir \"$1\" && shift && exec \"$0\" \"$@\"", command.front(),
        run_options.cwd};
    // After the script, sh takes the program as $0 and the directory as $1; shift drops the
    // directory and leaves $0 alone, so "$@" is exactly command_args. rmdir needs an empty
    // directory, and if it fails the && chain stops before the program starts.
    shell_args.insert(shell_args.end(), command_args.begin(), command_args.end());
    result = run_program("/bin/sh", shell_args, run_options);
  } else {
    result = run_program(command.front(), command_args, run_options);
  }
  if (expected.out) {
    EXPECT_EQ(result.out, *expected.out);
  }
  if (expected.err) {
    EXPECT_EQ(result.err, *expected.err);
  }
  if (expected.status) {
    // A child ended by a signal has status 128 plus the signal number, so one killed at the
    // timeout shows 137 (128 + 9).
    EXPECT_EQ(result.status, *expected.status) << "stderr: " << result.err;
  }
  if (expected.store.given()) {
    // Both sides are optional: a missing file matches only a state without text, and never equals
    // an empty file.
    EXPECT_EQ(read_ravo_json(), expected.store.text()) << "the store file";
  }
  if (expected.command_file.given()) {
    EXPECT_EQ(read_ravocmd(), expected.command_file.text()) << "the command file";
  }
  return result;
}

std::string RavoTest::resolve(std::string_view path) const {
  if (!path.empty() && path.front() == '/') {
    return std::string(path);
  }
  return work_ + "/" + std::string(path);
}

// A missing file gives nullopt without failing the test, so callers can compare absence. Other
// errors also give nullopt but record a failure.
std::optional<std::string> RavoTest::read_file(std::string_view path) const {
  const std::string full = resolve(path);
  Fd file(::open(full.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.open()) {
    if (errno != ENOENT && errno != ENOTDIR) {
      ADD_FAILURE() << "cannot open " << full << ": " << errno_text(errno);
    }
    return std::nullopt;
  }
  std::string content;
  std::array<char, k_read_chunk> buffer{};
  for (;;) {
    const ssize_t count = ::read(file.fd, buffer.data(), buffer.size());
    if (count == 0) {
      return content;
    }
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      ADD_FAILURE() << "cannot read " << full << ": " << errno_text(errno);
      return std::nullopt;
    }
    content.append(buffer.data(), static_cast<std::size_t>(count));
  }
}

bool RavoTest::exists(std::string_view path) const {
  struct stat info {};
  // lstat makes a dangling symlink count as existing.
  return ::lstat(resolve(path).c_str(), &info) == 0;
}

bool RavoTest::write_file(std::string_view path, std::string_view content) {
  const std::string full = resolve(path);
  if (!make_directories(std::filesystem::path(full).parent_path())) {
    return false;
  }
  // Existing content is replaced, but the mode applies only when the file is created, so a file
  // whose permissions a test changed keeps them.
  Fd file(::open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!file.open()) {
    ADD_FAILURE() << "cannot create " << full << ": " << errno_text(errno);
    return false;
  }
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t count = ::write(file.fd, content.data() + written, content.size() - written);
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      ADD_FAILURE() << "cannot write " << full << ": " << errno_text(errno);
      return false;
    }
    // write may take only part of the data; the loop continues from the first unwritten byte.
    written += static_cast<std::size_t>(count);
  }
  return true;
}

bool RavoTest::make_dir(std::string_view path) {
  return make_directories(resolve(path));
}

bool RavoTest::make_symlink(std::string_view target, std::string_view link) {
  const std::string full = resolve(link);
  if (!make_directories(std::filesystem::path(full).parent_path())) {
    return false;
  }
  // The target is stored as given, not resolved against work_, so a relative one is looked up from
  // the link's own directory. An existing link is not replaced: symlink fails with EEXIST.
  if (::symlink(std::string(target).c_str(), full.c_str()) != 0) {
    ADD_FAILURE() << "cannot create symlink " << full << ": " << errno_text(errno);
    return false;
  }
  return true;
}

std::string RavoTest::ravo_json_path() const {
  // Built from home_, not from HOME in options_.env, so a test that changes HOME still gets the
  // path in the original home here.
  return home_ + "/.ravo.json";
}

std::string RavoTest::ravocmd_path() const {
  return home_ + "/.ravocmd";
}

}  // namespace ravo::e2e
