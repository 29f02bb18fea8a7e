// A run that leaves the store as it was writes nothing: the store file keeps its inode, mode,
// time and bytes, and no temporary file is made. Runs that change the store, or whose file holds
// other bytes than the save would write, save as before; a store that may not be written still
// fails the save.
#include "run_ravo.hpp"
#include "store_json.hpp"

#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravo::e2e {
namespace {

// The unprivileged account that every Debian system has.
constexpr uid_t k_nobody = 65534;

constexpr const char* k_strace = "/usr/bin/strace";

// The fatal report of a failed save.
std::string save_failure(std::string_view description) {
  return "Could not write to Ravo store!: " + std::string(description) + "\n";
}

// What a rewrite of the store file would change.
struct FileState {
  ino_t inode = 0;
  mode_t mode = 0;
  timespec modified{};
  std::string bytes;
};

// A time long past, so that any rewrite shows in the modification time.
constexpr timespec k_old_time{.tv_sec = 978'307'200, .tv_nsec = 123'456'789};

class UnchangedStoreTest : public RavoTest {
 protected:
  void SetUp() override {
    RavoTest::SetUp();
    ASSERT_TRUE(make_dir(at("a")));
    ASSERT_TRUE(make_dir(at("b")));
  }

 public:
  // The store every row starts from, as a save writes it.
  std::string start_text() const {
    return test::store_json({{{"a", at("a")}, {"b", at("b")}}, at("a"), {at("b"), at("a")}});
  }

  // Makes `text` the store file, with mode 0640 and a time long past.
  void plant_store(std::string_view text) {
    ::unlink(ravo_json_path().c_str());
    ASSERT_TRUE(write_ravo_json(text));
    ASSERT_EQ(::chmod(ravo_json_path().c_str(), 0640), 0);
    const timespec times[2] = {k_old_time, k_old_time};
    ASSERT_EQ(::utimensat(AT_FDCWD, ravo_json_path().c_str(), times, 0), 0);
  }

  // The store file as it is now.
  FileState state() const {
    struct stat info {};
    EXPECT_EQ(::lstat(ravo_json_path().c_str(), &info), 0) << "no store file";
    return FileState{.inode = info.st_ino,
                     .mode = info.st_mode,
                     .modified = info.st_mtim,
                     .bytes = read_ravo_json().value_or("")};
  }

  // Runs the dynamically linked ravo with the fault shim, which logs every open that may create
  // a file into `open_log` and applies `faults`, and checks `expected` of it.
  RunResult run_shimmed(const std::vector<std::string>& args, const Expected& expected,
                        const Environment& faults = {}) {
    Fixture shimmed{.program = RAVO_DYNAMIC_BINARY};
    shimmed.env["LD_PRELOAD"] = RAVO_FAULT_SHIM;
    // A sanitized ravo wants its runtime first among the libraries; the shim needs no checking.
    shimmed.env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
    shimmed.env["RAVO_FAULT_OPEN_LOG"] = open_log();
    for (const auto& [name, value] : faults) {
      shimmed.env[name] = value;
    }
    ::unlink(open_log().c_str());
    return expect_run(args, shimmed, expected);
  }

  std::string open_log() const { return root() + "/opens"; }

  // The save's temporary files that the last shimmed run created, by the open log.
  std::vector<std::string> temp_files_created() const {
    std::vector<std::string> created;
    std::ifstream in(open_log());
    for (std::string line; std::getline(in, line);) {
      const std::string path = line.substr(line.find(' ') + 1);
      if (path.find("/.ravo.json.") != std::string::npos && path.ends_with(".tmp")) {
        created.push_back(path);
      }
    }
    return created;
  }

  // The command line that starts ravo as the unprivileged user.
  static std::vector<std::string> as_nobody() {
    const std::string id = std::to_string(k_nobody);
    return {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
  }

  // Lets the unprivileged user reach the sandbox, `home_owner` owning the home and the store.
  void open_sandbox_to(uid_t home_owner) {
    ASSERT_EQ(::chmod(root().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(home().c_str(), 0755), 0);
    ASSERT_EQ(::chown(home().c_str(), home_owner, home_owner), 0);
    ASSERT_EQ(::chmod(work().c_str(), 0755), 0);
  }
};

void expect_same_file(const FileState& after, const FileState& before) {
  EXPECT_EQ(after.inode, before.inode);
  EXPECT_EQ(after.mode, before.mode);
  EXPECT_EQ(after.modified.tv_sec, before.modified.tv_sec);
  EXPECT_EQ(after.modified.tv_nsec, before.modified.tv_nsec);
  EXPECT_EQ(after.bytes, before.bytes);
}

TEST_F(UnchangedStoreTest, RunsThatChangeNothingLeaveTheFileAlone) {
  const std::string listing = "Locations\n=========\n\na: " + at("a") + "\nb: " + at("b") +
                              "\n\nMark\n====\n\n" + at("a") +
                              "\n\nStack\n=====\n\n  0: " + at("b") + "\n  1: " + at("a") + "\n\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
    int status;
    bool travels;  // leaves a command file
  };
  const std::vector<Case> cases = {
      {{"a"}, "Moving to '" + at("a") + "'.\n", 0, true},
      {{"go", "b"}, "Moving to '" + at("b") + "'.\n", 0, true},
      {{"path", "a"}, at("a") + "\n", 0, false},
      {{"list"}, listing, 0, false},
      {{"recall"}, "Moving to '" + at("a") + "'.\n", 0, true},
      {{"recall", "--peek"}, at("a") + "\n", 0, false},
      {{"pop", "--peek"}, "'" + at("a") + "'\n", 0, false},
      {{"go", "nosuch"}, "Location 'nosuch' doesn't exist in the store!\n", 1, false},
      // The save's trace line still prints.
      {{"-ll", "path", "b"},
       "Debug output set to level 2\n" + loaded_line() +
           "'path' called!\nname = \"b\"\nThe path for 'b' is '" + at("b") + "'.\n" +
           wrote_store_line(),
       0,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    plant_store(start_text());
    const FileState before = state();
    run_shimmed(c.args, {.out = c.out, .err = "", .status = c.status});
    EXPECT_EQ(ravocmd_exists(), c.travels);
    expect_same_file(state(), before);
    EXPECT_EQ(temp_files_created(), std::vector<std::string>{});
  }
}

TEST_F(UnchangedStoreTest, RunsThatChangeTheTextStillSave) {
  const std::string pretty = "{\n  \"locations\": {\n    \"a\": \"" + at("a") +
                             "\",\n    \"b\": \"" + at("b") + "\"\n  },\n  \"mark\": \"" + at("a") +
                             "\",\n  \"stack\": [\n    \"" + at("b") + "\",\n    \"" + at("a") +
                             "\"\n  ]\n}\n";
  const std::string with_unknown_member =
      start_text().substr(0, start_text().size() - 1) + R"(,"colour":"blue"})";
  const std::string with_duplicate = R"({"locations":{"a":")" + at("b") + R"(","b":")" + at("b") +
                                     R"(","a":")" + at("a") + "\"" +
                                     start_text().substr(start_text().find(R"(},"mark")"));
  struct Case {
    std::string label;
    std::optional<std::string> before;  // the store file's text; none for a first run
    std::vector<std::string> args;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"set",
       start_text(),
       {"set", "c", at("b")},
       test::store_json(
           {{{"a", at("a")}, {"b", at("b")}, {"c", at("b")}}, at("a"), {at("b"), at("a")}})},
      {"forget",
       start_text(),
       {"forget", "b"},
       test::store_json({{{"a", at("a")}}, at("a"), {at("b"), at("a")}})},
      {"mark",
       start_text(),
       {"mark", at("b")},
       test::store_json({{{"a", at("a")}, {"b", at("b")}}, at("b"), {at("b"), at("a")}})},
      {"push",
       start_text(),
       {"push", "b"},
       test::store_json({{{"a", at("a")}, {"b", at("b")}}, at("a"), {at("b"), at("a"), work()}})},
      {"pop",
       start_text(),
       {"pop"},
       test::store_json({{{"a", at("a")}, {"b", at("b")}}, at("a"), {at("b")}})},
      {"pretty store", pretty, {"go", "a"}, start_text()},
      {"unknown member", with_unknown_member, {"path", "a"}, start_text()},
      {"duplicate name", with_duplicate, {"path", "a"}, start_text()},
      {"first run", std::nullopt, {"list"}, test::store_json({{}, std::nullopt, {}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::optional<FileState> before;
    if (c.before) {
      plant_store(*c.before);
      before = state();
    } else {
      ::unlink(ravo_json_path().c_str());
    }
    run_shimmed(c.args, {.err = "", .status = 0});
    const FileState after = state();
    EXPECT_EQ(after.bytes, c.after);
    EXPECT_EQ(temp_files_created().size(), 1U);
    if (before) {
      // Replaced by a new file of the same mode.
      EXPECT_NE(after.inode, before->inode);
      EXPECT_EQ(after.mode, before->mode);
      EXPECT_NE(after.modified.tv_sec, before->modified.tv_sec);
    }
  }
}

// The save of an unchanged store fails where any save would, with the same report, and leaves
// the file as it was.
TEST_F(UnchangedStoreTest, StoreThatCannotBeWrittenStillFailsTheSave) {
  const std::string denied = save_failure(os_error(13, "PermissionDenied", "Permission denied"));
  {
    SCOPED_TRACE("read-only file system");
    if (::access(k_strace, X_OK) != 0) {
      std::printf("strace is not installed: no read-only file system case\n");
    } else {
      plant_store(start_text());
      const FileState before = state();
      // A sanitized ravo's leak check cannot run under ptrace and would fail the run itself.
      // The second open of the store is the save's, which a read-only mount would refuse.
      expect_run({"path", "a"},
                 {.env = {{"ASAN_OPTIONS", "detect_leaks=0"}},
                  .wrapper = {k_strace, "-f", "-qq", "-o", "/dev/null", "-P", ravo_json_path(),
                              "-e", "trace=openat", "-e", "inject=openat:error=EROFS:when=2"}},
                 {.out = at("a") + "\n",
                  .err = save_failure(os_error(30, "ReadOnlyFilesystem", "Read-only file system")),
                  .status = 101});
      expect_same_file(state(), before);
    }
  }
  {
    SCOPED_TRACE("directory at the store path");
    ::unlink(ravo_json_path().c_str());
    ASSERT_TRUE(make_dir(ravo_json_path()));
    expect_run(
        {"list"}, {},
        {.err = save_failure(os_error(21, "IsADirectory", "Is a directory")), .status = 101});
    ASSERT_EQ(::rmdir(ravo_json_path().c_str()), 0);
  }
  if (::geteuid() != 0) {
    std::printf("not root: no other user to run as\n");
    return;
  }
  struct Case {
    std::string label;
    uid_t store_owner;
    mode_t mode;
  };
  const std::vector<Case> cases = {
      {"mode 0444", k_nobody, 0444},
      {"owned by another user", 0, 0644},
  };
  ASSERT_NO_FATAL_FAILURE(open_sandbox_to(k_nobody));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    plant_store(start_text());
    ASSERT_EQ(::chown(ravo_json_path().c_str(), c.store_owner, c.store_owner), 0);
    ASSERT_EQ(::chmod(ravo_json_path().c_str(), c.mode), 0);
    const FileState before = state();
    expect_run({"go", "a"}, {.wrapper = as_nobody()},
               {.out = "Moving to '" + at("a") + "'.\n", .err = denied, .status = 101});
    expect_same_file(state(), before);
  }
}

// A run that needs no room on the disk succeeds on a full one: with no byte left, and for a
// travel with room left for the command file alone.
TEST_F(UnchangedStoreTest, FullDiskFailsNoRunThatChangesNothing) {
  const std::string command = "cd " + at("a") + "\n\n";
  struct Case {
    std::vector<std::string> args;
    std::size_t room;  // bytes that may still be written
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"path", "a"}, 0, at("a") + "\n"},
      {{"pop", "--peek"}, 0, "'" + at("a") + "'\n"},
      {{"go", "a"}, command.size(), "Moving to '" + at("a") + "'.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    plant_store(start_text());
    const FileState before = state();
    run_shimmed(c.args, {.out = c.out, .err = "", .status = 0},
                {{"RAVO_FAULT_WRITE_LIMIT", std::to_string(c.room)}});
    expect_same_file(state(), before);
  }
  EXPECT_EQ(read_ravocmd(), command);
}

}  // namespace
}  // namespace ravo::e2e
