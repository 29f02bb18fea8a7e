// The shell-complete command end to end: choosing the shell and the directory, the announced
// lines, the error and fatal endings; and the location names that completion scripts ask for.
#include "run_ravo.hpp"

#include <chrono>
#include <string>
#include <tuple>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace ravo::e2e {
namespace {

using ShellCompleteTest = RavoTest;

// Tests compare this with the whole of standard error, so the trailing newline is part of the
// expectation.
constexpr std::string_view k_no_shell =
    "Could not determine shell from environment! Use the '--shell' option to specify a shell "
    "name.\n";

// Everything the command prints on success for a script written to `path`, which the line that
// loads it shows as `word`.
std::string announced(const std::string& path, const std::string& word) {
  // The path stands here raw between single quotes, whatever characters it holds; only `word`, on
  // the `source` line, is quoted for the shell. The first line also appears alone when the script
  // file cannot be written, so those tests spell it out instead of calling this.
  return "Generating completion script: '" + path +
         "'\nTo use it, 'source' the file in your current session, or from your shell "
         "initialization script:\n\n   source " +
         word + "\n\n";
}

// The same with the path in double quotes, as the line shows every ordinary path.
std::string announced(const std::string& path) {
  // Holds only for paths that the shell leaves alone inside double quotes; for others the caller
  // passes the quoted word itself.
  return announced(path, "\"" + path + "\"");
}

// The first line of each shell's script, which tells the scripts apart.
std::string first_line(const std::optional<std::string>& text) {
  // A placeholder instead of a dereference of nullopt: a missing script then shows up as a
  // readable mismatch.
  if (!text) {
    return "(no file)";
  }
  // "a\nb" gives "a". Without a newline, find returns npos and substr yields the whole text.
  return text->substr(0, text->find('\n'));
}

TEST_F(ShellCompleteTest, DetectsTheShellAndWritesIntoTheDataDirectory) {
  struct Case {
    std::string shell_variable;
    std::string file;
    std::string first_line;
  };
  // Each script holds the shell's function before its completion; zsh's starts with the
  // "#compdef" that its completion system reads.
  const auto written_by = [](std::string_view title) {
    return "# The `ravo` function and its completion for " + std::string(title) +
           ", written by `ravo shell-complete`.";
  };
  // The last component of SHELL picks the shell, and a bare "fish" without a directory works too.
  // pwsh, powershell and powershell_ise all lead to the same _ravo.ps1.
  const std::vector<Case> cases = {
      {"/bin/bash", "ravo.bash", written_by("bash")},
      {"/usr/bin/zsh", "_ravo", "#compdef ravo"},
      {"/usr/bin/pwsh", "_ravo.ps1", written_by("PowerShell")},
      {"/opt/powershell", "_ravo.ps1", written_by("PowerShell")},
      {"/usr/local/bin/powershell_ise", "_ravo.ps1", written_by("PowerShell")},
      {"/usr/bin/elvish", "ravo.elv", written_by("elvish")},
      {"fish", "ravo.fish", written_by("fish")},
  };
  // Only the share directory is made here. The first row's run has to create ravo/ below it, and
  // the later rows find it already there.
  ASSERT_TRUE(make_dir(home() + "/.local/share"));
  for (const Case& c : cases) {
    SCOPED_TRACE("SHELL=" + c.shell_variable);
    const std::string path = home() + "/.local/share/ravo/" + c.file;
    expect_run({"shell-complete"}, {.env = {{"SHELL", c.shell_variable}}},
               {.out = announced(path), .err = "", .status = 0});
    EXPECT_EQ(first_line(read_file(path)), c.first_line);
  }
  // The run ends with the usual save.
  EXPECT_TRUE(ravo_json_exists());
}

TEST_F(ShellCompleteTest, CreatesTheRavoDirectoryWithTheUmask) {
  ASSERT_TRUE(make_dir(home() + "/.local/share"));
  set_env("SHELL", "/bin/bash");
  // ravo's path and arguments follow the wrapper, so sh takes the path as $0 and the arguments as
  // "$@". The exec puts ravo in the shell's place with the umask kept, and the status is ravo's
  // own.
  expect_run({"shell-complete"}, {.wrapper = {"/bin/sh", "-c", "umask 027 && exec \"$0\" \"$@\""}},
             {.status = 0});
  struct stat dir {};
  ASSERT_EQ(::stat((home() + "/.local/share/ravo").c_str(), &dir), 0);
  EXPECT_TRUE(S_ISDIR(dir.st_mode));
  // The mask drops the file-type bits. A directory asked for with 0777 loses the umask's 027 and
  // ends up as 0750.
  EXPECT_EQ(dir.st_mode & 0777, 0750u);
  struct stat file {};
  ASSERT_EQ(::stat((home() + "/.local/share/ravo/ravo.bash").c_str(), &file), 0);
  // A plain file starts from 0666, so the same umask leaves 0640.
  EXPECT_EQ(file.st_mode & 0777, 0640u);
}

// The shell's name must match exactly: a version suffix (zsh-5.9), a capital letter (Bash) and an
// unsupported shell (sh) fail just like an empty or unset SHELL. The share directory exists, so
// the shell is the one thing these runs lack.
TEST_F(ShellCompleteTest, UndetectableShellIsFatalAndWritesNothing) {
  ASSERT_TRUE(make_dir(home() + "/.local/share"));
  for (const std::optional<std::string>& value :
       {std::optional<std::string>("/usr/bin/zsh-5.9"), std::optional<std::string>(""),
        std::optional<std::string>("/usr/bin/Bash"), std::optional<std::string>("/bin/sh"),
        std::optional<std::string>()}) {
    SCOPED_TRACE(value ? "SHELL=" + *value : "SHELL unset");
    if (value) {
      set_env("SHELL", *value);
    } else {
      // A fixture's env can only add variables, so removing one has to go through the test's own
      // options.
      unset_env("SHELL");
    }
    // Not saved either.
    expect_run(
        {"shell-complete"}, {},
        {.out = "", .err = std::string(k_no_shell), .status = 101, .store = FileState::absent()});
    // A run that created its directory before it knew the shell would leave ravo/ behind.
    EXPECT_FALSE(exists(home() + "/.local/share/ravo"));
  }
}

TEST_F(ShellCompleteTest, ShellOptionNeedsNoShellVariable) {
  ASSERT_TRUE(make_dir(home() + "/.local/share"));
  unset_env("SHELL");
  const std::string path = home() + "/.local/share/ravo/ravo.fish";
  expect_run({"shell-complete", "--shell", "fish"}, {}, {.out = announced(path), .status = 0});
  EXPECT_TRUE(exists(path));

  // --shell wins over SHELL, in each of its forms.
  set_env("SHELL", "/bin/bash");
  // SHELL names bash throughout this loop, so a run that preferred it would announce ravo.bash
  // here and trip the check after the loop.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"shell-complete", "-s", "zsh"},
        std::vector<std::string>{"shell-complete", "-szsh"},
        std::vector<std::string>{"shell-complete", "--shell=zsh"}}) {
    SCOPED_TRACE(args.back());
    expect_run(args, {}, {.out = announced(home() + "/.local/share/ravo/_ravo"), .status = 0});
  }
  EXPECT_FALSE(exists(home() + "/.local/share/ravo/ravo.bash"));
}

TEST_F(ShellCompleteTest, WithoutTheShareDirectoryWritesIntoTheCurrentDirectory) {
  set_env("SHELL", "/usr/bin/zsh");
  // The fallback announces the absolute path of the working directory, unlike --dir, whose text is
  // shown as typed.
  expect_run({"shell-complete"}, {}, {.out = announced(work() + "/_ravo"), .status = 0});
  EXPECT_EQ(first_line(read_file(work() + "/_ravo")), "#compdef ravo");
  // This has to come before the next run, whose fixture creates ~/.local itself.
  EXPECT_FALSE(exists(home() + "/.local"));

  // ~/.local alone is not enough.
  expect_run({"shell-complete", "-s", "bash"}, {.dirs = {home() + "/.local"}},
             {.out = announced(work() + "/ravo.bash")});
  EXPECT_FALSE(exists(home() + "/.local/share"));
}

TEST_F(ShellCompleteTest, DataDirectoryThatIsAFileIsFatal) {
  // write_file creates the missing parents, so ~/.local/share is a real directory and only its
  // ravo entry is a file. The attempt to create a directory there then fails with error 17
  // (EEXIST).
  ASSERT_TRUE(write_file(home() + "/.local/share/ravo", "not a directory"));
  expect_run({"shell-complete", "--shell", "bash"}, {},
             {.out = "",
              .err = "ERROR: Could not create directory: " + home() +
                     "/.local/share/ravo: " + os_error(17, "AlreadyExists", "File exists") + "\n",
              .status = 101,
              .store = FileState::absent()});
  EXPECT_EQ(read_file(home() + "/.local/share/ravo"), "not a directory");
}

TEST_F(ShellCompleteTest, DirOptionIsUsedAsTyped) {
  ASSERT_TRUE(make_dir("scripts"));
  // With the share directory present the default location is usable, which gives the last check of
  // this test its meaning.
  ASSERT_TRUE(make_dir(home() + "/.local/share"));
  struct Case {
    std::vector<std::string> args;
    std::string announced_path;
  };
  // The directory is joined with one separator and not otherwise normalised: "scripts" and
  // "scripts/" both give a single slash before the file name, and "./scripts" keeps its dot. A
  // relative directory counts from work(), where both the run and the harness's exists() start.
  const std::vector<Case> cases = {
      {{"shell-complete", "-s", "bash", "--dir", "scripts"}, "scripts/ravo.bash"},
      {{"shell-complete", "-s", "fish", "-d", "scripts/"}, "scripts/ravo.fish"},
      {{"shell-complete", "-s", "zsh", "--dir=./scripts"}, "./scripts/_ravo"},
      {{"shell-complete", "-s", "elvish", "-d" + work() + "/scripts"},
       work() + "/scripts/ravo.elv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    expect_run(c.args, {}, {.out = announced(c.announced_path), .status = 0});
    EXPECT_TRUE(exists(c.announced_path));
  }
  // The default directory is neither used nor created.
  EXPECT_FALSE(exists(home() + "/.local/share/ravo"));
}

// The line to paste shows the path in double quotes while they keep all of it, and otherwise in
// the shell's own single quotes: a directory's name must not run anything when it is pasted.
TEST_F(ShellCompleteTest, AdviceQuotesWhatDoubleQuotesWouldExpand) {
  struct Case {
    std::string dir;
    // How the line shows the script's path, per shell.
    std::string bash, zsh, fish, elvish, powershell;
  };
  const std::vector<Case> cases = {
      {"$(touch pwned)", "'$(touch pwned)/ravo.bash'", "'$(touch pwned)/_ravo'",
       "'$(touch pwned)/ravo.fish'", "\"$(touch pwned)/ravo.elv\"", "'$(touch pwned)/_ravo.ps1'"},
      {"`touch pwned`", "'`touch pwned`/ravo.bash'", "'`touch pwned`/_ravo'",
       "\"`touch pwned`/ravo.fish\"", "\"`touch pwned`/ravo.elv\"", "'`touch pwned`/_ravo.ps1'"},
      {"say \"hi\"", "'say \"hi\"/ravo.bash'", "'say \"hi\"/_ravo'", "'say \"hi\"/ravo.fish'",
       "'say \"hi\"/ravo.elv'", "'say \"hi\"/_ravo.ps1'"},
      {"back\\slash", "'back\\slash/ravo.bash'", "'back\\slash/_ravo'", "'back\\\\slash/ravo.fish'",
       "'back\\slash/ravo.elv'", "\"back\\slash/_ravo.ps1\""},
      {"wow!", "'wow!/ravo.bash'", "'wow!/_ravo'", "\"wow!/ravo.fish\"", "\"wow!/ravo.elv\"",
       "\"wow!/_ravo.ps1\""},
      {"it's $HOME", "'it'\\''s $HOME/ravo.bash'", "'it'\\''s $HOME/_ravo'",
       "'it\\'s $HOME/ravo.fish'", "\"it's $HOME/ravo.elv\"", "'it''s $HOME/_ravo.ps1'"},
      {"\u201Cquoted\u201D", "\"\u201Cquoted\u201D/ravo.bash\"", "\"\u201Cquoted\u201D/_ravo\"",
       "\"\u201Cquoted\u201D/ravo.fish\"", "\"\u201Cquoted\u201D/ravo.elv\"",
       "'\u201Cquoted\u201D/_ravo.ps1'"},
      {"it's mine", "\"it's mine/ravo.bash\"", "\"it's mine/_ravo\"", "\"it's mine/ravo.fish\"",
       "\"it's mine/ravo.elv\"", "\"it's mine/_ravo.ps1\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    ASSERT_TRUE(make_dir(c.dir));
    // Each tuple deduces to const char*, const char*, std::string. The braced list needs one
    // common type, so an element of another type would not compile.
    for (const auto& [shell, file, word] :
         {std::tuple{"bash", "ravo.bash", c.bash}, std::tuple{"zsh", "_ravo", c.zsh},
          std::tuple{"fish", "ravo.fish", c.fish}, std::tuple{"elvish", "ravo.elv", c.elvish},
          std::tuple{"powershell", "_ravo.ps1", c.powershell}}) {
      SCOPED_TRACE(shell);
      // The directory reaches ravo as a plain argument with no shell in between, so "$(touch
      // pwned)" is just a literal name here.
      expect_run({"shell-complete", "--shell", shell, "--dir", c.dir}, {},
                 {.out = announced(c.dir + "/" + file, word), .err = "", .status = 0});
    }
  }
}

TEST_F(ShellCompleteTest, DirOptionThatIsNotADirectoryEndsWithStatusOne) {
  ASSERT_TRUE(write_file("notes.txt", "text"));
  // The link itself exists but its target does not, so a check that does not follow links would
  // let it through.
  ASSERT_TRUE(make_symlink("missing", "dangling"));
  const std::vector<std::string> dirs = {"notes.txt", "missing", "missing/sub", "dangling"};
  for (const std::string& dir : dirs) {
    SCOPED_TRACE(dir);
    expect_run({"shell-complete", "--shell", "bash", "--dir", dir}, {},
               {.out = "", .err = "ERROR: '" + dir + "' is not a directory!\n", .status = 1});
  }
  EXPECT_FALSE(exists("notes.txt/ravo.bash"));
  // This covers three of the cases: creating "missing", creating "missing/sub" with its parent, or
  // writing through the dangling link, whose target has the same name.
  EXPECT_FALSE(exists("missing"));
  EXPECT_EQ(read_file("notes.txt"), "text");
  EXPECT_FALSE(ravo_json_exists());  // not saved
}

TEST_F(ShellCompleteTest, RunningTwiceReplacesTheScript) {
  ASSERT_TRUE(make_dir("out"));
  ASSERT_EQ(run("shell-complete", "-s", "bash", "-d", "out").status, 0);
  const std::optional<std::string> fresh = read_file("out/ravo.bash");
  ASSERT_TRUE(fresh.has_value());
  // A longer stale file must not leave its tail behind.
  ASSERT_TRUE(write_file("out/ravo.bash", *fresh + std::string(5000, '#') + "\nstale\n"));
  ASSERT_EQ(run("shell-complete", "-s", "bash", "-d", "out").status, 0);
  EXPECT_EQ(read_file("out/ravo.bash"), fresh);
}

TEST_F(ShellCompleteTest, ScriptFileFailuresAreFatal) {
  // A directory sits where the script file belongs, so --dir itself is valid and only opening the
  // file fails, with error 21 (EISDIR). The announcement is already out by then, hence the
  // expected first line.
  ASSERT_TRUE(make_dir("out/ravo.bash"));
  expect_run({"shell-complete", "-s", "bash", "-d", "out"}, {},
             {.out = "Generating completion script: 'out/ravo.bash'\n",
              .err = "ERROR: Could not generate completion script!: " +
                     os_error(21, "IsADirectory", "Is a directory") + "\n",
              .status = 101});

  // With a file-size limit of 0 the script file opens, but every write to it fails.
  expect_run({"shell-complete", "-s", "zsh", "-d", "out"},
             {.wrapper = {"/bin/sh", "-c", "ulimit -f 0 && exec \"$0\" \"$@\""}},
             {.out = "Generating completion script: 'out/_ravo'\n",
              .err = "failed to write completion file: " +
                     os_error(27, "FileTooLarge", "File too large") + "\n",
              .status = 101,
              .store = FileState::absent()});
  // An empty text rather than nullopt: the file was created and stays behind empty.
  EXPECT_EQ(read_file("out/_ravo"), "");
}

// The sandbox's home has no .local/share, so the run falls back to the current directory. Asking
// for the path of a removed directory fails with error 2 (ENOENT).
TEST_F(ShellCompleteTest, UnreadableCurrentDirectoryIsFatal) {
  // The shell removes its own working directory, then runs ravo there.
  expect_run(
      {"shell-complete", "--shell", "bash"}, {.dirs = {"gone"}, .cwd = "gone", .cwd_removed = true},
      {.out = "",
       .err =
           "ERROR: No current dir?: " + os_error(2, "NotFound", "No such file or directory") + "\n",
       .status = 101});
}

TEST_F(ShellCompleteTest, TraceLinesFromLevelTwo) {
  ASSERT_TRUE(make_dir("out"));
  const RunResult given = run("-ll", "shell-complete", "--shell", "zsh", "-d", "out");
  EXPECT_EQ(given.status, 0);
  const std::size_t called = given.out.find("'shell-complete' called!\n");
  const std::size_t invoked = given.out.find("--shell invoked with 'zsh'\n");
  const std::size_t generating = given.out.find("Generating completion script: 'out/_ravo'\n");
  // These must be ASSERTs ahead of the order checks: npos is the largest size_t, so a missing
  // later line would still compare as coming after the earlier one.
  ASSERT_NE(called, std::string::npos) << given.out;
  ASSERT_NE(invoked, std::string::npos) << given.out;
  ASSERT_NE(generating, std::string::npos) << given.out;
  EXPECT_LT(called, invoked);
  EXPECT_LT(invoked, generating);

  // Without --shell the run needs SHELL to find its shell, both here and in the quiet run below.
  set_env("SHELL", "/bin/bash");
  const RunResult detected = run("-ll", "shell-complete", "-d", "out");
  EXPECT_NE(detected.out.find("'shell-complete' called!\n"), std::string::npos);
  EXPECT_EQ(detected.out.find("--shell invoked"), std::string::npos);

  const RunResult quiet = run("-l", "shell-complete", "-d", "out");
  EXPECT_EQ(quiet.out.find("called!"), std::string::npos);
}

// The request for location names that every completion script makes.
class LocationNamesTest : public RavoTest {
 protected:
  // The base has to run first, because it sets up the default options whose environment the
  // variable is added to.
  void SetUp() override {
    RavoTest::SetUp();
    set_env("RAVO_COMPLETE_LOCATIONS", "1");
  }
};

TEST_F(LocationNamesTest, PrintsTheStoredNamesSortedOnePerLine) {
  // In the raw string, \n is a JSON escape, so the fourth name really contains a line break. It is
  // left out, since one name per line could not represent it. The others are printed unquoted, and
  // neither mark nor stack contributes.
  ASSERT_TRUE(write_ravo_json(
      R"({"locations":{"zeta":"/z","my place":"/m","a$b'c":"/a","two\nlines":"/t"},)"
      R"("mark":"/m","stack":["/s"]})"));
  const RunResult r =
      expect_run({}, {}, {.out = "a$b'c\nmy place\nzeta\n", .err = "", .status = 0});
  // Nothing of the command line is looked at, not even an invalid one.
  EXPECT_EQ(run("--no-such-flag", "go").out, r.out);
}

TEST_F(LocationNamesTest, LeavesOutNamesThatAMenuWouldShowWrong) {
  ASSERT_TRUE(write_ravo_json(
      R"({"locations":{"rlo\u202etxt":"/r","zwsp\u200b":"/z","bom\ufeff":"/b",)"
      R"("tag\udb40\udc41":"/t","ls\u2028":"/l","e\u0301\u200d":"/e","plain":"/p"},)"
      R"("mark":null,"stack":[]})"));
  expect_run({}, {}, {.out = "e\u0301\u200D\nplain\n", .err = "", .status = 0});
}

TEST_F(LocationNamesTest, LeavesEveryFileAsItWas) {
  // This is already the form a save writes, so equal contents alone could not rule out a save; the
  // inode comparison below does.
  const std::string store = R"({"locations":{"proj":"/p"},"mark":null,"stack":[]})";
  ASSERT_TRUE(write_ravo_json(store));
  ASSERT_TRUE(write_ravocmd("cd '/old'\n"));
  struct stat before {};
  ASSERT_EQ(::stat(ravo_json_path().c_str(), &before), 0);

  // The stale command file stays.
  expect_run({"go", "proj"}, {},
             {.out = "proj\n", .status = 0, .store = store, .command_file = "cd '/old'\n"});

  struct stat after {};
  ASSERT_EQ(::stat(ravo_json_path().c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // a save would have replaced the file
  EXPECT_FALSE(exists(ravo_json_path() + ".lock"));
}

TEST_F(LocationNamesTest, PrintsNothingWithoutAUsableStore) {
  struct Case {
    std::string label;
    std::optional<std::string> store;
  };
  // The last row must leave a file at the store path, because the code after the loop asserts that
  // unlink removes one.
  const std::vector<Case> cases = {
      {"no store", std::nullopt},
      {"malformed store", "{\"locations\":"},
      {"not UTF-8", "{\"locations\":{\"\xff\":\"/x\"},\"mark\":null,\"stack\":[]}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    expect_run({}, {.store = FileState::text_or_absent(c.store)},
               {.out = "", .err = "", .status = 0});
  }
  // Neither is a directory, nor a FIFO, which must not block the completion waiting for a writer.
  ASSERT_EQ(::unlink(ravo_json_path().c_str()), 0);
  ASSERT_TRUE(make_dir(ravo_json_path()));
  EXPECT_EQ(run().out, "");
  // rmdir succeeds only on an empty directory, so this also shows that the run put nothing inside.
  ASSERT_EQ(::rmdir(ravo_json_path().c_str()), 0);
  ASSERT_EQ(::mkfifo(ravo_json_path().c_str(), 0600), 0);
  // Opening a FIFO for reading normally blocks until a writer opens it, and none does here. The
  // shorter limit makes such a hang fail after 5 seconds instead of the default 30.
  options().timeout = std::chrono::milliseconds(5000);
  const RunResult fifo = run();
  EXPECT_FALSE(fifo.timed_out);
  EXPECT_EQ(fifo.status, 0);
  EXPECT_EQ(fifo.out, "");
}

TEST_F(LocationNamesTest, OnlyTheValueOneAsksAndHelpNeverMentionsIt) {
  ASSERT_TRUE(write_ravo_json(R"({"locations":{"proj":"/p"},"mark":null,"stack":[]})"));
  // The variable is set but not to "1", so the run goes the normal way and complains about its
  // missing arguments.
  set_env("RAVO_COMPLETE_LOCATIONS", "0");
  const RunResult normal = run();
  EXPECT_EQ(normal.err, "ERROR: No arguments provided!\nHint: Use --help for a list of commands\n");

  // With the request active the command line is not looked at, so --help would print names and the
  // checks below would prove nothing.
  unset_env("RAVO_COMPLETE_LOCATIONS");
  const RunResult help = run("--help");
  EXPECT_EQ(help.status, 0);
  // The search is case-sensitive: it catches the variable's name but not the lowercase
  // shell-complete command.
  EXPECT_EQ(help.out.find("COMPLETE"), std::string::npos);
  EXPECT_EQ(run("help", "shell-complete").out.find("COMPLETE"), std::string::npos);
}

}  // namespace
}  // namespace ravo::e2e
