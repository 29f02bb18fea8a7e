// TempDirTest: a fresh directory for each test, and reading and writing the files in it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace ravo::test {

/// A fresh directory under the test's temporary directory for each test, removed afterwards with
/// everything in it (permissions that a test took away from its directories are given back
/// first).
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "ravo_test_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
  }

  void TearDown() override {
    std::error_code ignored;
    for (auto entry = std::filesystem::recursive_directory_iterator(m_dir, ignored);
         entry != std::filesystem::recursive_directory_iterator(); entry.increment(ignored)) {
      if (entry->is_directory(ignored) && !entry->is_symlink(ignored)) {
        ::chmod(entry->path().c_str(), 0700);
      }
    }
    ::chmod(m_dir.c_str(), 0700);
    std::filesystem::remove_all(m_dir, ignored);
  }

  /// The directory, absolute.
  [[nodiscard]] const std::string& dir() const { return m_dir; }

  /// `name` in the directory.
  [[nodiscard]] std::string in_dir(std::string_view name) const {
    return m_dir + "/" + std::string(name);
  }

 private:
  std::string m_dir;
};

/// The whole content of the file at `path`, or nothing when it cannot be opened.
inline std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Makes `text` the content of the file at `path`, creating it when it is missing.
inline void write_file(const std::string& path, std::string_view text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace ravo::test
