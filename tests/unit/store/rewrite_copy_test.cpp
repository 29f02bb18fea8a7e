// Tests for the copy of an in-place rewrite in the lock file: only a whole copy is taken for one.
#include "store/rewrite_copy.hpp"

#include "store/store_lock.hpp"
#include "temp_dir.hpp"

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ravo {
namespace {

// A store path in a fresh directory, with its lock taken.
class RewriteCopyTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    test::TempDirTest::SetUp();
    lock_ = lock_store(store_path());
    ASSERT_TRUE(lock_.file.is_open());
  }

  std::string store_path() const { return in_dir(".ravo.json"); }
  std::string lock_path() const { return store_path() + ".lock"; }
  std::string lock_content() const { return test::read_file(lock_path()).value_or(""); }
  void set_lock_content(const std::string& text) const { test::write_file(lock_path(), text); }

  StoreLock lock_;
};

TEST_F(RewriteCopyTest, WholeCopyIsFoundUntilDropped) {
  const std::string text = R"({"locations":{"a":"/x"},"mark":null,"stack":[]})";
  ASSERT_TRUE(keep_rewrite_copy(lock_, 7, 123456, text).value_or(false));
  const std::optional<RewriteCopy> copy = interrupted_rewrite(lock_);
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(copy->device, 7u);
  EXPECT_EQ(copy->inode, 123456u);
  EXPECT_EQ(copy->text, text);
  drop_rewrite_copy(lock_);
  EXPECT_EQ(lock_content(), "");
  EXPECT_FALSE(interrupted_rewrite(lock_).has_value());
}

// What a kill or a power loss can leave of a copy, and what older versions left in the lock
// file: none of it is taken for a copy, and the lock file is cleared.
TEST_F(RewriteCopyTest, AnythingButAWholeCopyIsCleared) {
  const std::string text = R"({"locations":{"b":"/y"},"mark":null,"stack":[]})";
  ASSERT_TRUE(keep_rewrite_copy(lock_, 7, 99, text).value_or(false));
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
    EXPECT_FALSE(interrupted_rewrite(lock_).has_value());
    EXPECT_EQ(lock_content(), "");
  }
}

TEST_F(RewriteCopyTest, NothingIsKeptWithoutTheLock) {
  const StoreLock none;
  const std::expected<bool, IoError> kept = keep_rewrite_copy(none, 1, 2, "{}");
  ASSERT_TRUE(kept.has_value());
  EXPECT_FALSE(*kept);
  EXPECT_FALSE(interrupted_rewrite(none).has_value());
  EXPECT_EQ(lock_content(), "");
}

}  // namespace
}  // namespace ravo
