// The command file sourced for real: for a sample of directory names (fixed hostile ones, the
// command-file corpus and random ones from all of Unicode), sh, bash and zsh must land in exactly
// that directory and run nothing else.
#include "fuzz_support.hpp"
#include "travel/command_file.hpp"
#include "util/text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ravo::fuzz {
namespace {

namespace fs = std::filesystem;

// The whole content of the file at `path`, or "" when there is none.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes `text` to `path`, replacing it.
void spit(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// True when `name` can be a directory below the work directory: UTF-8 (the property is stated for
// UTF-8 paths), no NUL byte, not empty, no component longer than the file system allows, and no
// component that is "." or ".." (which would leave or repeat the sample's own directory).
bool usable_name(std::string_view name) {
  if (name.empty() || !is_utf8(name) || name.find('\0') != std::string_view::npos ||
      name.front() == '/') {
    return false;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(name.find('/', start), name.size());
    const std::string_view part = name.substr(start, end - start);
    if (part.size() > 200 || part == "." || part == "..") {
      return false;
    }
    if (end == name.size()) {
      return true;
    }
    start = end + 1;
  }
}

// Names that have let directory names run code or land elsewhere in other tools.
std::vector<std::string> hostile_names() {
  return {
      "plain",
      "with space",
      "it's",
      "''",
      "a\"b",
      "$(touch pwned)",
      "`touch pwned`",
      "x;touch pwned",
      "x&&touch pwned",
      "x|touch pwned",
      "x\ntouch pwned",
      "$HOME",
      "${HOME}",
      "~",
      "~root",
      "*",
      "?",
      "[a]",
      "{a,b}",
      "!!",
      "#comment",
      "-",
      "--",
      "-P",
      "-L",
      "+1",
      "-1",
      "+",
      "=ls",
      "=touch",
      "a=b",
      "%1",
      "@",
      "\\",
      "a\\",
      "\\'",
      "\t",
      " lead",
      "trail ",
      "\x01\x1b[31m\x7f",
      "\xc2\x85",
      "\xe2\x80\xa8",
      "\xef\xbb\xbf",
      "caf\xc3\xa9",
      "\xf0\x9f\x98\x80",
      "nested/-x",
      "nested/it's",
      "a//b",
      "x\r",
  };
}

// Command-file corpus inputs that are usable names.
std::vector<std::string> corpus_names() {
  std::vector<std::string> names;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(RAVO_COMMAND_FILE_CORPUS, error)) {
    std::string bytes = slurp(entry.path());
    if (usable_name(bytes)) {
      names.push_back(std::move(bytes));
    }
  }
  EXPECT_FALSE(error) << "cannot list " << RAVO_COMMAND_FILE_CORPUS;
  return names;
}

// Random names drawn from all of Unicode, with a fixed seed so a failure repeats.
std::vector<std::string> random_names(std::size_t count) {
  std::mt19937 engine(20240607);
  std::vector<std::string> names;
  while (names.size() < count) {
    std::string bytes(40, '\0');
    for (char& byte : bytes) {
      byte = static_cast<char>(engine() & 0xFF);
    }
    ByteSource source{bytes};
    std::string name = take_text(source, 12);
    if (usable_name(name) && name.find('/') == std::string::npos) {
      names.push_back(std::move(name));
    }
  }
  return names;
}

// One sample: its directory, made below the work directory, and the command file for it.
struct Sample {
  std::string name;   // the target as given to the command file (relative or absolute)
  fs::path landing;   // where the shell must end up, symbolic links resolved
  fs::path cmd_file;  // the command file for the target
};

class CommandFileShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string pattern = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
    pattern += "/ravo-shell-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = fs::canonical(pattern);
    work_ = root_ / "work";
    fs::create_directories(work_);
    fs::create_directories(root_ / "cmd");
  }

  void TearDown() override {
    std::error_code ignored;
    if (!HasFailure()) {
      fs::remove_all(root_, ignored);
    } else {
      std::fprintf(stderr, "kept %s\n", root_.c_str());
    }
  }

  // Makes the directory for `name` and the command files for it as a relative and as an
  // absolute target.
  void add(const std::string& name) {
    const fs::path directory = work_ / name;
    std::error_code error;
    fs::create_directories(directory, error);
    ASSERT_TRUE(fs::is_directory(directory)) << quoted(name) << ": " << error.message();
    const fs::path landing = fs::canonical(directory);
    for (const std::string& target : {name, directory.string()}) {
      const fs::path cmd_file = root_ / "cmd" / std::to_string(samples_.size());
      spit(cmd_file, command_file_content(target));
      samples_.push_back(Sample{target, landing, cmd_file});
    }
  }

  // Sources every command file in `shell`, each in a subshell that starts in the work directory,
  // and checks where it landed and that it printed no error and ran nothing.
  void check_shell(const std::string& shell) {
    SCOPED_TRACE(shell);
    const fs::path out_dir = root_ / ("out-" + shell);
    fs::create_directories(out_dir);
    std::string script;
    for (std::size_t i = 0; i < samples_.size(); ++i) {
      const std::string n = std::to_string(i);
      script += "(cd '" + work_.string() + "' && . '" + samples_[i].cmd_file.string() +
                "' && pwd -P) >'" + (out_dir / n).string() + ".out' 2>'" + (out_dir / n).string() +
                ".err'\n";
    }
    const fs::path script_file = root_ / ("script-" + shell);
    spit(script_file, script);
    const std::string command = "env -i PATH=/usr/bin:/bin HOME='" + root_.string() + "' " + shell +
                                " '" + script_file.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    for (std::size_t i = 0; i < samples_.size(); ++i) {
      const Sample& sample = samples_[i];
      SCOPED_TRACE(quoted(sample.name));
      const std::string n = std::to_string(i);
      EXPECT_EQ(slurp(out_dir / (n + ".out")), sample.landing.string() + "\n")
          << slurp(sample.cmd_file);
      EXPECT_EQ(slurp(out_dir / (n + ".err")), "");
    }
    EXPECT_FALSE(fs::exists(work_ / "pwned")) << "a command file ran a command";
    EXPECT_FALSE(fs::exists(root_ / "pwned")) << "a command file ran a command";
  }

  fs::path root_;
  fs::path work_;
  std::vector<Sample> samples_;
};

TEST_F(CommandFileShellTest, EveryShellLandsInExactlyTheTarget) {
  std::vector<std::string> names = hostile_names();
  for (std::vector<std::string> more : {corpus_names(), random_names(150)}) {
    names.insert(names.end(), more.begin(), more.end());
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  for (const std::string& name : names) {
    ASSERT_TRUE(usable_name(name)) << quoted(name);
    ASSERT_NO_FATAL_FAILURE(add(name));
  }
  for (const std::string shell : {"sh", "bash", "zsh"}) {
    check_shell(shell);
  }
}

}  // namespace
}  // namespace ravo::fuzz
