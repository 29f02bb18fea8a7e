// RAVO_MOVE_LINK end to end: the move as a symbolic link to the absolute target, in a directory
// of the user's own that the run makes, and only where no other user can change the way there.
#include "run_ravo.hpp"
#include "store_json.hpp"

#include <climits>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace ravo::e2e {
namespace {

using MoveLinkTest = RavoTest;

// The target of the link at `path`, or "" when there is none.
std::string link_target(const std::string& path) {
  std::string target(PATH_MAX, '\0');
  const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
  if (length < 0) {
    return "";
  }
  target.resize(static_cast<std::size_t>(length));
  return target;
}

TEST_F(MoveLinkTest, TheMoveIsALinkToTheAbsoluteTargetInADirectoryOfItsOwn) {
  const std::string odd = at("it's a \"dir\"\nwith $(x)");
  ASSERT_TRUE(make_dir(odd));
  ASSERT_TRUE(make_dir(at("rel")));
  ASSERT_TRUE(write_ravo_json(R"({"locations":{"t":"/tmp","odd":)" + test::json_string(odd) +
                              R"(,"r":"rel"},"mark":null,"stack":[]})"));
  const std::string dir = root() + "/moves";
  const std::string link = dir + "/to";
  set_env("RAVO_MOVE_LINK", link);
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string target;
  };
  const std::vector<Case> cases = {
      {{"go", "t"}, "Moving to '/tmp'.\n", "/tmp"},
      // The bytes of the path as they are: the link is no command to read.
      {{"go", "odd"}, "Moving to '" + odd + "'.\n", odd},
      // A relative target, against the working directory of the run.
      {{"go", "r"}, "Moving to 'rel'.\n", work() + "/rel"},
      // The link left by the case before is replaced.
      {{"-l", "go", "t"},
       loaded_line() + "Wrote command file to '" + link + "'.\nMoving to '/tmp'.\n",
       "/tmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // ~/.ravocmd is not the move of this run: it is removed as stale, and not written.
    expect_run(c.args, {.command_file = "cd /\n\n"},
               {.out = c.out, .err = "", .status = 0, .command_file = FileState::absent()});
    EXPECT_EQ(link_target(link), c.target);
    struct stat info {};
    ASSERT_EQ(::stat(dir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
  }
  // A run that does not travel makes nothing.
  ASSERT_EQ(::unlink(link.c_str()), 0);
  ASSERT_EQ(::rmdir(dir.c_str()), 0);
  expect_run({"path", "t"}, {}, {.out = "/tmp\n", .status = 0});
  EXPECT_FALSE(exists(dir));
}

TEST_F(MoveLinkTest, NoLinkWhereAnotherUserCouldChangeTheWayThere) {
  ASSERT_TRUE(write_ravo_json(R"({"locations":{"t":"/tmp"},"mark":null,"stack":[]})"));
  ASSERT_TRUE(make_dir(root() + "/open"));
  ASSERT_EQ(::chmod((root() + "/open").c_str(), 0777), 0);
  ASSERT_TRUE(make_dir(root() + "/shared"));
  ASSERT_EQ(::chmod((root() + "/shared").c_str(), 0770), 0);
  ASSERT_TRUE(make_dir(root() + "/real"));
  ASSERT_TRUE(make_symlink(root() + "/real", root() + "/linked"));
  ASSERT_TRUE(make_dir(root() + "/taken"));
  ASSERT_TRUE(write_file(root() + "/taken/to", "not a link"));
  const std::string denied = "Operation not permitted (os error 1)";
  struct Case {
    std::string link;
    std::string reason;
  };
  const std::vector<Case> cases = {
      // A directory on the way that others may write to and that is not sticky.
      {root() + "/open/moves/to", denied},
      // The link's own directory, writable by its group.
      {root() + "/shared/to", denied},
      // A symbolic link on the way, which could lead anywhere once checked.
      {root() + "/linked/moves/to", "Not a directory (os error 20)"},
      // What is at the link's name and is no link stays.
      {root() + "/taken/to", "File exists (os error 17)"},
      // Not absolute, or without a directory of its own.
      {"moves/to", "Invalid argument (os error 22)"},
      {"/to", "Invalid argument (os error 22)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    expect_run({"go", "t"}, {.env = {{"RAVO_MOVE_LINK", c.link}}},
               {.out = "",
                .err = "ERROR: Failed to make the link '" + c.link + "': " + c.reason + "!\n",
                .status = 1});
    EXPECT_EQ(link_target(c.link), "");
  }
  EXPECT_EQ(read_file(root() + "/taken/to").value_or(""), "not a link");
  EXPECT_FALSE(exists(root() + "/open/moves"));
  EXPECT_FALSE(exists(root() + "/real/moves"));
}

}  // namespace
}  // namespace ravo::e2e
