// Tests for the copy of an in-place rewrite in the lock file: only a whole copy is taken for one.
#include "store/rewrite_copy.hpp"

#include "store/store_lock.hpp"

#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ravo {
namespace {

namespace fs = std::filesystem;

class RewriteCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ravo-rewrite-copy-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    lock_store(store_path());
    ASSERT_GE(store_lock_fd(), 0);
  }
  void TearDown() override {
    unlock_store();
    fs::remove_all(dir_);
  }

  std::string store_path() const { return dir_ + "/.ravo.json"; }
  std::string lock_path() const { return store_path() + ".lock"; }
  std::string lock_content() const {
    std::ifstream in(lock_path(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void set_lock_content(const std::string& text) const {
    std::ofstream(lock_path(), std::ios::binary | std::ios::trunc) << text;
  }

 private:
  std::string dir_;
};

TEST_F(RewriteCopyTest, WholeCopyIsFoundUntilDropped) {
  const std::string text = R"({"locations":{"a":"/x"},"mark":null,"stack":[]})";
  ASSERT_TRUE(keep_rewrite_copy(7, 123456, text).value_or(false));
  const std::optional<RewriteCopy> copy = interrupted_rewrite();
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(copy->device, 7u);
  EXPECT_EQ(copy->inode, 123456u);
  EXPECT_EQ(copy->text, text);
  drop_rewrite_copy();
  EXPECT_EQ(lock_content(), "");
  EXPECT_FALSE(interrupted_rewrite().has_value());
}

// What a kill or a power loss can leave of a copy, and what older versions left in the lock
// file: none of it is taken for a copy, and the lock file is cleared.
TEST_F(RewriteCopyTest, AnythingButAWholeCopyIsCleared) {
  const std::string text = R"({"locations":{"b":"/y"},"mark":null,"stack":[]})";
  ASSERT_TRUE(keep_rewrite_copy(7, 99, text).value_or(false));
  const std::string whole = lock_content();
  ASSERT_TRUE(whole.ends_with(text));
  std::string flipped = whole;
  flipped[flipped.size() - 5] ^= 1;
  std::string zeroed = whole;
  zeroed.replace(zeroed.size() - text.size(), 8, std::string(8, '\0'));
  struct Case {
    std::string name;
    std::string content;
  };
  const std::vector<Case> cases = {
      {"the text cut short", whole.substr(0, whole.size() - 1)},
      {"the header alone", whole.substr(0, whole.size() - text.size())},
      {"half of the header", whole.substr(0, 30)},
      {"a byte of the text changed", flipped},
      {"a block of the text still zeros", zeroed},
      {"bytes after the text", whole + " "},
      {"an older version's saving mark", "saving\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_lock_content(c.content);
    EXPECT_FALSE(interrupted_rewrite().has_value());
    EXPECT_EQ(lock_content(), "");
  }
}

TEST_F(RewriteCopyTest, NothingIsKeptWithoutTheLock) {
  unlock_store();
  const std::expected<bool, IoError> kept = keep_rewrite_copy(1, 2, "{}");
  ASSERT_TRUE(kept.has_value());
  EXPECT_FALSE(*kept);
  EXPECT_FALSE(interrupted_rewrite().has_value());
}

}  // namespace
}  // namespace ravo
