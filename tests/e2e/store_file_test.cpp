// The store file end to end: loading, creating and saving .ravo.json, its error reports, links,
// permissions, the lock file beside it, and stores that are broken, huge or deeply nested.
#include "run_ravo.hpp"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravo::e2e {
namespace {

using StoreFileE2eTest = RavoTest;

// The store file of a new, empty store.
const std::string k_new_store = R"({"locations":{},"mark":null,"stack":[]})";

// The unprivileged account that every Debian system has.
constexpr uid_t k_nobody_uid = 65534;

// The description of a JSON error as fatal reports show it.
std::string json_error(std::string_view message, int line, int column) {
  std::string text = "Error(\"";
  for (const char c : message) {
    if (c == '"' || c == '\\') {
      text += '\\';
    }
    text += c;
  }
  return text + "\", line: " + std::to_string(line) + ", column: " + std::to_string(column) + ")";
}

// The report of a store file whose text is not a valid store.
std::string load_failure(std::string_view description) {
  return "ERROR: Could not load store or create a new one!: " + std::string(description) + "\n";
}

// The description of an operating-system error, as fatal reports show it.
std::string os_error(int code, std::string_view kind, std::string_view message) {
  return "Os { code: " + std::to_string(code) + ", kind: " + std::string(kind) + ", message: \"" +
         std::string(message) + "\" }";
}

// The names in `dir` that a save may have left behind: everything that starts like the store's
// name apart from the store and its lock file.
std::vector<std::string> leftovers(const std::string& dir) {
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
mode_t current_umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// The status of `path` itself (not following a link); fails the test when there is none.
struct stat status_of(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    ADD_FAILURE() << "no file at " << path;
  }
  return info;
}

// Runs ravo with `args` as user and group `uid`, with no supplementary groups.
RunResult run_as(uid_t uid, const std::vector<std::string>& args, const RunOptions& options) {
  const std::string id = std::to_string(uid);
  std::vector<std::string> words = {"--reuid=" + id, "--regid=" + id, "--clear-groups",
                                    RAVO_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  return run_program("/usr/bin/setpriv", words, options);
}

// Lets the unprivileged user reach the sandbox; `home_owner` then owns the home directory.
void open_sandbox_to(const RavoTest& test, uid_t home_owner) {
  ASSERT_EQ(::chmod(test.root().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(test.home().c_str(), 0755), 0);
  ASSERT_EQ(::chown(test.home().c_str(), home_owner, home_owner), 0);
}

TEST_F(StoreFileE2eTest, MissingStoreIsCreatedByTheSave) {
  const std::string listing =
      "Locations\n=========\n\nNo locations set! Use 'ravo set' to set a location.\n\n"
      "Mark\n====\n\nNo marked path! Use 'ravo mark' to mark the current path.\n\n"
      "Stack\n=====\n\nNo paths on the stack! Use 'ravo push' to add the current path.\n\n";
  const std::string not_found =
      "Ravo data not found at '" + ravo_json_path() + "'. Creating new, empty, data store.\n";
  for (const bool traced : {false, true}) {
    SCOPED_TRACE(traced ? "level 1" : "level 0");
    ::unlink(ravo_json_path().c_str());
    const RunResult r = traced ? run("-l", "list") : run("list");
    EXPECT_EQ(r.out, (traced ? not_found : "") + listing);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_ravo_json(), k_new_store);
    EXPECT_EQ(status_of(ravo_json_path()).st_mode & 07777, 0666 & ~current_umask());
    EXPECT_EQ(leftovers(home()), std::vector<std::string>{});
  }
}

TEST_F(StoreFileE2eTest, TextThatIsNoStoreEndsTheRunAndStays) {
  struct Case {
    std::string text;
    std::string description;
  };
  const std::vector<Case> cases = {
      // The examples of the record's format.
      {"", json_error("EOF while parsing a value", 1, 0)},
      {"{locations: {}}", json_error("key must be a string", 1, 2)},
      {R"({"locations":{},"mark":null})", json_error("missing field `stack`", 1, 28)},
      {R"({"stack":[],"stack":[]})", json_error("duplicate field `stack`", 1, 19)},
      {R"({"locations":[]})", json_error("invalid type: sequence, expected a map", 1, 13)},
      {R"({"locations":{"a":5},"stack":[]})",
       json_error("invalid type: integer `5`, expected path string", 1, 19)},
      {"[{},null]",
       json_error("invalid length 2, expected struct RavoStore with 3 elements", 1, 9)},
      {R"({"locations":{},"stack":[]} x)", json_error("trailing characters", 1, 29)},
      // The edge cases.
      {"\xEF\xBB\xBF" + k_new_store, json_error("expected value", 1, 1)},
      {"  \n\t\r ", json_error("EOF while parsing a value", 2, 3)},
      {R"({"locations":{},"stack":[],"extra":tru})", json_error("expected ident", 1, 39)},
      {R"({"locations":{},"mark":null,"stack":[],"mark":"/m"})",
       json_error("duplicate field `mark`", 1, 45)},
      {"[{},null,[],[]]", json_error("trailing characters", 1, 13)},
      {"[]", json_error("invalid length 0, expected struct RavoStore with 3 elements", 1, 2)},
      {R"({"Locations":{},"stack":[]})", json_error("missing field `locations`", 1, 27)},
      {R"({"stack":[]})", json_error("missing field `locations`", 1, 12)},
      // Values of the wrong type, as the report shows them.
      {"5", json_error("invalid type: integer `5`, expected struct RavoStore", 1, 1)},
      {"null", json_error("invalid type: null, expected struct RavoStore", 1, 4)},
      {R"({"locations":{},"mark":truex,"stack":[]})",
       json_error("invalid type: boolean `true`, expected path string", 1, 27)},
      {R"({"locations":{},"mark":nullx,"stack":[]})", json_error("expected `,` or `}`", 1, 28)},
      {R"({"locations":{},"mark":1.5,"stack":[]})",
       json_error("invalid type: floating point `1.5`, expected path string", 1, 26)},
      {R"({"locations":{},"mark":-0,"stack":[]})",
       json_error("invalid type: floating point `-0.0`, expected path string", 1, 25)},
      {R"({"locations":{},"mark":1e16,"stack":[]})",
       json_error("invalid type: floating point `1e+16`, expected path string", 1, 27)},
      {R"({"locations":{},"mark":18446744073709551616,"stack":[]})",
       json_error("invalid type: floating point `1.8446744073709552e+19`, expected path string", 1,
                  43)},
      {R"({"locations":{},"mark":-9223372036854775808,"stack":[]})",
       json_error("invalid type: integer `-9223372036854775808`, expected path string", 1, 43)},
      {R"({"locations":{},"mark":"x","stack":{}})",
       json_error("invalid type: map, expected a sequence", 1, 35)},
      {R"({"locations":{},"stack":["a",false]})",
       json_error("invalid type: boolean `false`, expected path string", 1, 34)},
      {R"({"locations":{},"stack":"a\"\\\t\r\n\u0000\u0001\u007f"})",
       json_error(R"(invalid type: string "a\"\\\t\r\n\0\u{1}\u{7f}", expected a sequence)", 1,
                  55)},
      // Syntax errors, also across lines.
      {R"({"locations":{},])", json_error("key must be a string", 1, 17)},
      {R"({"locations":{},"stack":[],})", json_error("trailing comma", 1, 28)},
      {R"({"locations":{},"stack":[])", json_error("EOF while parsing an object", 1, 26)},
      {"{\"locations\":{},\"stack\":[\"/a\"\n,\n\"/b\" \"/c\"]}",
       json_error("expected `,` or `]`", 3, 6)},
      {R"({"locations":{},"stack":["\q"]})", json_error("invalid escape", 1, 28)},
      {R"({"locations":{},"stack":["\u12G4"]})", json_error("invalid escape", 1, 32)},
      {R"({"locations":{},"stack":["\udc00"]})",
       json_error("lone leading surrogate in hex escape", 1, 32)},
      {R"({"locations":{},"stack":["\ud800x"]})",
       json_error("unexpected end of hex escape", 1, 33)},
      {"{\"locations\":{},\"stack\":[\"a\x01\"]}",
       json_error("control character (\\u0000-\\u001F) found while parsing a string", 1, 28)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(write_ravo_json(c.text));
    ASSERT_TRUE(write_ravocmd("cd /\n\n"));
    const RunResult r = run("set", "x", "/tmp");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, load_failure(c.description));
    EXPECT_EQ(r.status, 101);
    EXPECT_EQ(read_ravo_json(), c.text);
    // The stale command file goes before the store is read.
    EXPECT_FALSE(ravocmd_exists());
  }
  EXPECT_EQ(leftovers(home()), std::vector<std::string>{});
}

TEST_F(StoreFileE2eTest, EveryTruncatedStoreIsAnEndOfTextError) {
  // Names, escapes, a mark, a stack with an empty path: each cut lands somewhere else.
  const std::string whole = R"({"locations":{"a b":"/x\"y\u00e9"},"mark":null,"stack":["/s",""]})";
  for (std::size_t length = 0; length < whole.size(); ++length) {
    const std::string text = whole.substr(0, length);
    SCOPED_TRACE(text);
    // What the reader was in when the text ran out.
    std::string inside;
    bool in_string = false;
    bool escaped = false;
    std::vector<char> open;
    for (const char c : text) {
      if (in_string) {
        if (escaped) {
          escaped = false;
        } else if (c == '\\') {
          escaped = true;
        } else if (c == '"') {
          in_string = false;
        }
      } else if (c == '"') {
        in_string = true;
      } else if (c == '{' || c == '[') {
        open.push_back(c);
      } else if (c == '}' || c == ']') {
        open.pop_back();
      }
    }
    const bool in_word = text.ends_with("n") || text.ends_with("nu") || text.ends_with("nul");
    if (in_string) {
      inside = "a string";
    } else if (text.empty() || in_word || text.ends_with(":") || text.ends_with(",")) {
      inside = "a value";
    } else {
      inside = open.back() == '{' ? "an object" : "a list";
    }
    ASSERT_TRUE(write_ravo_json(text));
    const RunResult r = run("list");
    EXPECT_EQ(r.err,
              load_failure(json_error("EOF while parsing " + inside, 1, static_cast<int>(length))));
    EXPECT_EQ(r.status, 101);
    EXPECT_EQ(read_ravo_json(), text);
  }
  // The whole text reads, which shows the cuts above are what fails.
  ASSERT_TRUE(write_ravo_json(whole));
  const RunResult r = run("list");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_ravo_json(), R"({"locations":{"a b":"/x\"yé"},"mark":null,"stack":["/s",""]})");
}

TEST_F(StoreFileE2eTest, ValidStoresAreWrittenBackInTheUsualForm) {
  struct Case {
    std::string text;
    std::string saved;
  };
  const std::vector<Case> cases = {
      {R"({"locations":{},"stack":[]})", k_new_store},
      {k_new_store, k_new_store},
      {R"({"locations":{},"mark":"","stack":[]})", R"({"locations":{},"mark":"","stack":[]})"},
      {R"({"stack":["/b"],"mark":"/m","locations":{"x":"/a"}})",
       R"({"locations":{"x":"/a"},"mark":"/m","stack":["/b"]})"},
      {R"({"locations":{},"extra":{"a":[1,{"b":null}]},"stack":[]})", k_new_store},
      {R"({"locations":{"a":"/x","a":"/y"},"stack":[]})",
       R"({"locations":{"a":"/y"},"mark":null,"stack":[]})"},
      {R"([{"a":"/x"},null,["/s"]])", R"({"locations":{"a":"/x"},"mark":null,"stack":["/s"]})"},
      {R"([{},"/m",[]])", R"({"locations":{},"mark":"/m","stack":[]})"},
      {R"({"locations":{"":"/e"},"mark":null,"stack":["/d","/d"]})",
       R"({"locations":{"":"/e"},"mark":null,"stack":["/d","/d"]})"},
      {R"({"locations":{"p":"\"\\\t\u0001\b\f\n\r\u001B\u007f"},"mark":"\u00e9\/x","stack":[]})",
       "{\"locations\":{\"p\":\"\\\"\\\\\\t\\u0001\\b\\f\\n\\r\\u001b\x7f\"},\"mark\":\"é/x\","
       "\"stack\":[]}"},
      {R"({"locations":{},"mark":"\ud83d\ude00 \u20ac","stack":[]})",
       R"({"locations":{},"mark":"😀 €","stack":[]})"},
      // The pretty form that `list --json` prints reads too.
      {"{\n  \"locations\": {\n    \"docs\": \"/home/user/docs\"\n  },\n  \"mark\": \"/tmp\",\n"
       "  \"stack\": [\n    \"/srv/a\",\n    \"/srv/b\"\n  ]\n}",
       R"({"locations":{"docs":"/home/user/docs"},"mark":"/tmp","stack":["/srv/a","/srv/b"]})"},
      {" \t\r\n" + k_new_store + "\n\n", k_new_store},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(write_ravo_json(c.text));
    const RunResult r = run("-l", "recall", "--peek");
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
              "Loaded data from '" + ravo_json_path() + "'\n");
    // Without a mark the peek fails, and says so on standard error; the store is saved anyway.
    const bool marked = !c.saved.contains("\"mark\":null");
    EXPECT_EQ(r.err,
              marked ? "" : "No path has been marked!\nCall 'mark' within a directory first.\n");
    EXPECT_EQ(r.status, marked ? 0 : 1);
    EXPECT_EQ(read_ravo_json(), c.saved);
  }
  EXPECT_EQ(leftovers(home()), std::vector<std::string>{});
}

TEST_F(StoreFileE2eTest, StoreThatIsNotUtf8CannotBeRead) {
  const std::string invalid =
      R"(ERROR: Can't read from Ravo store!: Error { kind: InvalidData, message: "stream did not contain valid UTF-8" })"
      "\n";
  // A stray byte, a cut sequence, an overlong form, a surrogate, and a code point past U+10FFFF.
  for (const std::string bad : {"\xFF", "\xC3", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
    SCOPED_TRACE(testing::PrintToString(bad));
    const std::string text = R"({"locations":{"a":"/)" + bad + R"("},"mark":null,"stack":[]})";
    ASSERT_TRUE(write_ravo_json(text));
    const RunResult r = run("-l", "list");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, invalid);
    EXPECT_EQ(r.status, 101);
    EXPECT_EQ(read_ravo_json(), text);
  }
}

TEST_F(StoreFileE2eTest, StoreThatMayNotBeReadEndsTheRun) {
  open_sandbox_to(*this, 0);
  ASSERT_TRUE(write_ravo_json(k_new_store));
  ASSERT_EQ(::chmod(ravo_json_path().c_str(), 0600), 0);
  const RunResult r = run_as(k_nobody_uid, {"list"}, options());
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "ERROR: Can't read from Ravo store!: " +
                       os_error(13, "PermissionDenied", "Permission denied") + "\n");
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(read_ravo_json(), k_new_store);
}

TEST_F(StoreFileE2eTest, DirectoryAtTheStorePathCannotBeSaved) {
  ASSERT_TRUE(make_dir(ravo_json_path()));
  const RunResult r = run("-l", "set", "x", "/tmp");
  EXPECT_EQ(r.out, "Ravo data not found at '" + ravo_json_path() +
                       "'. Creating new, empty, data store.\nSet location 'x' to '/tmp'.\n");
  EXPECT_EQ(r.err, "Could not write to Ravo store!: " +
                       os_error(21, "IsADirectory", "Is a directory") + "\n");
  EXPECT_EQ(r.status, 101);
  EXPECT_TRUE(S_ISDIR(status_of(ravo_json_path()).st_mode));
  EXPECT_TRUE(std::filesystem::is_empty(ravo_json_path()));
  EXPECT_EQ(leftovers(home()), std::vector<std::string>{});
}

TEST_F(StoreFileE2eTest, LinkedStoreIsReadAndWrittenThrough) {
  const std::string data = root() + "/data";
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> links;  // target text, link path
    std::string target;                                      // the file finally written
    bool present;                                            // the target exists beforehand
  };
  const std::vector<Case> cases = {
      {"absolute link", {{data + "/store.json", ravo_json_path()}}, data + "/store.json", true},
      {"relative link", {{"../data/store.json", ravo_json_path()}}, data + "/store.json", true},
      {"chain of links",
       {{"../data/link.json", ravo_json_path()}, {"store.json", data + "/link.json"}},
       data + "/store.json",
       true},
      {"dangling link", {{data + "/new.json", ravo_json_path()}}, data + "/new.json", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(data);
    ::unlink(ravo_json_path().c_str());
    ASSERT_TRUE(make_dir(data));
    for (const auto& [target, link] : c.links) {
      ASSERT_TRUE(make_symlink(target, link));
    }
    if (c.present) {
      ASSERT_TRUE(write_file(c.target, R"({"locations":{"a":"/x"},"stack":[]})"));
    }
    const RunResult r = run("-l", "set", "b", "/tmp");
    const std::string loaded = c.present ? "Loaded data from '" + ravo_json_path() + "'\n"
                                         : "Ravo data not found at '" + ravo_json_path() +
                                               "'. Creating new, empty, data store.\n";
    EXPECT_EQ(r.out, loaded + "Set location 'b' to '/tmp'.\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    const std::optional<std::string> saved = read_file(c.target);
    ASSERT_TRUE(saved.has_value());
    EXPECT_NE(saved->find(R"("b":"/tmp")"), std::string::npos) << *saved;
    EXPECT_EQ(saved->find(R"("a":"/x")") != std::string::npos, c.present) << *saved;
    for (const auto& [target, link] : c.links) {
      EXPECT_EQ(std::filesystem::read_symlink(link).string(), target);
    }
    EXPECT_EQ(leftovers(home()), std::vector<std::string>{});
    EXPECT_EQ(leftovers(data), std::vector<std::string>{});
  }
}

// A link that cannot be followed is a store that cannot be examined, and ends the run at the
// load; one that leads into a missing directory names no store yet, and the save fails there.
TEST_F(StoreFileE2eTest, LinkThatLeadsNowhereCannotBeSaved) {
  struct Case {
    std::string name;
    std::string target;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"loop", ".ravo.json",
       "ERROR: Can't read from Ravo store!: " +
           os_error(40, "FilesystemLoop", "Too many levels of symbolic links") + "\n"},
      {"missing directory", root() + "/missing/store.json",
       "Could not write to Ravo store!: " + os_error(2, "NotFound", "No such file or directory") +
           "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(ravo_json_path().c_str());
    ASSERT_TRUE(make_symlink(c.target, ravo_json_path()));
    const RunResult r = run("list");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 101);
    EXPECT_EQ(std::filesystem::read_symlink(ravo_json_path()).string(), c.target);
    EXPECT_FALSE(exists(root() + "/missing"));
    EXPECT_EQ(leftovers(home()), std::vector<std::string>{});
  }
}

TEST_F(StoreFileE2eTest, SavedStoreKeepsItsModeAndOwner) {
  for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0604}}) {
    SCOPED_TRACE(mode);
    ASSERT_TRUE(write_ravo_json(k_new_store));
    ASSERT_EQ(::chmod(ravo_json_path().c_str(), mode), 0);
    ASSERT_EQ(::chown(ravo_json_path().c_str(), k_nobody_uid, k_nobody_uid), 0);
    const RunResult r = run("set", "x", "/tmp");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_ravo_json(), R"({"locations":{"x":"/tmp"},"mark":null,"stack":[]})");
    const struct stat info = status_of(ravo_json_path());
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, mode);
    EXPECT_EQ(info.st_uid, k_nobody_uid);
    EXPECT_EQ(info.st_gid, k_nobody_uid);
  }
}

TEST_F(StoreFileE2eTest, StoreThatMayNotBeWrittenKeepsItsContent) {
  open_sandbox_to(*this, k_nobody_uid);
  ASSERT_TRUE(write_ravo_json(k_new_store));
  ASSERT_EQ(::chown(ravo_json_path().c_str(), k_nobody_uid, k_nobody_uid), 0);
  ASSERT_EQ(::chmod(ravo_json_path().c_str(), 0444), 0);
  const RunResult r = run_as(k_nobody_uid, {"set", "x", "/tmp"}, options());
  EXPECT_EQ(r.out, "Set location 'x' to '/tmp'.\n");
  EXPECT_EQ(r.err, "Could not write to Ravo store!: " +
                       os_error(13, "PermissionDenied", "Permission denied") + "\n");
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(read_ravo_json(), k_new_store);
  EXPECT_EQ(status_of(ravo_json_path()).st_mode & 07777, 0444);
  EXPECT_EQ(leftovers(home()), std::vector<std::string>{});
}

TEST_F(StoreFileE2eTest, WritableStoreInAClosedHomeIsRewrittenInPlace) {
  // The home belongs to root and admits no new file: no temporary file and no lock file.
  open_sandbox_to(*this, 0);
  const std::string old_text = R"({"locations":{"a":"/x"},"mark":null,"stack":[]})";
  ASSERT_TRUE(write_ravo_json(old_text));
  ASSERT_EQ(::chown(ravo_json_path().c_str(), k_nobody_uid, k_nobody_uid), 0);
  const ino_t inode = status_of(ravo_json_path()).st_ino;
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string text;  // the store file afterwards
  };
  // First a run that changes nothing, which rewrites the file with the text it read from that
  // same file, then one that changes it.
  const std::vector<Case> cases = {
      {{"path", "a"}, "/x\n", old_text},
      {{"forget", "a"}, "Removed location named 'a'.\n", k_new_store},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const RunResult r = run_as(k_nobody_uid, c.args, options());
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_ravo_json(), c.text);
    EXPECT_EQ(status_of(ravo_json_path()).st_ino, inode);
  }
  EXPECT_EQ(leftovers(home()), std::vector<std::string>{});
}

TEST_F(StoreFileE2eTest, ClosedHomeWithoutStoreCannotBeSaved) {
  open_sandbox_to(*this, 0);
  const RunResult r = run_as(k_nobody_uid, {"-l", "mark", "/tmp"}, options());
  EXPECT_EQ(r.out, "Ravo data not found at '" + ravo_json_path() +
                       "'. Creating new, empty, data store.\nPath '/tmp' is now marked.\n");
  EXPECT_EQ(r.err, "Could not write to Ravo store!: " +
                       os_error(13, "PermissionDenied", "Permission denied") + "\n");
  EXPECT_EQ(r.status, 101);
  EXPECT_FALSE(ravo_json_exists());
  EXPECT_EQ(leftovers(home()), std::vector<std::string>{});
}

TEST_F(StoreFileE2eTest, FailedWriteKeepsTheOldStore) {
  // A file-size limit below the new text makes the write itself fail half-way.
  const std::string old_text = R"({"locations":{},"stack":[]})";
  ASSERT_TRUE(write_ravo_json(old_text));
  const RunResult r = run_program("/usr/bin/prlimit",
                                  {"--fsize=30", "--", RAVO_BINARY, "set", "x", "/tmp"}, options());
  EXPECT_EQ(r.out, "Set location 'x' to '/tmp'.\n");
  EXPECT_EQ(r.err, "Could not write to Ravo store!: " +
                       os_error(27, "FileTooLarge", "File too large") + "\n");
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(read_ravo_json(), old_text);
  EXPECT_EQ(leftovers(home()), std::vector<std::string>{});
}

TEST_F(StoreFileE2eTest, PathThatIsNotUtf8CannotBeSavedAndLosesNothing) {
  // Every byte but NUL and '/', which no file name can hold.
  std::string name;
  for (int byte = 1; byte <= 0xFF; ++byte) {
    if (byte != '/') {
      name += static_cast<char>(byte);
    }
  }
  const std::string dir = work() + "/" + name;
  ASSERT_TRUE(make_dir(dir));
  const std::string before = R"({"locations":{"keep":"/tmp"},"mark":"/tmp","stack":["/tmp"]})";
  const std::string description = json_error("path contains invalid UTF-8 characters", 0, 0);
  // The parser refuses such bytes on the command line, so they come from the working directory.
  options().cwd = dir;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"set", "x"}, {"mark"}, {"push", "/tmp"}}) {
    SCOPED_TRACE(args.front());
    ASSERT_TRUE(write_ravo_json(before));
    const RunResult r = run(args);
    EXPECT_EQ(r.err, "Cannot convert Ravo store to JSON!: " + description + "\n");
    EXPECT_EQ(r.status, 101);
    EXPECT_EQ(read_ravo_json(), before);
    // The path is shown with U+FFFD for each piece that is not UTF-8.
    EXPECT_NE(r.out.find("\xEF\xBF\xBD"), std::string::npos) << r.out;
    EXPECT_EQ(leftovers(home()), std::vector<std::string>{});
  }
}

TEST_F(StoreFileE2eTest, EveryCharacterUpToU00FFRoundTrips) {
  std::string escaped;  // every character as a \u escape
  std::string raw;      // the same characters in UTF-8
  std::string written;  // as the writer escapes them
  for (unsigned code = 1; code <= 0xFF; ++code) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\u%04x", code);
    escaped += hex;
    std::string utf8;
    if (code < 0x80) {
      utf8 = std::string(1, static_cast<char>(code));
    } else {
      utf8 = {static_cast<char>(0xC0 | (code >> 6)), static_cast<char>(0x80 | (code & 0x3F))};
    }
    raw += utf8;
    switch (code) {
      case '"':
        written += "\\\"";
        break;
      case '\\':
        written += "\\\\";
        break;
      case '\b':
        written += "\\b";
        break;
      case '\t':
        written += "\\t";
        break;
      case '\n':
        written += "\\n";
        break;
      case '\f':
        written += "\\f";
        break;
      case '\r':
        written += "\\r";
        break;
      default:
        if (code < 0x20) {
          std::snprintf(hex, sizeof hex, "\\u%04x", code);
          written += hex;
        } else {
          written += utf8;
        }
    }
  }
  ASSERT_TRUE(write_ravo_json(R"({"locations":{"p":")" + escaped + R"("},"stack":[]})"));
  const RunResult r = run("path", "p");
  EXPECT_EQ(r.out, raw + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  const std::string saved = R"({"locations":{"p":")" + written + R"("},"mark":null,"stack":[]})";
  EXPECT_EQ(read_ravo_json(), saved);
  // The written form reads back to the same text.
  const RunResult again = run("path", "p");
  EXPECT_EQ(again.out, raw + "\n");
  EXPECT_EQ(read_ravo_json(), saved);
}

TEST_F(StoreFileE2eTest, NamesWithNewlinesAndQuotesAreKept) {
  const std::string name = "a\nb\"c'd\\e\tf";
  const RunResult set = run("set", name, "/tmp");
  EXPECT_EQ(set.out, "Set location '" + name + "' to '/tmp'.\n");
  EXPECT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(read_ravo_json(), R"({"locations":{"a\nb\"c'd\\e\tf":"/tmp"},"mark":null,"stack":[]})");
  const RunResult path = run("-ll", "path", name);
  EXPECT_NE(path.out.find("name = \"a\\nb\\\"c'd\\\\e\\tf\"\n"), std::string::npos) << path.out;
  EXPECT_NE(path.out.find("The path for '" + name + "' is '/tmp'.\n"), std::string::npos)
      << path.out;
  EXPECT_EQ(path.status, 0);
}

// About 110 MB of store: a million locations with long paths.
const std::string& huge_store() {
  static const std::string text = [] {
    std::string t = R"({"locations":{)";
    t.reserve(111'000'000);
    const std::string tail(72, 'x');
    char entry[160];
    for (int i = 0; i < 1'000'000; ++i) {
      const int n = std::snprintf(entry, sizeof entry, "%s\"n%07d\":\"/data/projects/p%07d/%s\"",
                                  i == 0 ? "" : ",", i, i, tail.c_str());
      t.append(entry, static_cast<std::size_t>(n));
    }
    t += R"(},"mark":"/m","stack":["/s"]})";
    return t;
  }();
  return text;
}

TEST_F(StoreFileE2eTest, HugeStoreIsReadAndSavedWhole) {
  const std::string& text = huge_store();
  ASSERT_GT(text.size(), std::size_t{100} << 20);
  ASSERT_TRUE(write_ravo_json(text));
  const std::string path = "/data/projects/p0777777/" + std::string(72, 'x');
  const RunResult r = run("path", "n0777777");
  EXPECT_EQ(r.out, path + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // The members may come in another order, but nothing is lost.
  const std::optional<std::string> saved = read_ravo_json();
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->size(), text.size());
  EXPECT_TRUE(saved->starts_with(R"({"locations":{")"));
  EXPECT_TRUE(saved->ends_with(R"(},"mark":"/m","stack":["/s"]})"));
  for (const std::string_view name : {"n0000000", "n0777777", "n0999999"}) {
    EXPECT_NE(saved->find("\"" + std::string(name) + "\":\"/data/projects/p" +
                          std::string(name.substr(1)) + "/"),
              std::string::npos)
        << name;
  }
  EXPECT_EQ(leftovers(home()), std::vector<std::string>{});
}

TEST_F(StoreFileE2eTest, HugePathCutShortIsReportedAtItsEnd) {
  // One string of more than 100 MB that never ends.
  const std::string text =
      R"({"locations":{},"mark":"/m","stack":["/)" + std::string((std::size_t{100} << 20) + 1, 'x');
  ASSERT_TRUE(write_ravo_json(text));
  const RunResult r = run("list");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, load_failure(
                       json_error("EOF while parsing a string", 1, static_cast<int>(text.size()))));
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(read_ravo_json()->size(), text.size());
}

TEST_F(StoreFileE2eTest, DeeplyNestedStoresEndDefinedly) {
  constexpr std::size_t k_depth = 1'000'000;
  const std::string opens(k_depth, '[');
  const std::string closes(k_depth, ']');
  std::string objects;
  for (std::size_t i = 0; i < k_depth; ++i) {
    objects += R"({"a":)";
  }
  const std::string record = R"({"locations":{},"stack":[],"x":)";
  struct Case {
    std::string name;
    std::string text;
    std::string err;  // empty when the store reads
  };
  const std::vector<Case> cases = {
      {"skipped arrays", record + opens + closes + "}", ""},
      {"skipped objects", record + objects + "null" + std::string(k_depth, '}') + "}", ""},
      {"skipped arrays cut short", record + opens,
       load_failure(
           json_error("EOF while parsing a list", 1, static_cast<int>(record.size() + k_depth)))},
      {"skipped objects cut short", record + objects,
       load_failure(json_error("EOF while parsing a value", 1,
                               static_cast<int>(record.size() + objects.size())))},
      {"nested where a map belongs", R"({"locations":)" + opens + closes + "}",
       load_failure(json_error("invalid type: sequence, expected a map", 1, 13))},
      {"nested where a path belongs", R"({"locations":{},"stack":)" + opens + closes + "}",
       load_failure(json_error("invalid type: sequence, expected path string", 1, 25))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(write_ravo_json(c.text));
    const RunResult r = run("list", "--json");
    EXPECT_FALSE(r.signalled) << "signal " << r.signal;
    EXPECT_EQ(r.err, c.err);
    if (c.err.empty()) {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(read_ravo_json(), k_new_store);
    } else {
      EXPECT_EQ(r.status, 101);
      EXPECT_EQ(read_ravo_json()->size(), c.text.size());
    }
  }
}

TEST_F(StoreFileE2eTest, LockFileBesideTheStoreDisturbsNothing) {
  const std::string lock = ravo_json_path() + ".lock";
  struct Case {
    std::string name;
    bool directory;       // a directory stands where the lock file goes
    std::string content;  // otherwise the lock file's content beforehand
  };
  const std::vector<Case> cases = {
      {"no lock file yet", false, ""},
      {"lock file with content", false, "not a lock\n"},
      {"directory at the lock path", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(lock);
    ::unlink(ravo_json_path().c_str());
    if (c.directory) {
      ASSERT_TRUE(make_dir(lock));
    } else if (!c.content.empty()) {
      ASSERT_TRUE(write_file(lock, c.content));
    }
    const RunResult r = run("set", "x", "/tmp");
    EXPECT_EQ(r.out, "Set location 'x' to '/tmp'.\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_ravo_json(), R"({"locations":{"x":"/tmp"},"mark":null,"stack":[]})");
    // A save marks the lock file only while it has a temporary file, and any content found
    // there counts as such a mark: the file ends empty. A directory there stays a directory.
    if (c.directory) {
      EXPECT_TRUE(S_ISDIR(status_of(lock).st_mode));
    } else {
      EXPECT_EQ(read_file(lock), "");
    }
  }
}

TEST_F(StoreFileE2eTest, RunWaitsWhileAnotherHoldsTheLock) {
  const std::string lock = ravo_json_path() + ".lock";
  const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  std::atomic<bool> done = false;
  RunResult r;
  std::thread runner([&] {
    r = run("set", "x", "/tmp");
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const bool finished_early = done;
  const bool saved_early = ravo_json_exists();
  ::flock(fd, LOCK_UN);
  ::close(fd);
  runner.join();
  EXPECT_FALSE(finished_early);
  EXPECT_FALSE(saved_early);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_ravo_json(), R"({"locations":{"x":"/tmp"},"mark":null,"stack":[]})");
}

TEST_F(StoreFileE2eTest, KilledRunLeavesNoLockBehind) {
  // A save to a pipe waits for a reader, holding the lock all the while, until it is killed.
  ASSERT_EQ(::mkfifo(ravo_json_path().c_str(), 0644), 0);
  const RunResult killed = run_program(
      "/usr/bin/timeout", {"--signal=KILL", "0.3", RAVO_BINARY, "set", "x", "/tmp"}, options());
  ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.err;

  ASSERT_EQ(::unlink(ravo_json_path().c_str()), 0);
  options().timeout = std::chrono::seconds(5);
  const RunResult r = run("set", "y", "/tmp");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_ravo_json(), R"({"locations":{"y":"/tmp"},"mark":null,"stack":[]})");
}

}  // namespace
}  // namespace ravo::e2e
