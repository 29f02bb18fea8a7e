/*
 * Checks passwd_home, which finds a user's home directory by numeric id in text laid out like the
 * passwd file, against one sample text that mixes usable entries with lines it has to pass over.
 */
#include "util/home.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ravo {
namespace {

TEST(PasswdHome, FindsTheFirstWellFormedLineOfTheUser) {
  const std::string passwd =
      "# comment:x:1000:1000::/from/comment:/bin/sh\n"
      "root:x:0:0:root:/root:/bin/bash\n"
      "+nis:x:1000:1000::/from/compat:/bin/sh\n"
      "-minus:x:1000:1000::/from/minus:/bin/sh\n"
      "short:x:1000:1000\n"
      "\n"
      "prefix:x:10000:1000::/wrong/uid:/bin/sh\n"
      "spaced:x: 1000:1000::/not/a/number:/bin/sh\n"
      "signed:x:-1000:1000::/negative:/bin/sh\n"
      "someone:x:1000:1000:Some One,,,:/home/some one:/bin/zsh\n"
      "again:x:1000:1000::/second/line:/bin/sh\n"
      "noshell:x:1001:1001::/home/noshell\n"
      "emptydir:x:1002:1002:::/bin/sh\n"
      "last:x:1003:1003::/home/last:/bin/sh";
  struct Case {
    uid_t uid;
    std::optional<std::string> home;
  };
  // For 1000, the comment, +, -, five-field, spaced and signed lines are passed over, so "someone"
  // wins and "again" comes too late. An empty home field gives an empty string, while an id
  // without an entry gives nullopt.
  const std::vector<Case> cases = {
      {0, "/root"},         {1000, "/home/some one"}, {1001, "/home/noshell"}, {1002, ""},
      {1003, "/home/last"}, {10000, "/wrong/uid"},    {4242, std::nullopt},    {100, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uid);
    EXPECT_EQ(passwd_home(passwd, c.uid), c.home);
  }
  EXPECT_EQ(passwd_home("", 0), std::nullopt);
  EXPECT_EQ(passwd_home("root:x:0:0:root:/root:/bin/bash\r\n", 0), "/root");
}

}  // namespace
}  // namespace ravo
