// Tests for the store file: paths, loading, the lock, and saves that never leave a torn file.
#include "store/store_file.hpp"

#include "report/fatal.hpp"
#include "store/store_json.hpp"
#include "store/store_lock.hpp"
#include "store/store_path.hpp"
#include "temp_dir.hpp"
#include "util/os.hpp"
#include "util/output.hpp"
#include "util/trace.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravo {
namespace {

namespace fs = std::filesystem;

// The whole content of the file at `path`.
std::string read_file(const std::string& path) {
  return test::read_file(path).value_or("");
}

using test::write_file;

// The permission bits of `path`, following links.
mode_t mode_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// The inode number of `path`, following links.
ino_t inode_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_ino;
}

// True when `path` itself is a symbolic link.
bool is_symlink(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// The names in `dir`, to show that no temporary file was left behind.
std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// A store with something in each of its three parts.
RavoStore sample_store() {
  RavoStore store;
  store.locations = {{"proj", "/srv/proj"}, {"docs", "rel/docs dir"}};
  store.mark = "/var/tmp";
  store.stack = {"/first", "/second"};
  return store;
}

// Saves `store` to the file at `path` whatever that holds now, as the end of a run does (without
// the store lock: an in-place rewrite keeps no copy).
std::expected<void, Fatal> save(const std::string& path, RavoStore store) {
  const std::expected<StorePath, IoError> resolved = resolve_store_path(path);
  if (!resolved) {
    return fatal("the store path does not resolve", resolved.error());
  }
  return save_store(StoreFile{.path = path, .resolved = *resolved, .store = std::move(store)},
                    StoreLock{});
}

// The store loaded from the file at `path`, as the start of a run loads it (without the lock).
std::expected<RavoStore, Fatal> load(const std::string& path,
                                     LocationUse use = LocationUse::change) {
  std::expected<StoreFile, Fatal> file = load_store(path, StoreLock{}, use);
  if (!file) {
    return std::unexpected(file.error());
  }
  return std::move(file->store);
}

// The compact text of a store that has the one location `name`.
std::string store_text_with(std::string_view name) {
  RavoStore store;
  store.locations.insert_or_assign(name, "/p");
  return format_store_compact(store).value();
}

// A store whose compact text is store_text_with(`name`).
RavoStore store_with(std::string_view name) {
  RavoStore store;
  store.locations.insert_or_assign(name, "/p");
  return store;
}

// Sets the file-creation mask for one test and restores it afterwards.
class UmaskGuard {
 public:
  explicit UmaskGuard(mode_t mask) : saved_(::umask(mask)) {}
  ~UmaskGuard() { ::umask(saved_); }
  UmaskGuard(const UmaskGuard&) = delete;
  UmaskGuard& operator=(const UmaskGuard&) = delete;

 private:
  mode_t saved_;
};

// A fresh directory standing in for the home directory, removed after each test.
class StoreFileTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    test::TempDirTest::SetUp();
    home_ = dir();
    store_path_ = join_path(home_, k_store_file_name);
  }

  std::string in_home(std::string_view name) const { return join_path(home_, name); }

  std::string home_;
  std::string store_path_;
};

// Permission checks do not apply to root, so tests of refused access cannot run as root.
bool running_as_root() {
  return ::geteuid() == 0;
}

TEST_F(StoreFileTest, SaveThenLoadGivesTheSameStore) {
  const RavoStore store = sample_store();
  ASSERT_TRUE(save(store_path_, store));

  EXPECT_EQ(read_file(store_path_), format_store_compact(store).value());
  const RavoStore loaded = load(store_path_).value();
  EXPECT_EQ(loaded.locations, store.locations);
  EXPECT_EQ(loaded.mark, store.mark);
  EXPECT_EQ(loaded.stack, store.stack);
  EXPECT_EQ(names_in(home_), std::set<std::string>{".ravo.json"});
}

TEST_F(StoreFileTest, LoadGivesAnEmptyStoreWhenNoRegularFileIsThere) {
  ASSERT_EQ(::mkdir(in_home("dir").c_str(), 0700), 0);
  ASSERT_EQ(::symlink("nowhere", in_home("dangling").c_str()), 0);
  for (const std::string name : {"missing", "dir", "dangling"}) {
    SCOPED_TRACE(name);
    const std::string path = in_home(name);
    flush_output();
    ::testing::internal::CaptureStdout();
    const RavoStore quiet = load(path).value();
    set_trace_level(1);
    const RavoStore traced = load(path).value();
    set_trace_level(0);
    flush_output();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Ravo data not found at '" + path + "'. Creating new, empty, data store.\n");
    for (const RavoStore& store : {quiet, traced}) {
      EXPECT_TRUE(store.locations.empty());
      EXPECT_FALSE(store.mark.has_value());
      EXPECT_TRUE(store.stack.empty());
    }
  }
}

TEST_F(StoreFileTest, SaveCreatesANewFileWithModeLessUmask) {
  const UmaskGuard mask(027);
  ASSERT_TRUE(save(store_path_, RavoStore{}));
  EXPECT_EQ(mode_of(store_path_), 0640u);
}

TEST_F(StoreFileTest, SaveReplacesTheFileWholeAndKeepsItsMode) {
  write_file(store_path_, "old text");
  ASSERT_EQ(::chmod(store_path_.c_str(), 0604), 0);
  // A reader that opened the old file must still see all of it: the save replaces the file
  // instead of truncating it under the reader.
  std::ifstream old_reader(store_path_, std::ios::binary);
  const ino_t old_inode = inode_of(store_path_);

  ASSERT_TRUE(save(store_path_, sample_store()));

  EXPECT_EQ(read_file(store_path_), format_store_compact(sample_store()).value());
  EXPECT_EQ(mode_of(store_path_), 0604u);
  EXPECT_NE(inode_of(store_path_), old_inode);
  EXPECT_EQ(
      std::string(std::istreambuf_iterator<char>(old_reader), std::istreambuf_iterator<char>()),
      "old text");
  EXPECT_EQ(names_in(home_), std::set<std::string>{".ravo.json"});
}

TEST_F(StoreFileTest, SaveWritesThroughLinksAndKeepsThemLinks) {
  ASSERT_EQ(::mkdir(in_home("data").c_str(), 0700), 0);
  const std::string absolute_target = in_home("data/absolute.json");
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> links;  // link path, link text
    std::string final_target;
    bool target_exists;
  };
  const Case cases[] = {
      {"relative link", {{store_path_, "data/relative.json"}}, in_home("data/relative.json"), true},
      {"absolute link", {{store_path_, absolute_target}}, absolute_target, true},
      {"chain of links",
       {{store_path_, "data/hop"}, {in_home("data/hop"), "chained.json"}},
       in_home("data/chained.json"),
       true},
      {"dangling link", {{store_path_, "data/new.json"}}, in_home("data/new.json"), false},
  };
  const std::string text = format_store_compact(sample_store()).value();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.target_exists) {
      write_file(c.final_target, "old text");
      ASSERT_EQ(::chmod(c.final_target.c_str(), 0660), 0);
    }
    for (const auto& [link, link_text] : c.links) {
      ASSERT_EQ(::symlink(link_text.c_str(), link.c_str()), 0);
    }
    const std::set<std::string> data_names = [&] {
      std::set<std::string> names = names_in(in_home("data"));
      names.insert(fs::path(c.final_target).filename().string());
      return names;
    }();

    ASSERT_TRUE(save(store_path_, sample_store()));

    for (const auto& [link, link_text] : c.links) {
      EXPECT_TRUE(is_symlink(link)) << link;
      EXPECT_EQ(fs::read_symlink(link).string(), link_text);
    }
    EXPECT_EQ(read_file(c.final_target), text);
    if (c.target_exists) {
      EXPECT_EQ(mode_of(c.final_target), 0660u);
    }
    EXPECT_EQ(names_in(home_), (std::set<std::string>{".ravo.json", "data"}));
    EXPECT_EQ(names_in(in_home("data")), data_names);

    for (const auto& [link, link_text] : c.links) {
      ::unlink(link.c_str());
    }
  }
}

TEST_F(StoreFileTest, DirectoryAtStorePathFailsWithIsADirectory) {
  ASSERT_EQ(::mkdir(store_path_.c_str(), 0700), 0);
  const std::expected<void, Fatal> saved = save(store_path_, RavoStore{});
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().message, "Could not write to Ravo store!");
  EXPECT_TRUE(saved.error().description.starts_with("Os { code: 21, kind: IsADirectory, message: "))
      << saved.error().description;
  EXPECT_TRUE(fs::is_empty(store_path_));
  EXPECT_EQ(names_in(home_), std::set<std::string>{".ravo.json"});
}

TEST_F(StoreFileTest, MissingDirectoryFailsWithoutCreatingAnything) {
  const std::expected<void, Fatal> saved = save(in_home("missing/.ravo.json"), RavoStore{});
  ASSERT_FALSE(saved.has_value());
  EXPECT_TRUE(saved.error().description.starts_with("Os { code: 2, kind: NotFound, "))
      << saved.error().description;
  EXPECT_TRUE(fs::is_empty(home_));
}

TEST_F(StoreFileTest, ReadOnlyStoreIsNeitherWrittenNorReplaced) {
  if (running_as_root()) {
    GTEST_SKIP() << "root may write any file";
  }
  write_file(store_path_, "old text");
  ASSERT_EQ(::chmod(store_path_.c_str(), 0444), 0);
  const std::expected<void, Fatal> saved = save(store_path_, sample_store());
  ASSERT_FALSE(saved.has_value());
  EXPECT_TRUE(saved.error().description.starts_with("Os { code: 13, kind: PermissionDenied, "))
      << saved.error().description;
  EXPECT_EQ(read_file(store_path_), "old text");
  EXPECT_EQ(names_in(home_), std::set<std::string>{".ravo.json"});
}

TEST_F(StoreFileTest, WritableStoreInUnwritableDirectoryIsRewrittenInPlace) {
  if (running_as_root()) {
    GTEST_SKIP() << "root may write any directory";
  }
  write_file(store_path_, store_text_with("a name longer than the new one"));
  const ino_t old_inode = inode_of(store_path_);
  ASSERT_EQ(::chmod(home_.c_str(), 0500), 0);
  ASSERT_TRUE(save(store_path_, store_with("new")).has_value());
  EXPECT_EQ(read_file(store_path_), store_text_with("new"));
  EXPECT_EQ(inode_of(store_path_), old_inode);
}

TEST_F(StoreFileTest, UnwritableDirectoryWithoutStoreFails) {
  if (running_as_root()) {
    GTEST_SKIP() << "root may write any directory";
  }
  ASSERT_EQ(::chmod(home_.c_str(), 0500), 0);
  const std::expected<void, Fatal> saved = save(store_path_, RavoStore{});
  ASSERT_FALSE(saved.has_value());
  EXPECT_TRUE(saved.error().description.starts_with("Os { code: 13, kind: PermissionDenied, "))
      << saved.error().description;
}

TEST_F(StoreFileTest, LargeStoreRoundTripsByteForByte) {
  RavoStore store;
  for (int i = 0; i < 100'000; ++i) {
    store.locations.insert_or_assign("name-" + std::to_string(i),
                                     "/a/p\xC3\xA9th/" + std::to_string(i));
  }
  ASSERT_TRUE(save(store_path_, store).has_value());
  const std::string text = format_store_compact(store).value();
  ASSERT_GT(text.size(), 2u << 20);
  const std::expected<FileBytes, IoError> read =
      read_store_file(store_path_, FileBytes::Mapping::allowed);
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(read->is_mapped());
  EXPECT_EQ(read->view(), text);
}

TEST_F(StoreFileTest, LoadFailsOnUnreadableText) {
  write_file(store_path_, "{\"locations\":{\"\xFF\":\"/a\"}}");
  const std::expected<RavoStore, Fatal> invalid = load(store_path_);
  ASSERT_FALSE(invalid.has_value());
  EXPECT_EQ(invalid.error().message, "ERROR: Can't read from Ravo store!");
  EXPECT_EQ(invalid.error().description,
            "Error { kind: InvalidData, message: \"stream did not contain valid UTF-8\" }");

  // An empty file is a store that fails to parse, not a missing one.
  write_file(store_path_, "");
  const std::expected<RavoStore, Fatal> empty = load(store_path_);
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().message, "ERROR: Could not load store or create a new one!");
  EXPECT_TRUE(empty.error().description.starts_with("Error(\"")) << empty.error().description;
}

TEST_F(StoreFileTest, StoreCutShortByAnotherProgramEndsTheRunAsAFailedRead) {
  // The loaded store views the text where the file is mapped; a program that truncates the file
  // meanwhile takes those bytes away, and reading them must end the run with a fatal report.
  RavoStore store;
  for (int i = 0; i < 20'000; ++i) {
    store.locations.insert_or_assign("name-" + std::to_string(i), "/a/path/" + std::to_string(i));
  }
  write_file(store_path_, format_store_compact(store).value());
  const auto load_then_cut_and_read = [&] {
    // The load that maps the store makes a SIGBUS end the run as a failed read.
    const RavoStore loaded = load(store_path_).value();
    if (::truncate(store_path_.c_str(), 0) != 0) {
      std::_Exit(2);
    }
    unsigned sum = 0;
    for (const LocationTable::Entry& entry : loaded.locations) {
      for (const char c : entry.path) {
        sum += static_cast<unsigned char>(c);
      }
    }
    // Reached only when the bytes were still there.
    std::fprintf(stderr, "read %u\n", sum);
    std::_Exit(0);
  };
  EXPECT_EXIT(load_then_cut_and_read(), ::testing::ExitedWithCode(101),
              "^ERROR: Can't read from Ravo store!: Os \\{ code: 5, kind: Uncategorized, "
              "message: \"Input/output error\" \\}\n$");
}

// A store loaded for a run that only reads leaves its entries unread in the mapped file, which
// another program may write into (without cutting it short) before they are read: whatever the
// bytes are then, reading the entries stays within the text and ends after as many entries as
// were loaded.
TEST_F(StoreFileTest, StoreWrittenOverAfterTheLoadIsReadWithinItsText) {
  RavoStore store;
  for (int i = 0; i < 300; ++i) {
    store.locations.insert_or_assign("name-" + std::to_string(i), "/a/path/" + std::to_string(i));
  }
  const std::string text = format_store_compact(store).value();
  for (const char fill : {'x', '"', '}', ',', ':'}) {
    SCOPED_TRACE(std::string(1, fill));
    write_file(store_path_, text);
    RavoStore loaded = load(store_path_, LocationUse::read).value();
    ASSERT_EQ(loaded.locations.size(), 300u);
    // In place, so that the mapping shows the new bytes.
    const int fd = ::open(store_path_.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string other(text.size(), fill);
    ASSERT_EQ(::pwrite(fd, other.data(), other.size(), 0), static_cast<ssize_t>(other.size()));
    ::close(fd);
    static_cast<void>(loaded.locations.find("name-7"));
    std::size_t count = 0;
    loaded.locations.for_each([&](std::string_view name, std::string_view path) {
      ++count;
      EXPECT_LE(name.size() + path.size(), text.size());
    });
    EXPECT_LE(count, 300u);
    // The entries made from the text, and what a save would write of them.
    EXPECT_LE(loaded.locations.end() - loaded.locations.begin(), 300);
    loaded.locations.insert_or_assign("new", "/new");
    EXPECT_TRUE(format_store_compact(loaded).has_value());
  }
}

TEST_F(StoreFileTest, LoadFailsWhenTheFileMayNotBeRead) {
  if (running_as_root()) {
    GTEST_SKIP() << "root may read any file";
  }
  write_file(store_path_, "{}");
  ASSERT_EQ(::chmod(store_path_.c_str(), 0), 0);
  const std::expected<RavoStore, Fatal> loaded = load(store_path_);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().message, "ERROR: Can't read from Ravo store!");
  EXPECT_TRUE(loaded.error().description.starts_with("Os { code: 13, kind: PermissionDenied, "))
      << loaded.error().description;
}

TEST_F(StoreFileTest, LockIsHeldExclusively) {
  const StoreLock lock = lock_store(store_path_);
  ASSERT_TRUE(lock.file.is_open());
  const int other = ::open(in_home(".ravo.json.lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  // Another open file description conflicts with the held lock as another process's would.
  EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
  ::close(other);
}

TEST_F(StoreFileTest, LockGoesOnWhenNoLockFileCanBeMade) {
  const StoreLock lock = lock_store(in_home("missing/.ravo.json"));
  EXPECT_FALSE(lock.file.is_open());
  EXPECT_TRUE(fs::is_empty(home_));
}

}  // namespace
}  // namespace ravo
