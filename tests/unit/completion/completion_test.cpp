// Tests of the shell table, SHELL detection, the reading of the grammar for completion, the
// script file writer and the location-name lines.
#include "completion/completion.hpp"

#include "cli/grammar.hpp"
#include "completion/location_names.hpp"
#include "completion/shell_complete_script.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravo {
namespace {

TEST(DetectShell, TakesTheStemOfTheLastComponent) {
  struct Case {
    std::optional<std::string_view> value;
    std::optional<Shell> expected;
  };
  const std::vector<Case> cases = {
      {"/bin/bash", Shell::bash},
      {"/usr/bin/zsh", Shell::zsh},
      {"/usr/local/bin/fish", Shell::fish},
      {"elvish", Shell::elvish},
      {"/usr/bin/pwsh", Shell::powershell},
      {"/opt/powershell", Shell::powershell},
      {"C/powershell_ise", Shell::powershell},
      {"/bin/bash.exe", Shell::bash},  // the final extension goes
      {"/bin/zsh.", Shell::zsh},
      {"/bin/zsh/", Shell::zsh},  // trailing separators and "." do not count
      {"/bin/zsh/.", Shell::zsh},
      {"./fish", Shell::fish},
      {"/usr/bin/zsh-5.9", std::nullopt},  // stem zsh-5
      {"/usr/bin/bash.old.sh", std::nullopt},
      {"/usr/bin/Bash", std::nullopt},  // case-sensitive
      {"/usr/bin/powershell-preview", std::nullopt},
      {"/bin/.bash", std::nullopt},  // a leading dot starts no extension
      {"/bin/..", std::nullopt},
      {"/", std::nullopt},
      {".", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
      {"/bin/ba\xffsh", std::nullopt},
      {"/bin/zsh\xff.1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? "SHELL=" + std::string(*c.value) : "SHELL unset");
    EXPECT_EQ(detect_shell(c.value), c.expected);
  }
}

TEST(ShellTable, EveryShellHasOneRowAndFilesOfItsOwn) {
  const Command grammar = build_ravo_cmd();
  const Arg* shell_arg = find_long(*find_command(grammar, "shell-complete"), "shell");
  ASSERT_NE(shell_arg, nullptr);
  std::set<std::string> files;
  std::vector<std::string_view> names;
  std::set<std::string_view> function_files;
  for (const ShellInfo& info : k_shells) {
    SCOPED_TRACE(std::string(info.name));
    EXPECT_EQ(&shell_info(info.shell), &info);
    EXPECT_TRUE(function_files.insert(info.function_file).second) << info.function_file;
    if (!has_completion(info)) {
      // Neither --shell nor SHELL can choose a shell that ravo writes no script for.
      EXPECT_EQ(shell_from_name(info.name), std::nullopt);
      EXPECT_EQ(detect_shell("/bin/" + std::string(info.name)), std::nullopt);
      continue;
    }
    names.push_back(info.name);
    EXPECT_EQ(shell_from_name(info.name), info.shell);
    // A plain file name of its own, never one of the shell functions' (init.*), which a script
    // written into their directory would replace.
    const std::string file = script_file_name(info.shell, "ravo");
    EXPECT_NE(file.find("ravo"), std::string::npos) << file;
    EXPECT_EQ(file.find('/'), std::string::npos) << file;
    EXPECT_FALSE(file.starts_with("init.")) << file;
    EXPECT_TRUE(files.insert(file).second) << file;
  }
  // --shell takes exactly the shells of the table.
  EXPECT_EQ(shell_arg->choices, names);
  EXPECT_EQ(shell_from_name("Bash"), std::nullopt);
  EXPECT_EQ(shell_from_name("pwsh"), std::nullopt);  // a detection name, not a --shell value
}

TEST(ValueCompletion, FollowsTheGrammar) {
  const Command grammar = build_ravo_cmd();
  struct Case {
    std::string_view command;  // empty for the root
    std::string_view id;
    ValueCompletion expected;
  };
  const std::vector<Case> cases = {
      // Where a directory is taken when no location has the name, both are offered.
      {"", "location", ValueCompletion::locations_and_directories},
      {"go", "name", ValueCompletion::location_names},
      {"forget", "name", ValueCompletion::location_names},
      {"path", "name", ValueCompletion::locations_and_directories},
      {"push", "name", ValueCompletion::locations_and_directories},
      {"set", "name", ValueCompletion::nothing},  // a new name
      {"set", "path", ValueCompletion::directories},
      {"mark", "path", ValueCompletion::directories},
      {"shell-complete", "dir", ValueCompletion::directories},
      {"shell-complete", "shell", ValueCompletion::choices},
      {"help", "subcommand", ValueCompletion::command_names},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + std::string(c.id));
    const Command* owner = c.command.empty() ? &grammar : find_command(grammar, c.command);
    ASSERT_NE(owner, nullptr);
    const Arg* found = nullptr;
    for (const Arg& arg : owner->args) {
      if (arg.id == c.id) {
        found = &arg;
      }
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(value_completion(*owner, *found), c.expected);
  }
  // A name that begins with "-" needs "--" before it in a command; the program's own argument,
  // which the default travel reads as it stands, cannot take one.
  EXPECT_EQ(dash_names(grammar, grammar), DashNames::left_out);
  for (const std::string_view command : {"go", "forget", "path", "push"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(dash_names(grammar, *find_command(grammar, command)), DashNames::after_separator);
  }
}

TEST(GrammarReading, OffersVisibleWordsAndRecognisesHiddenOnes) {
  const Command grammar = build_ravo_cmd();
  const Command& go = *find_command(grammar, "go");
  EXPECT_EQ(visible_names(go), (std::vector<std::string_view>{"go", "to"}));
  EXPECT_EQ(all_words(go), (std::vector<std::string_view>{"go", "goto", "to"}));

  std::vector<std::string_view> root_options;
  for (const Arg* arg : visible_options(grammar)) {
    root_options.push_back(arg->id);
  }
  EXPECT_EQ(root_options, (std::vector<std::string_view>{"version", "help"}));

  std::vector<std::string_view> valued;
  for (const Arg* arg : value_options(*find_command(grammar, "shell-complete"))) {
    valued.push_back(arg->id);
  }
  EXPECT_EQ(valued, (std::vector<std::string_view>{"shell", "dir"}));
  EXPECT_TRUE(value_options(grammar).empty());

  // One node per command, the root first, each with a shell identifier of its own that extends
  // its parent's.
  const std::vector<CommandNode> nodes = command_nodes(grammar, "ravo");
  ASSERT_EQ(nodes.size(), grammar.commands.size() + 1);
  EXPECT_EQ(nodes.front().command, &grammar);
  EXPECT_EQ(nodes.front().id, "ravo");
  std::set<std::string> ids;
  for (const CommandNode& node : nodes) {
    EXPECT_EQ(identifier(node.id), node.id);
    EXPECT_TRUE(ids.insert(node.id).second) << node.id;
  }
  for (const Command& child : grammar.commands) {
    SCOPED_TRACE(std::string(child.name));
    const auto node = std::find_if(nodes.begin(), nodes.end(),
                                   [&](const CommandNode& n) { return n.command == &child; });
    ASSERT_NE(node, nodes.end());
    EXPECT_EQ(node->id, "ravo__" + identifier(child.name));
  }
}

TEST(Quoting, EachShellReadsTheWordBackAsItStands) {
  struct Case {
    std::string_view text;
    std::string_view posix;
    std::string_view elvish;
    std::string_view powershell;
  };
  const std::vector<Case> cases = {
      {R"(plain $HOME \)", R"('plain $HOME \')", R"('plain $HOME \')", R"('plain $HOME \')"},
      {"it's", R"('it'\''s')", "'it''s'", "'it''s'"},
      {"''", R"(''\'''\''')", "''''''", "''''''"},
      // PowerShell's strings also end at the typographic quotes; other shells' do not.
      {"\u2018a\u2019 \u201a\u201b", "'\u2018a\u2019 \u201a\u201b'", "'\u2018a\u2019 \u201a\u201b'",
       "'\u2018\u2018a\u2019\u2019 \u201a\u201a\u201b\u201b'"},
      // Characters that share their first two bytes with those stay single.
      {"\u2017\u201c\u2014", "'\u2017\u201c\u2014'", "'\u2017\u201c\u2014'",
       "'\u2017\u201c\u2014'"},
      {"", "''", "''", "''"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(posix_quoted(c.text), c.posix);
    EXPECT_EQ(elvish_quoted(c.text), c.elvish);
    EXPECT_EQ(powershell_quoted(c.text), c.powershell);
  }
}

TEST(Substitute, ReplacesEachPlaceholderOnce) {
  EXPECT_EQ(substitute("{0}-{1}-{0}", {{"{0}", "a{1}"}, {"{1}", "b"}}), "a{1}-b-a{1}");
  EXPECT_EQ(substitute("no placeholders", {{"{0}", "x"}}), "no placeholders");
  EXPECT_EQ(identifier("shell-complete"), "shell_complete");
}

// A private directory for the file tests, removed afterwards.
class ScriptFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "ravo-completion-XXXXXX");
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string dir_;
};

TEST_F(ScriptFileTest, WritesTheScriptWithTheUmaskAndReplacesAnOldOne) {
  const Command grammar = build_ravo_cmd();
  const std::string path = dir_ + "/ravo.bash";
  {
    // Longer than any script: truncation must remove its tail.
    std::ofstream old(path);
    old << std::string(200000, 'x');
  }
  const mode_t saved = ::umask(027);
  const auto written = write_completion_script(Shell::bash, grammar, "ravo", "ravo", dir_);
  const auto fresh = write_completion_script(Shell::zsh, grammar, "ravo", "ravo", dir_ + "/");
  ::umask(saved);

  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(*written, path);
  EXPECT_EQ(read(path), shell_complete_script(Shell::bash, grammar, "ravo", "ravo", path));

  ASSERT_TRUE(fresh.has_value());
  EXPECT_EQ(*fresh, dir_ + "/_ravo");
  struct stat info {};
  ASSERT_EQ(::stat(fresh->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);  // 0666 less the umask
}

TEST_F(ScriptFileTest, ReportsWhereWritingFailed) {
  const Command grammar = build_ravo_cmd();

  const auto missing =
      write_completion_script(Shell::fish, grammar, "ravo", "ravo", dir_ + "/missing");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().stage, ScriptStage::open);
  EXPECT_EQ(missing.error().error.code, ENOENT);

  std::filesystem::create_directory(dir_ + "/ravo.elv");
  const auto directory = write_completion_script(Shell::elvish, grammar, "ravo", "ravo", dir_);
  ASSERT_FALSE(directory.has_value());
  EXPECT_EQ(directory.error().stage, ScriptStage::open);
  EXPECT_EQ(directory.error().error.code, EISDIR);

  // A link at the script's name is not written through, even to a file that could be written.
  std::filesystem::create_symlink("elsewhere", dir_ + "/ravo.bash");
  const auto link = write_completion_script(Shell::bash, grammar, "ravo", "ravo", dir_);
  ASSERT_FALSE(link.has_value());
  EXPECT_EQ(link.error().stage, ScriptStage::open);
  EXPECT_EQ(link.error().error.code, ELOOP);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/elsewhere"));

  // Under a file-size limit of 0 the file opens, but every write to it fails (with EFBIG once
  // the signal that would end the process is ignored).
  rlimit saved_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
  const auto saved_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit no_size = saved_limit;
  no_size.rlim_cur = 0;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &no_size), 0);
  const auto full = write_completion_script(Shell::powershell, grammar, "ravo", "ravo", dir_);
  ::setrlimit(RLIMIT_FSIZE, &saved_limit);
  std::signal(SIGXFSZ, saved_handler);
  ASSERT_FALSE(full.has_value());
  EXPECT_EQ(full.error().stage, ScriptStage::write);
  EXPECT_EQ(full.error().error.code, EFBIG);
}

TEST(LocationNameLines, SortedOneLineNamesOnly) {
  EXPECT_EQ(location_name_lines(R"({"locations":{"b":"/b","my place":"/m","a":"/a"},)"
                                R"("mark":null,"stack":[]})"),
            "a\nb\nmy place\n");
  // A name with a line feed cannot be one line; an empty one cannot be typed.
  EXPECT_EQ(location_name_lines(R"({"locations":{"two\nlines":"/t","":"/e","x'y":"/x"},)"
                                R"("mark":null,"stack":[]})"),
            "x'y\n");
  // Names that would put control characters, bidirectional controls or characters that show as
  // nothing into a completion menu are left out; other characters that are not printable stay.
  EXPECT_EQ(location_name_lines(R"({"locations":{"esc\u001b]0;t\u0007":"/1","c1\u009b2J":"/2",)"
                                R"("rlo\u202etxt":"/3","lri\u2066":"/4","del\u007f":"/5",)"
                                R"("tab\t":"/6","e\u0301\u200d":"/7","zw\u200b":"/8",)"
                                R"("bom\ufeff":"/9"},"mark":null,"stack":[]})"),
            "e\u0301\u200d\n");
  EXPECT_EQ(location_name_lines(R"({"locations":{},"mark":null,"stack":[]})"), "");
  EXPECT_EQ(location_name_lines("not json"), std::nullopt);
  EXPECT_EQ(location_name_lines(""), std::nullopt);
}

}  // namespace
}  // namespace ravo
