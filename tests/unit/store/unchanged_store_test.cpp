// Tests for telling that a save would write what the store file holds: the comparison is with the
// file's bytes as they are at the save, whatever happened to the file or the store since the load.
#include "store/unchanged_store.hpp"

#include "store/store_file.hpp"
#include "temp_dir.hpp"
#include "util/os.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace ravo {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view k_compact =
    R"({"locations":{"proj":"/srv/proj","docs":"/srv/docs"},"mark":"/var/tmp","stack":["/a"]})";

// Replaces the file at `path` by a new file (a new inode) holding `text`.
void replace_file(const std::string& path, std::string_view text) {
  const std::string temp = path + ".new";
  std::ofstream(temp, std::ios::binary | std::ios::trunc) << text;
  ASSERT_EQ(std::rename(temp.c_str(), path.c_str()), 0);
}

// Writes `text` at `offset` into the file at `path`, which stays the same file.
void write_in_place(const std::string& path, std::string_view text, off_t offset) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, text.data(), text.size(), offset), static_cast<ssize_t>(text.size()));
  ::close(fd);
}

class UnchangedStoreTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    test::TempDirTest::SetUp();
    store_path_ = in_dir(k_store_file_name);
  }

  // Whether the file now at the store path holds the compact text of `store`.
  bool file_holds(const RavoStore& store) const {
    const int fd = ::open(store_path_.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    const bool holds = holds_compact_text(fd, store);
    ::close(fd);
    return holds;
  }

  std::string store_path_;
};

TEST_F(UnchangedStoreTest, ComparesWithTheFileAsItIsAtTheSave) {
  struct Case {
    std::string label;
    std::string loaded;  // the store file's text at the load
    // What happens to the file and the loaded store between the load and the comparison.
    std::function<void(const std::string& path, RavoStore& store)> meanwhile;
    bool holds;
  };
  const auto nothing = [](const std::string&, RavoStore&) {};
  const std::string pretty = R"({ "locations": {"proj": "/srv/proj", "docs": "/srv/docs"},)"
                             R"( "mark": "/var/tmp", "stack": ["/a"] })";
  const std::vector<Case> cases = {
      {"nothing", std::string(k_compact), nothing, true},
      {"pretty text", pretty, nothing, false},
      // The unchanged locations' text is a view of the mapped file, so a save would copy the
      // changed byte too.
      {"a byte of the locations changed in place", std::string(k_compact),
       [](const std::string& path, RavoStore&) { write_in_place(path, "x", 20); }, true},
      {"a byte of the tail changed in place", std::string(k_compact),
       [](const std::string& path, RavoStore&) {
         write_in_place(path, "b", static_cast<off_t>(k_compact.size()) - 4);
       },
       false},
      {"a byte appended", std::string(k_compact),
       [](const std::string& path, RavoStore&) {
         write_in_place(path, "\n", static_cast<off_t>(k_compact.size()));
       },
       false},
      {"replaced by the same text", std::string(k_compact),
       [](const std::string& path, RavoStore&) { replace_file(path, k_compact); }, true},
      {"replaced by another text of the same size", std::string(k_compact),
       [](const std::string& path, RavoStore&) {
         std::string other(k_compact);
         other[20] = 'x';
         replace_file(path, other);
       },
       false},
      {"replaced by an empty file", std::string(k_compact),
       [](const std::string& path, RavoStore&) { replace_file(path, ""); }, false},
      {"store changed", std::string(k_compact),
       [](const std::string&, RavoStore& store) { store.stack.emplace_back("/b"); }, false},
      {"location set to the path it had", std::string(k_compact),
       [](const std::string&, RavoStore& store) {
         store.locations.insert_or_assign("docs", "/srv/docs");
       },
       true},
      {"store copied", std::string(k_compact),
       [](const std::string&, RavoStore& store) {
         const RavoStore copy = store;
         store = copy;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ::unlink(store_path_.c_str());
    std::ofstream(store_path_, std::ios::binary) << c.loaded;
    RavoStore store = load_store(store_path_, StoreLock{}).value().store;
    c.meanwhile(store_path_, store);
    EXPECT_EQ(file_holds(store), c.holds);
  }
}

TEST_F(UnchangedStoreTest, FileThatMayNotBeReadHoldsNothingKnown) {
  std::ofstream(store_path_, std::ios::binary) << k_compact;
  const RavoStore store = load_store(store_path_, StoreLock{}).value().store;
  const int fd = ::open(store_path_.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Without the loaded mapping to compare with, a file that cannot be read through `fd` is
  // never taken to hold the text.
  const RavoStore copy = store;
  EXPECT_FALSE(holds_compact_text(fd, copy));
  ::close(fd);
}

}  // namespace
}  // namespace ravo
