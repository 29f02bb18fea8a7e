// What the end-to-end tests of the store file share: expected reports, the save's leftovers,
// file modes and runs as the unprivileged user.
#pragma once

#include "run_ravo.hpp"
#include "store_json.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace ravo::e2e {

// The store file of a new, empty store.
inline const std::string k_new_store = R"({"locations":{},"mark":null,"stack":[]})";

// The unprivileged account that every Debian system has.
constexpr uid_t k_nobody_uid = 65534;

using test::json_error;

// The report of a store file whose text is not a valid store.
inline std::string load_failure(std::string_view description) {
  return "ERROR: Could not load store or create a new one!: " + std::string(description) + "\n";
}

// The names in `dir` that a save may have left behind: everything that starts like the store's
// name apart from the store and its lock file.
inline std::vector<std::string> leftovers(const std::string& dir) {
  std::vector<std::string> names;
  DIR* handle = ::opendir(dir.c_str());
  if (handle == nullptr) {
    ADD_FAILURE() << "cannot list " << dir;
    return names;
  }
  while (const dirent* entry = ::readdir(handle)) {
    const std::string_view name = entry->d_name;
    if (name.starts_with(".ravo.json") && name != ".ravo.json" && name != ".ravo.json.lock") {
      names.emplace_back(name);
    }
  }
  ::closedir(handle);
  return names;
}

// The process's file-creation mask, which every child inherits.
inline mode_t current_umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// The status of `path` itself (not following a link); fails the test when there is none.
inline struct stat status_of(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    ADD_FAILURE() << "no file at " << path;
  }
  return info;
}

// The command line that starts a program as user and group `uid`, with no supplementary
// groups; the program and its arguments follow it.
inline std::vector<std::string> as_user(uid_t uid) {
  const std::string id = std::to_string(uid);
  return {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
}

// Lets the unprivileged user reach the sandbox; `home_owner` then owns the home directory.
inline void open_sandbox_to(const RavoTest& test, uid_t home_owner) {
  ASSERT_EQ(::chmod(test.root().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(test.home().c_str(), 0755), 0);
  ASSERT_EQ(::chown(test.home().c_str(), home_owner, home_owner), 0);
}

}  // namespace ravo::e2e
