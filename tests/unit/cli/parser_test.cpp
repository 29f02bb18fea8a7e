// Parsing command lines into parse results, and the usage errors of lines that do not fit.
#include "cli/parser.hpp"

#include "cli/grammar.hpp"
#include "commands/command_table.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace ravo {
namespace {

// `words` holds what follows the program name, so {"proj"} is a line with one argument. The
// grammar is static for two reasons: it is built once, on the first call, and it outlives the
// call, so a result whose `command` points into it can still be read by summary() after the
// return.
std::expected<ParseResult, ParseExit> parse(const std::vector<std::string>& words) {
  static const Command grammar = build_ravo_cmd();
  return parse_command_line(grammar, words);
}

// Checks stream and status here, so that a table of usage errors has to list nothing but the text.
// An accepted line comes back as "(parsed)", which no expected message equals: the caller's
// comparison then fails with a readable text, and error() is not called on a result that holds a
// value.
std::string error_text(const std::vector<std::string>& words) {
  auto result = parse(words);
  if (result) {
    return "(parsed)";
  }
  // EXPECT rather than ASSERT, since the fatal form needs a function returning void, and since the
  // text is worth comparing even when the stream or the status is wrong.
  EXPECT_EQ(result.error().stream, Stream::err);
  EXPECT_EQ(result.error().status, Exit::usage);
  return render(result.error().text, Styling::plain);
}

// Renders a parse result as "command|id=value,...|id=value,..." for compact comparison.
std::string summary(const ParseResult& result) {
  // Keeps the order of `args`, which the tables rely on: "pop -ap" gives "all=true,peek=true"
  // while "pop -p --all" gives "peek=true,all=true".
  auto matches_text = [](const Matches& matches) {
    std::string text;
    for (const ArgMatch& arg : matches.args) {
      if (!text.empty()) {
        text += ",";
      }
      text += arg.id + "=";
      // A counted flag shows its number, as "-lll" does with "debug=3"; others show their values.
      // A zero count is left out, or "json=true" would read "json=0true".
      if (arg.count > 0) {
        text += std::to_string(arg.count);
      }
      for (std::size_t i = 0; i < arg.values.size(); ++i) {
        // Several values of one argument would be joined by ';', which keeps them apart from the
        // ',' between arguments.
        text += (i > 0 ? ";" : "") + arg.values[i];
      }
    }
    return text;
  };
  // "-" stands for a line without a command. The name comes from the matched command and not from
  // the word typed, so "goto proj" gives "go||name=proj". What was read before the command lands
  // in the middle part and what belongs to the command in the last: "proj list" is
  // "list|location=proj|", but "go proj" is "go||name=proj".
  return std::string(result.command != nullptr ? result.command->name : "-") + "|" +
         matches_text(result.root) + "|" + matches_text(result.command_matches);
}

TEST(ParserTest, AcceptedLines) {
  struct Case {
    std::vector<std::string> words;
    std::string expected;
  };
  // Neighbouring rows differ in one respect. {} gives no location while {""} gives an empty one;
  // "-l" counts the debug flag while "--" before it makes it a location; "list" is a command
  // unless "--" precedes it. A short option takes its value attached, after '=' or as the next
  // word, and the '=' is not part of the value: "-d=x" gives "dir=x". The bytes ff fe are accepted
  // for --dir, though a name that is not UTF-8 is a usage error in the table further down.
  const Case cases[] = {
      {{"proj"}, "-|location=proj|"},
      {{"go", "proj"}, "go||name=proj"},
      {{"goto", "proj"}, "go||name=proj"},
      {{"to", "proj"}, "go||name=proj"},
      {{"delete", "x"}, "forget||name=x"},
      {{"unset", "x"}, "forget||name=x"},
      {{"remove", "x"}, "forget||name=x"},
      {{"show", "x"}, "path||name=x"},
      {{"resolve", "x"}, "path||name=x"},
      {{"add", "x"}, "set||name=x"},
      {{"set", "work"}, "set||name=work"},
      {{"set", "work", "../x"}, "set||name=work,path=../x"},
      {{"mark"}, "mark||"},
      {{"-lll", "list"}, "list|debug=3|"},
      {{"--debug", "--debug", "list"}, "list|debug=2|"},
      {{"-l", "-l", "--debug", "list", "--json"}, "list|debug=3|json=true"},
      {{"pop", "-ap"}, "pop||all=true,peek=true"},
      {{"pop", "-p", "--all"}, "pop||peek=true,all=true"},
      {{"recall", "--peek"}, "recall||peek=true"},
      {{"shell-complete", "--shell", "bash"}, "shell-complete||shell=bash"},
      {{"shell-complete", "--shell=zsh", "-dDIR"}, "shell-complete||shell=zsh,dir=DIR"},
      {{"shell-complete", "-s", "fish", "-d", "some dir"},
       "shell-complete||shell=fish,dir=some dir"},
      {{"shell-complete", "-d=x", "-selvish"}, "shell-complete||dir=x,shell=elvish"},
      {{"shell-complete", "--dir", "-"}, "shell-complete||dir=-"},
      {{"shell-complete", "--dir", "\xff\xfe"}, "shell-complete||dir=\xff\xfe"},
      {{"proj", "list"}, "list|location=proj|"},
      {{"-l"}, "-|debug=1|"},
      {{"--", "-l"}, "-|location=-l|"},
      {{"--", "list"}, "-|location=list|"},
      {{"set", "--", "-x", "--y"}, "set||name=-x,path=--y"},
      {{""}, "-|location=|"},
      {{"-"}, "-|location=-|"},
      {{"go", "h\xc3\xa9"}, "go||name=h\xc3\xa9"},
      {{"set", "help"}, "set||name=help"},
      {{}, "-||"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& word : c.words) {
      // The brackets show where words begin and end: {""} is traced as "[]" and {} as nothing, and
      // "[some dir]" is visibly one word.
      joined += "[" + word + "]";
    }
    SCOPED_TRACE(joined);
    auto result = parse(c.words);
    // Fatal, because the next line dereferences the result. The streamed message is evaluated only
    // on failure, which is the one case in which error() may be called.
    ASSERT_TRUE(result.has_value()) << render(result.error().text, Styling::plain);
    EXPECT_EQ(summary(*result), c.expected);
  }
}

TEST(ParserTest, CountSaturatesAt255) {
  // 300 is past 255 and not a multiple of 256, so a count that wrapped in eight bits would show as
  // 44 and not pass by chance.
  std::vector<std::string> words(300, "-l");
  words.push_back("list");
  auto result = parse(words);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(get_count(result->root, "debug"), 255);

  // The same limit within a single word: 1000 letters in one cluster, which would wrap to 232.
  std::string cluster = "-" + std::string(1000, 'l');
  result = parse({cluster});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(get_count(result->root, "debug"), 255);
  EXPECT_TRUE(was_given(result->root, "debug"));
  // With no positional word on the line, an argument that is absent must not be reported as given,
  // however often the flag beside it was.
  EXPECT_FALSE(was_given(result->root, "location"));
}

// Help and version arrive on the error side of the result although they are successes: they stop
// the parse, and are told from usage errors by standard output and Exit::ok.
TEST(ParserTest, HelpAndVersionActWhenRead) {
  struct Case {
    std::vector<std::string> words;
    std::string first_line;
  };
  // Several rows would be usage errors if the parse went on: "-v set" lacks the name, "-lv
  // --nonsense" has an unknown option, and "set -h a b c" has one word too many. Help or version
  // must win because it is read first. "-lv" and "pop -ah" show that this holds inside a cluster
  // too.
  const Case cases[] = {
      {{"-v"}, "quorvel-ravo 2.0.2"},
      {{"--version"}, "quorvel-ravo 2.0.2"},
      {{"-v", "set"}, "quorvel-ravo 2.0.2"},
      {{"-lv", "--nonsense"}, "quorvel-ravo 2.0.2"},
      {{"set", "-h"}, "Set a name for a specified directory path."},
      {{"set", "-h", "a", "b", "c"}, "Set a name for a specified directory path."},
      {{"help", "goto"}, "Go to the named location. The default operation if no command is given."},
      {{"go", "--help"}, "Go to the named location. The default operation if no command is given."},
      {{"proj", "help"}, "Name, mark, or push Filesystem paths; print or travel to them later."},
      {{"help"}, "Name, mark, or push Filesystem paths; print or travel to them later."},
      {{"help", "help"}, "Print this message or the help of the given subcommand(s)"},
      {{"pop", "-ah"}, "Pop the last path from the stack (and go there if not there already)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.front());
    auto result = parse(c.words);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().stream, Stream::out);
    EXPECT_EQ(result.error().status, Exit::ok);
    const std::string text = render(result.error().text, Styling::plain);
    // Only the first line is compared. If the text has no newline, find() returns npos and
    // substr() yields the whole text.
    EXPECT_EQ(text.substr(0, text.find('\n')), c.first_line);
  }
}

TEST(ParserTest, UsageErrors) {
  struct Case {
    std::vector<std::string> words;
    std::string expected;
  };
  const std::string more = "\n\nFor more information, try '--help'.\n";
  const std::string root_usage = "\n\nUsage: ravo [location] [COMMAND]";
  // The endings follow the kind of error. A bad or missing value ends with `more` alone, while the
  // other errors show a usage line first: the root's, or that of the command being read. The tip
  // about "--" appears where a positional could take the word, so "set -x" has it and "list -x"
  // does not, and a similar option replaces it, as for "--vers". An option is quoted without its
  // value, so "--foo=bar" is reported as '--foo'.
  const Case cases[] = {
      {{"--foo"},
       "error: unexpected argument '--foo' found\n\n  tip: to pass '--foo' as a value, use "
       "'-- --foo'" +
           root_usage + more},
      {{"--foo=bar"},
       "error: unexpected argument '--foo' found\n\n  tip: to pass '--foo' as a value, use "
       "'-- --foo'" +
           root_usage + more},
      {{"-V"},
       "error: unexpected argument '-V' found\n\n  tip: to pass '-V' as a value, use '-- -V'" +
           root_usage + more},
      {{"--vers"},
       "error: unexpected argument '--vers' found\n\n  tip: a similar argument exists: "
       "'--version'" +
           root_usage + more},
      {{"--jsn", "list"},
       "error: unexpected argument '--jsn' found\n\n  tip: 'list --json' exists" + root_usage +
           more},
      {{"list", "--jsn"},
       "error: unexpected argument '--jsn' found\n\n  tip: a similar argument exists: '--json'"
       "\n\nUsage: ravo list [OPTIONS]" +
           more},
      {{"list", "-x"},
       "error: unexpected argument '-x' found\n\nUsage: ravo list [OPTIONS]" + more},
      {{"list", "-l"},
       "error: unexpected argument '-l' found\n\nUsage: ravo list [OPTIONS]" + more},
      {{"pop", "--debug"},
       "error: unexpected argument '--debug' found\n\nUsage: ravo pop [OPTIONS]" + more},
      {{"list", "-v"},
       "error: unexpected argument '-v' found\n\nUsage: ravo list [OPTIONS]" + more},
      {{"set", "-x"},
       "error: unexpected argument '-x' found\n\n  tip: to pass '-x' as a value, use '-- -x'"
       "\n\nUsage: ravo set <name> [path]" +
           more},
      {{"set"},
       "error: the following required arguments were not provided:\n  <name>\n\nUsage: ravo set "
       "<name> [path]" +
           more},
      {{"push"},
       "error: the following required arguments were not provided:\n  <name>\n\nUsage: ravo push "
       "<name>" +
           more},
      {{"set", "a", "b", "c"},
       "error: unexpected argument 'c' found\n\nUsage: ravo set <name> [path]" + more},
      {{"list", "proj"},
       "error: unexpected argument 'proj' found\n\nUsage: ravo list [OPTIONS]" + more},
      {{"shell-complete", "--shell", "fsh"},
       "error: invalid value 'fsh' for '--shell <shell>'\n  [possible values: bash, elvish, fish, "
       "powershell, zsh]\n\n  tip: a similar value exists: 'fish'" +
           more},
      {{"shell-complete", "--shell", "Bash"},
       "error: invalid value 'Bash' for '--shell <shell>'\n  [possible values: bash, elvish, fish, "
       "powershell, zsh]\n\n  tip: a similar value exists: 'bash'" +
           more},
      {{"shell-complete", "--shell", "cmd"},
       "error: invalid value 'cmd' for '--shell <shell>'\n  [possible values: bash, elvish, fish, "
       "powershell, zsh]" +
           more},
      {{"shell-complete", "--shell"},
       "error: a value is required for '--shell <shell>' but none was supplied\n  [possible "
       "values: bash, elvish, fish, powershell, zsh]" +
           more},
      {{"shell-complete", "--dir"},
       "error: a value is required for '--dir <dir>' but none was supplied" + more},
      {{"shell-complete", "--dir", "--shell", "zsh"},
       "error: a value is required for '--dir <dir>' but none was supplied" + more},
      {{"shell-complete", "--dir="},
       "error: a value is required for '--dir <dir>' but none was supplied" + more},
      {{"shell-complete", "-s", "bash", "-s", "zsh"},
       "error: the argument '--shell <shell>' cannot be used multiple times\n\nUsage: ravo "
       "shell-complete [OPTIONS]" +
           more},
      {{"list", "--json", "--json"},
       "error: the argument '--json' cannot be used multiple times\n\nUsage: ravo list [OPTIONS]" +
           more},
      {{"pop", "-pp"},
       "error: the argument '--peek' cannot be used multiple times\n\nUsage: ravo pop [OPTIONS]" +
           more},
      {{"list", "--json=yes"},
       "error: unexpected value 'yes' for '--json' found; no more were expected\n\nUsage: ravo "
       "list [OPTIONS]" +
           more},
      {{"proj", "lst"},
       "error: unrecognized subcommand 'lst'\n\n  tip: a similar subcommand exists: 'list'" +
           root_usage + more},
      {{"proj", "rset"},
       "error: unrecognized subcommand 'rset'\n\n  tip: some similar subcommands exist: 'forget', "
       "'unset', "
       "'set'" +
           root_usage + more},
      {{"proj", "zzz"}, "error: unexpected argument 'zzz' found" + root_usage + more},
      {{"help", "nosuch"}, "error: unrecognized subcommand 'nosuch'" + root_usage + more},
      {{"help", "go", "x"}, "error: unrecognized subcommand 'x'\n\nUsage: ravo go <name>" + more},
      {{"help", "-h"}, "error: unrecognized subcommand '-h'" + root_usage + more},
      {{"go", "\xff"},
       "error: invalid UTF-8 was detected in one or more arguments\n\nUsage: ravo go <name>" +
           more},
      {{"\xfe"}, "error: invalid UTF-8 was detected in one or more arguments" + root_usage + more},
      {{"-\xff"},
       "error: unexpected argument '-\xef\xbf\xbd' found\n\n  tip: to pass '-\xef\xbf\xbd' as a "
       "value, use '-- -\xef\xbf\xbd'" +
           root_usage + more},
      {{"--", "a", "list"},
       "error: unexpected argument '--' found\n\n  tip: subcommand 'list' exists; to use it, "
       "remove the '--' before it" +
           root_usage + more},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& word : c.words) {
      joined += "[" + word + "]";
    }
    // Also labels failures raised inside error_text(), whose own line would not tell which row was
    // being parsed.
    SCOPED_TRACE(joined);
    EXPECT_EQ(error_text(c.words), c.expected);
  }
}

TEST(ParserTest, HugeAndOddInputsGiveADefinedResult) {
  // A one-megabyte argument, and a hundred thousand arguments.
  const std::string big(1 << 20, 'a');
  // 1 << 20 is 1048576 bytes, and the name must come back whole, neither cut nor refused.
  auto result = parse({"go", big});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(get_one(result->command_matches, "name"), big);

  std::vector<std::string> many(100000, "x");
  many.front() = "set";
  // "set" takes the first two of the 99999 words as name and path, and the third is the surplus
  // one reported. 37 is the length of that first line with its newline, so the usage text after it
  // is not compared.
  EXPECT_EQ(error_text(many).substr(0, 37), "error: unexpected argument 'x' found\n");

  // Every byte value as a word on its own, and after each option prefix. A word that parses is
  // the location as it stands, or else "--" alone (which ends the options and gives none) or the
  // hidden debug flag; any other word ends the run with help or the version on standard output,
  // or a usage error on standard error.
  for (int b = 1; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    for (const std::string& word : {byte, "-" + byte, "--" + byte, "--x=" + byte}) {
      // The byte is given as a number, which keeps control characters and broken UTF-8 out of the
      // log. The size identifies the form: 1, 2, 3 or 5 bytes for the bare byte, "-", "--" and
      // "--x=".
      SCOPED_TRACE("byte " + std::to_string(b) + ", word of " + std::to_string(word.size()));
      auto r = parse({word});
      if (r) {
        EXPECT_EQ(r->command, nullptr);
        if (const std::optional<std::string_view> location = get_one(r->root, "location")) {
          EXPECT_EQ(*location, word);
        } else {
          // Byte 45 after "-" makes the word "--", and byte 108 makes it "-l", which counts the
          // debug flag once.
          EXPECT_TRUE(word == "--" || get_count(r->root, "debug") == 1);
        }
        // Skips the checks below, since error() must not be called on a result that holds a value.
        continue;
      }
      EXPECT_FALSE(render(r.error().text, Styling::plain).empty());
      // Status and stream are tested as a pair, so a usage error sent to standard output, or a
      // success sent to standard error, satisfies neither condition. "-v" is a word that ends
      // early.
      const bool ends_early = r.error().status == Exit::ok && r.error().stream == Stream::out;
      const bool usage_error = r.error().status == Exit::usage && r.error().stream == Stream::err;
      EXPECT_TRUE(ends_early || usage_error);
    }
  }
}

}  // namespace
}  // namespace ravo
