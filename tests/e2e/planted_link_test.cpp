// Links and files that another user plants at the names of ravo's own files in a home they may
// write to: nothing is ever written through them, and root does not run in someone else's home.
#include "run_ravo.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace ravo::e2e {
namespace {

namespace fs = std::filesystem;

// The user who runs ravo in the rows that do not run it as root, and owns the home.
constexpr uid_t k_user = 65534;
// Another user, who may write into that home (as with a group-writable home).
constexpr uid_t k_other = 4242;
constexpr uid_t k_root = 0;

// What is planted at a name of ravo's.
enum class Plant { dangling_link, link_to_file, file };

// The description of an operating-system error, as fatal reports show it.
std::string os_error(int code, std::string_view kind, std::string_view message) {
  return "Os { code: " + std::to_string(code) + ", kind: " + std::string(kind) + ", message: \"" +
         std::string(message) + "\" }";
}

const std::string k_eloop = os_error(40, "FilesystemLoop", "Too many levels of symbolic links");
const std::string k_emlink = os_error(31, "TooManyLinks", "Too many links");
const std::string k_eperm = os_error(1, "PermissionDenied", "Operation not permitted");

class PlantedLinkTest : public RavoTest {
 protected:
  void SetUp() override {
    RavoTest::SetUp();
    if (::geteuid() != 0) {
      GTEST_SKIP() << "planting files as other users needs root";
    }
  }

 public:
  // The command line that starts a program as `uid` (with that number as its group too and no
  // other group); the program and its arguments follow it.
  static std::vector<std::string> as_user(uid_t uid) {
    const std::string id = std::to_string(uid);
    return {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
  }

  // Runs `program` with `args` as `uid`.
  RunResult run_as(uid_t uid, const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> words = as_user(uid);
    words.push_back(program);
    words.insert(words.end(), args.begin(), args.end());
    return run_program(words.front(), {words.begin() + 1, words.end()}, options());
  }

  // Every file, directory and link under the sandbox, with the content or link text of each.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root())) {
      // Lexically: fs::relative would resolve a link to the file it leads to.
      const std::string name = entry.path().lexically_relative(root()).string();
      if (entry.is_symlink()) {
        entries[name] = "-> " + fs::read_symlink(entry.path()).string();
      } else if (entry.is_directory()) {
        entries[name] = "directory";
      } else {
        entries[name] = read_file(entry.path().string()).value_or("?");
      }
    }
    return entries;
  }
};

// The names whose entries differ between two snapshots.
std::vector<std::string> changed(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after) {
  std::vector<std::string> names;
  for (const auto& [name, value] : after) {
    const auto old = before.find(name);
    if (old == before.end() || old->second != value) {
      names.push_back(name);
    }
  }
  for (const auto& [name, value] : before) {
    if (!after.contains(name)) {
      names.push_back(name);
    }
  }
  return names;
}

// Each row plants a link or a file at one of ravo's names, as another user, and runs one command.
// Links at the lock file, the command file and the completion script are never followed; a link
// at the store is followed only when the user (or root) made it; another user's file is never
// written. Root in a home that belongs to someone else stops before touching anything.
TEST_F(PlantedLinkTest, NothingIsWrittenThroughWhatAnotherUserPlanted) {
  const std::string dest = work() + "/dest";
  const std::string outside = root() + "/outside";
  const std::string victim = outside + "/victim";
  const std::string fresh = outside + "/fresh";
  const std::string script = home() + "/.local/share/ravo/ravo.bash";
  const std::string store_with_x =
      R"({"locations":{"x":")" + dest + R"("},"mark":null,"stack":[]})";
  const std::string refusal = "ERROR: Refusing to run as root in '" + home() +
                              "', a home directory that belongs to another user!\n";
  const std::string listing =
      "Locations\n=========\n\nx: " + dest +
      "\n\nMark\n====\n\nNo marked path! Use 'ravo mark' to mark the current path.\n\nStack\n"
      "=====\n\nNo paths on the stack! Use 'ravo push' to add the current path.\n\n";
  struct Case {
    std::string name;
    std::string place;  // under the home
    Plant plant;
    uid_t planter;
    uid_t runner;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
    std::vector<std::string> changes;  // names under the sandbox that may change
  };
  const std::vector<std::string> none;
  const std::string complete_line = "Generating completion script: '" + script + "'\n";
  const std::vector<std::string> complete = {"shell-complete", "--shell", "bash"};
  const std::vector<Case> cases = {
      // The lock file: the run goes on without the lock.
      {"lock, dangling link",
       ".ravo.json.lock",
       Plant::dangling_link,
       k_other,
       k_user,
       {"list"},
       0,
       listing,
       "",
       none},
      {"lock, link to a file",
       ".ravo.json.lock",
       Plant::link_to_file,
       k_other,
       k_user,
       {"list"},
       0,
       listing,
       "",
       none},
      {"lock, another user's file",
       ".ravo.json.lock",
       Plant::file,
       k_other,
       k_user,
       {"list"},
       0,
       listing,
       "",
       none},
      // The command file: a link to a file is removed as a stale command file, the link itself;
      // a dangling one is left alone, and then cannot be written through.
      {"command file, dangling link",
       ".ravocmd",
       Plant::dangling_link,
       k_other,
       k_user,
       {"go", "x"},
       1,
       "",
       "ERROR: Failed to write to '" + home() + "/.ravocmd'!\n",
       none},
      {"command file, link to a file",
       ".ravocmd",
       Plant::link_to_file,
       k_other,
       k_user,
       {"go", "x"},
       0,
       "Moving to '" + dest + "'.\n",
       "",
       {"home/.ravocmd"}},
      // The store: another user's link is refused for reading and writing alike.
      {"store, dangling link",
       ".ravo.json",
       Plant::dangling_link,
       k_other,
       k_user,
       {"set", "y", "/tmp"},
       101,
       "",
       "ERROR: Can't read from Ravo store!: " + k_eloop + "\n",
       none},
      {"store, link to a file",
       ".ravo.json",
       Plant::link_to_file,
       k_other,
       k_user,
       {"set", "y", "/tmp"},
       101,
       "",
       "ERROR: Can't read from Ravo store!: " + k_eloop + "\n",
       none},
      {"store, the user's own dangling link",
       ".ravo.json",
       Plant::dangling_link,
       k_user,
       k_user,
       {"set", "y", "/tmp"},
       0,
       "Set location 'y' to '/tmp'.\n",
       "",
       {"outside/fresh"}},
      // The completion script.
      {"script, dangling link", ".local/share/ravo/ravo.bash", Plant::dangling_link, k_other,
       k_user, complete, 101, complete_line,
       "ERROR: Could not generate completion script!: " + k_eloop + "\n", none},
      {"script, link to a file", ".local/share/ravo/ravo.bash", Plant::link_to_file, k_other,
       k_user, complete, 101, complete_line,
       "ERROR: Could not generate completion script!: " + k_eloop + "\n", none},
      {"script, another user's file", ".local/share/ravo/ravo.bash", Plant::file, k_other, k_user,
       complete, 101, complete_line,
       "ERROR: Could not generate completion script!: " +
           os_error(1, "PermissionDenied", "Operation not permitted") + "\n",
       none},
      // Root with the user's home, where the user planted the links: nothing runs at all.
      {"root, lock link",
       ".ravo.json.lock",
       Plant::link_to_file,
       k_user,
       k_root,
       {"list"},
       101,
       "",
       refusal,
       none},
      {"root, command file link",
       ".ravocmd",
       Plant::dangling_link,
       k_user,
       k_root,
       {"go", "x"},
       101,
       "",
       refusal,
       none},
      {"root, store link",
       ".ravo.json",
       Plant::dangling_link,
       k_user,
       k_root,
       {"push", "/tmp"},
       101,
       "",
       refusal,
       none},
      {"root, script link", ".local/share/ravo/ravo.bash", Plant::link_to_file, k_user, k_root,
       complete, 101, "", refusal, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    fs::remove_all(home(), ignored);
    fs::remove_all(outside, ignored);
    ASSERT_TRUE(make_dir(dest));
    ASSERT_TRUE(make_dir(home() + "/.local/share/ravo"));
    ASSERT_TRUE(write_ravo_json(store_with_x));
    ASSERT_TRUE(write_file(victim, "data"));
    // Everyone may reach the sandbox and write where the planted links lead, so that a run
    // that followed them would succeed; the home and the script directory belong to the user
    // and are open to the other user too.
    for (const std::string& dir : {root(), work(), dest}) {
      ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    }
    ASSERT_EQ(::chmod(outside.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(victim.c_str(), 0666), 0);
    for (const std::string& dir :
         {home(), home() + "/.local", home() + "/.local/share", home() + "/.local/share/ravo"}) {
      ASSERT_EQ(::chown(dir.c_str(), k_user, k_user), 0);
      ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    }
    ASSERT_EQ(::chown(ravo_json_path().c_str(), k_user, k_user), 0);

    const std::string place = home() + "/" + c.place;
    ::unlink(place.c_str());
    if (c.plant == Plant::file) {
      const RunResult made =
          run_as(c.planter, "/bin/sh", {"-c", "echo data >\"$0\" && chmod 666 \"$0\"", place});
      ASSERT_EQ(made.status, 0) << made.err;
    } else {
      const std::string target = c.plant == Plant::dangling_link ? fresh : victim;
      const RunResult made = run_as(c.planter, "/bin/ln", {"-s", target, place});
      ASSERT_EQ(made.status, 0) << made.err;
    }
    const std::map<std::string, std::string> before = snapshot();

    Fixture fixture;
    if (c.runner != k_root) {
      fixture.wrapper = as_user(c.runner);
    }
    expect_run(c.args, fixture, {.out = c.out, .err = c.err, .status = c.status});

    std::map<std::string, std::string> after = snapshot();
    // The lock file is created when it is missing (by a run that gets that far).
    if (c.place != ".ravo.json.lock" && c.runner != k_root) {
      after.erase("home/.ravo.json.lock");
    }
    EXPECT_EQ(changed(before, after), c.changes);

    EXPECT_EQ(read_file(victim), "data");
  }
}

// Each row has another user plant a hard link to a file of the user's (which the kernel allows
// to anyone who may read and write that file) at a name that ravo writes, and runs one command
// as the user. The file keeps its content: the lock is not taken, the travel and the completion
// script fail as for a symbolic link, and a store that must be rewritten in place is not.
TEST_F(PlantedLinkTest, HardLinksAreNeverWrittenThrough) {
  const std::string dest = work() + "/dest";
  const std::string victim = root() + "/outside/victim";
  // A directory of the other user's, where the user may not remove the planted name: it stands
  // for a link planted after the run removed a stale command file.
  const std::string fixed = root() + "/fixed";
  const std::string store_with_x =
      R"({"locations":{"x":")" + dest + R"("},"mark":null,"stack":[]})";
  struct Case {
    std::string name;
    std::string place;  // where the link is planted
    std::vector<std::string> args;
    Environment env;
    bool closed_home;  // the home allows no new file once the link is planted
    int status;
    std::string out;
    std::string err;
  };
  const std::string script = home() + "/.local/share/ravo/ravo.bash";
  const std::vector<Case> cases = {
      {"lock file",
       home() + "/.ravo.json.lock",
       {"set", "y", "/tmp"},
       {},
       false,
       0,
       "Set location 'y' to '/tmp'.\n",
       ""},
      {"command file",
       fixed + "/cmd",
       {"go", "x"},
       {{"RAVO_COMMAND_FILE", fixed + "/cmd"}},
       false,
       1,
       "",
       "ERROR: Failed to write to '" + fixed + "/cmd'!\n"},
      {"completion script",
       script,
       {"shell-complete", "--shell", "bash"},
       {},
       false,
       101,
       "Generating completion script: '" + script + "'\n",
       "ERROR: Could not generate completion script!: " + k_emlink + "\n"},
      {"store rewritten in place",
       ravo_json_path(),
       {"set", "y", "/tmp"},
       {},
       true,
       101,
       "Set location 'y' to '/tmp'.\n",
       "Could not write to Ravo store!: " + k_emlink + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    fs::remove_all(home(), ignored);
    fs::remove_all(root() + "/outside", ignored);
    fs::remove_all(fixed, ignored);
    ASSERT_TRUE(make_dir(dest));
    ASSERT_TRUE(make_dir(home() + "/.local/share/ravo"));
    ASSERT_TRUE(make_dir(fixed));
    ASSERT_TRUE(write_ravo_json(store_with_x));
    // The user's file is a valid store, so that only the write can go wrong.
    ASSERT_TRUE(write_file(victim, store_with_x));
    for (const std::string& dir : {root(), work(), dest, root() + "/outside"}) {
      ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    }
    ASSERT_EQ(::chown(victim.c_str(), k_user, k_user), 0);
    ASSERT_EQ(::chmod(victim.c_str(), 0666), 0);
    for (const std::string& dir :
         {home(), home() + "/.local", home() + "/.local/share", home() + "/.local/share/ravo"}) {
      ASSERT_EQ(::chown(dir.c_str(), k_user, k_user), 0);
      ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    }
    ASSERT_EQ(::chown(fixed.c_str(), k_other, k_other), 0);
    ASSERT_EQ(::chmod(fixed.c_str(), 0755), 0);
    ASSERT_EQ(::chown(ravo_json_path().c_str(), k_user, k_user), 0);

    ::unlink(c.place.c_str());
    const RunResult made = run_as(k_other, "/bin/ln", {victim, c.place});
    ASSERT_EQ(made.status, 0) << made.err;
    if (c.closed_home) {
      ASSERT_EQ(::chmod(home().c_str(), 0555), 0);
    }

    Fixture fixture{.env = c.env};
    fixture.wrapper = as_user(k_user);
    expect_run(c.args, fixture, {.out = c.out, .err = c.err, .status = c.status});
    EXPECT_EQ(read_file(victim), store_with_x);
    ASSERT_EQ(::chmod(home().c_str(), 0755), 0);
  }
}

// A store file that another user put in a home they may write to is neither read nor offered
// to completion, just as their link there is not followed; one that root made is read. Root in
// a home of its own that others may write to stops the same way.
TEST_F(PlantedLinkTest, StoreOfAnotherUserIsNeverRead) {
  const std::string theirs = work() + "/theirs";
  const std::string their_store =
      R"({"locations":{"x":")" + theirs + R"("},"mark":null,"stack":[]})";
  const std::string refused = "ERROR: Can't read from Ravo store!: " + k_eperm + "\n";
  const Environment names = {{"RAVO_COMPLETE_LOCATIONS", "1"}};
  struct Case {
    std::string name;
    uid_t home_owner;
    uid_t planter;
    uid_t runner;
    std::vector<std::string> args;
    Environment env;
    int status;
    std::string out;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"the user's home, another user's store",
       k_user,
       k_other,
       k_user,
       {"go", "x"},
       {},
       101,
       "",
       refused},
      {"the user's home, another user's store, completion",
       k_user,
       k_other,
       k_user,
       {},
       names,
       0,
       "",
       ""},
      {"root's home, another user's store",
       k_root,
       k_other,
       k_root,
       {"go", "x"},
       {},
       101,
       "",
       refused},
      {"the user's home, root's store",
       k_user,
       k_root,
       k_user,
       {"go", "x"},
       {},
       0,
       "Moving to '" + theirs + "'.\n",
       ""},
      {"the user's home, root's store, completion",
       k_user,
       k_root,
       k_user,
       {},
       names,
       0,
       "x\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    fs::remove_all(home(), ignored);
    ASSERT_TRUE(make_dir(home()));
    ASSERT_TRUE(make_dir(theirs));
    for (const std::string& dir : {root(), work(), theirs}) {
      ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    }
    ASSERT_EQ(::chown(home().c_str(), c.home_owner, c.home_owner), 0);
    ASSERT_EQ(::chmod(home().c_str(), 0777), 0);
    ASSERT_TRUE(write_ravo_json(their_store));
    ASSERT_EQ(::chown(ravo_json_path().c_str(), c.planter, c.planter), 0);
    ASSERT_EQ(::chmod(ravo_json_path().c_str(), 0666), 0);

    Fixture fixture{.env = c.env};
    if (c.runner != k_root) {
      fixture.wrapper = as_user(c.runner);
    }
    // Only the root-made store moves the shell; nothing rewrites the store.
    expect_run(c.args, fixture,
               {.out = c.out,
                .err = c.err,
                .status = c.status,
                .store = their_store,
                .command_file = c.out.starts_with("Moving") ? FileState() : FileState::absent()});
  }
}

}  // namespace
}  // namespace ravo::e2e
