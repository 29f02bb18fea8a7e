// The manual page ravo(1), written from the command-line grammar so that it lists exactly the
// commands, aliases, arguments and options that the parser accepts.
//
// Usage: ravo_manpage OUTPUT_FILE
#include "cli/grammar.hpp"
#include "cli/help.hpp"
#include "commands/command_table.hpp"
#include "completion/completion.hpp"
#include "completion/shells.hpp"
#include "util/text.hpp"

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using ravo::Action;
using ravo::Arg;
using ravo::Command;
using ravo::ValueType;

// A paragraph of a command's help text that the manual words differently: the help texts stay
// as they are, but the manual says what the program does. An empty `manual` leaves the
// paragraph out.
struct ManualWording {
  std::string_view command;
  std::string_view help_start;  // how the paragraph of the help text begins
  std::string_view manual;
};

constexpr ManualWording k_manual_wordings[] = {
    {"path", "If a relative path is given,",
     "A name that is not a location but names an existing directory is printed as it was "
     "typed, so a relative path stays relative."},
    // ravo gives "@" no meaning; NOTES says so.
    {"path", "Note: Prepending `@`", ""},
};

// The sections after the commands, which no grammar declares: what the program reads and
// writes, and how it ends.
constexpr std::string_view k_closing_sections_start = R"roff(.SH "SHELL INTEGRATION"
A process cannot change the working directory of the shell that started it.
A command that travels therefore hands over one line,
.B cd
and the directory, and a shell function named
.B ravo
runs the binary and then moves the shell there.
The line goes through a pipe that only that call of the function reads: the function sets
.B RAVO_COMMAND_FILE
to
.I /dev/fd/3
for the binary alone, with descriptor 3 on the pipe.
Nothing of it is on disk, so no other user can change it on the way, shells running
.B ravo
at the same moment never take each other's move, loading the function starts no process, and
nothing is left behind when the shell ends.
nushell and tcsh can hand a command no such descriptor: their function sets
.B RAVO_MOVE_LINK
instead, to a path in a directory of the call's own in the home directory, and the binary makes
a symbolic link to the directory there, after checking that no other user can change that
directory or any directory above it; the function changes to the directory through the link and
removes the link's directory.
.PP
)roff";

// SHELL INTEGRATION goes on with the shells' functions and their start-up lines, from the shell
// table, then this.
constexpr std::string_view k_closing_sections_rest = R"roff(.PP
The function keeps the exit status of the binary and loads the completions for
.BR ravo ;
zsh needs its completion system for them
.RB ( "autoload \-Uz compinit && compinit" ),
and the POSIX shells have none.
It runs the binary named by
.B RAVO_BIN
when that is set, and the installed one otherwise, by its full path, so that its directory
need not be on
.BR PATH ;
so do the completion scripts when they ask for the stored names.
Since man finds pages beside the directories of
.BR PATH ,
the function also puts the installed manual page's directory first in
.BR MANPATH ,
with an empty entry that keeps man's own search path after it, unless the prefix is
.I /usr
or
.IR /usr/local .
.PP
The script that
.B shell\-complete
writes holds the same function, running the binary that wrote it, and the completion:
loaded with
.B source
(in elvish
.BR "eval (slurp < \fIfile\fP)" ,
in PowerShell
.BR ". \fIfile\fP" ),
it gives the shell what the line above gives.
.SH "NAMES AND PATHS ON A TERMINAL"
When standard output or standard error is a terminal, the names and paths shown on it have their
control characters (C0, DEL and C1), bidirectional controls and the format characters that
show as nothing (such as U+200B, U+FEFF, the tags and U+2028) written as
.BI \eu{ hex }
escapes, so that a directory's name cannot move the cursor, set the window title, reorder the
line or pass for another;
.B list \-\-json
writes them as JSON
.B \eu
escapes, which stand for the same characters.
Output to a pipe or a file holds names and paths exactly as they are.
Completion offers no name that holds such a character.
.SH FILES
.TP
.I \(ti/.ravo.json
The store: the named locations, the mark and the directory stack, as JSON.
It is read at the start of each run and written back at its end, unless the file already holds
exactly the text that would be written; a run that changes nothing then leaves it untouched.
.TP
.I \(ti/.ravo.json.lock
Locked while a run reads and writes the store, so that runs started at the same time take turns.
.TP
.I \(ti/.ravocmd
The command file when
.B RAVO_COMMAND_FILE
is unset or empty: written by a command that travels.
Each run that gets past its arguments first removes one left from an earlier run.
.TP
.I \(ti/.local/share/ravo
Where
.B shell\-complete
writes a completion script unless
.B \-\-dir
is given.
.SH ENVIRONMENT
.TP
.B HOME
The home directory, which holds the files above.
When it is unset or empty, the home directory of the user's account is used.
.TP
.B SHELL
The shell that
.B shell\-complete
writes a script for when
.B \-\-shell
is not given; its last path component names it.
.TP
.B NO_COLOR
When set and not empty, help and error texts are never styled.
.TP
.B CLICOLOR_FORCE
When set and not empty (and
.B NO_COLOR
is not), help and error texts are styled even when they do not go to a terminal.
.TP
.B CLICOLOR
Set to 0, turns styling off; set to anything else, turns it on for a terminal.
.TP
.B TERM
Texts going to a terminal are styled when it is set and is not
.BR dumb .
.TP
.B CI
When set, even empty, texts going to a terminal are styled.
.TP
.B RAVO_COMMAND_FILE
When set and not empty, the path of the command file for the run, in place of
.IR \(ti/.ravocmd :
the file that a command that travels writes, that the start of the run removes when an earlier
run left it, and that the trace lines name.
As
.IR /dev/fd/ N,
it names descriptor
.IR N ,
which receives the line only when it is a pipe or a file without a name, and from which nothing
is removed.
The shell functions set it, for the binary alone, to
.IR /dev/fd/3 ,
a pipe that the function reads.
.TP
.B RAVO_MOVE_LINK
When set and not empty, an absolute path: a command that travels makes it a symbolic link to
the directory (made absolute) instead of writing the command file.
The directory that holds the link is made, with mode 0700, when it is missing; it must belong to
the user and be writable by nobody else, and every directory above it must belong to root or
the user and be writable by nobody else unless it is sticky.
A link already at the path is replaced; anything else there makes the travel fail.
The functions for nushell and tcsh set it.
.TP
.B RAVO_BIN
Read by the shell functions and the completion scripts only: the ravo binary to run instead of
the installed one.
.SH "EXIT STATUS"
.TP
.B 0
The run did what it was asked.
This includes
.B forget
of a name that is not in the store, which is not there afterwards either.
.TP
.B 1
The run could not do what it was asked:
.B go
with a name that is no location,
.B path
or
.B ravo
.I name
with a name that is neither a location nor a directory,
.B push
of such a name,
.B recall
with nothing marked,
.B pop
with an empty stack,
a travel that fails (to a directory that no longer exists, or with a command file that cannot
be written),
or no arguments at all.
The reason is printed and the store is saved as after any other run;
.BR path ,
.B recall \-\-peek
and
.B pop \-\-peek
then print nothing on standard output.
Also a
.B \-\-dir
of
.B shell\-complete
that is not a directory; then the store is not saved.
.TP
.B 2
A usage error: an unknown option or command, a missing or surplus argument, or a value that is
not valid.
Help and the version also end a run early, with status 0.
.TP
.B 101
A fatal error, such as a store file that cannot be read or written.
The store is not saved.
.PP
The shell function returns the status of the binary; when the binary succeeded but the move did
not (the directory went away in between, or the command file was not one that ravo writes), it
returns a failure status.
.SH NOTES
A leading
.B @
has no special meaning: it is part of the name, as any other character is.
.B ravo path @proj
looks for a location named
.B @proj
and then for a directory of that name, never for the location
.BR proj .
.SH EXAMPLES
.RS
.nf
$ \fBravo set proj \(ti/src/project\fP     # name a directory
$ \fBravo proj\fP                        # travel there
$ \fBravo mark\fP                        # remember this directory
$ \fBravo push /tmp\fP                   # go to /tmp, remembering this one
$ \fBravo pop\fP                         # and back again
$ \fBravo recall\fP                      # back to the mark
$ \fBd=$(ravo path proj) && cp notes.txt "$d"\fP  # use a location in other commands
$ \fBravo list \-\-json\fP                 # everything, for scripts
.fi
.RE
.SH AUTHORS
The ravo developers.
.SH COPYRIGHT
Copyright \(co 2026 The ravo developers.
Released under the MIT licence: see the file
.I LICENSE
in the sources, or
.I /usr/share/doc/ravo/copyright
where a package installed it.
)roff";

// `text` as roff input: backslashes, quotes, backquotes and the dashes of options written as
// escapes, so that groff prints them as typed; a line that would start with a control character
// is guarded.
std::string roff_escape(std::string_view text) {
  std::string out;
  char previous = ' ';
  for (const char c : text) {
    switch (c) {
      case '\\':
        out += "\\e";
        break;
      case '\'':
        out += "\\(aq";
        break;
      case '`':
        out += "\\(ga";
        break;
      // A double quote would group or end a macro's arguments.
      case '"':
        out += "\\(dq";
        break;
      case '~':
        out += "\\(ti";
        break;
      case '-':
        // A dash that starts a word starts an option ("--peek") and must stay a minus sign;
        // inside a word it is a hyphen.
        if (previous == ' ' || previous == '\n' || previous == '-' || previous == '(' ||
            previous == '[' || previous == '|') {
          out += "\\-";
        } else {
          out += '-';
        }
        break;
      default:
        out += c;
    }
    previous = c;
  }
  return out;
}

// Lines of text with their leading and trailing blanks removed and any line that begins with a
// period guarded, ready to stand between macros.
std::string text_lines(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    std::string_view line = text.substr(start, end - start);
    while (!line.empty() && line.front() == ' ') {
      line.remove_prefix(1);
    }
    while (!line.empty() && line.back() == ' ') {
      line.remove_suffix(1);
    }
    if (!line.empty()) {
      if (line.front() == '.') {
        out += "\\&";
      }
      out += roff_escape(line);
      out += '\n';
    }
    start = end + 1;
  }
  return out;
}

// The paragraph of `command`'s help text that starts with `paragraph` as the manual words it.
std::string_view manual_wording(std::string_view command, std::string_view paragraph) {
  for (const ManualWording& wording : k_manual_wordings) {
    if (wording.command == command && paragraph.starts_with(wording.help_start)) {
      return wording.manual;
    }
  }
  return paragraph;
}

// A help text of `command` that may hold paragraphs (separated by an empty line), as roff
// paragraphs.
std::string paragraphs(std::string_view command, std::string_view text) {
  std::string out;
  std::size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    std::size_t end = text.find("\n\n", start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    const std::string lines = text_lines(manual_wording(command, text.substr(start, end - start)));
    if (!lines.empty()) {
      if (!first) {
        out += ".PP\n";
      }
      out += lines;
      first = false;
    }
    start = end + 2;
  }
  return out;
}

// The arguments of `command` that help lists: positionals by position, then named arguments by
// display order; hidden ones are left out.
std::vector<const Arg*> listed_args(const Command& command) {
  std::vector<const Arg*> listed = ravo::visible_positionals(command);
  const std::vector<const Arg*> options = ravo::visible_options(command);
  listed.insert(listed.end(), options.begin(), options.end());
  return listed;
}

// A positional as it appears in a synopsis: "\fIname\fR", "[\fIpath\fR]" or "[\fICOMMAND\fR...]".
std::string positional_synopsis(const Arg& arg) {
  std::string text = "\\fI" + roff_escape(ravo::value_name_of(arg)) + "\\fR";
  if (arg.multiple) {
    text += "...";
  }
  return arg.required ? text : "[" + text + "]";
}

// The forms of a named argument joined by `separator`, as in "\fB\-a\fR, \fB\-\-all\fR", with
// its value placeholder.
std::string option_forms(const Arg& arg, std::string_view separator = ", ") {
  std::string text;
  if (arg.short_name != 0) {
    text += "\\fB\\-" + roff_escape(std::string(1, arg.short_name)) + "\\fR";
  }
  if (!arg.long_name.empty()) {
    if (!text.empty()) {
      text += separator;
    }
    text += "\\fB\\-\\-" + roff_escape(arg.long_name) + "\\fR";
  }
  if (ravo::takes_value(arg)) {
    text += " \\fI" + roff_escape(ravo::value_name_of(arg)) + "\\fR";
  }
  return text;
}

// The synopsis line of one command: its name, its options (help aside) and its positionals.
std::string command_synopsis(const Command& command) {
  std::string text = "\\fBravo " + roff_escape(command.name) + "\\fR";
  for (const Arg* arg : listed_args(command)) {
    if (arg->position == 0 && arg->action != Action::print_help) {
      text += " [" + option_forms(*arg, "|") + "]";
    }
  }
  for (const Arg* arg : listed_args(command)) {
    if (arg->position > 0) {
      text += " " + positional_synopsis(*arg);
    }
  }
  return text;
}

// The tagged paragraphs for the listed arguments of `command`.
std::string argument_list(const Command& command) {
  std::string out;
  for (const Arg* arg : listed_args(command)) {
    out += ".TP\n";
    out += arg->position > 0 ? "\\fI" + roff_escape(ravo::value_name_of(*arg)) + "\\fR"
                             : option_forms(*arg);
    out += '\n';
    out += text_lines(arg->help);
    if (arg->value_type == ValueType::choice) {
      out += "One of:";
      for (std::size_t i = 0; i < arg->choices.size(); ++i) {
        out += (i == 0 ? " \\fB" : ", \\fB") + roff_escape(arg->choices[i]) + "\\fR";
      }
      out += ".\n";
    }
  }
  return out;
}

// One subsection per command: synopsis, about, visible aliases, arguments and closing text.
std::string command_section(const Command& command) {
  std::string out = ".SS \"" + roff_escape(command.name) + "\"\n";
  out += ".B ravo " + roff_escape(command.name) + "\n";
  for (const Arg* arg : listed_args(command)) {
    if (arg->position == 0 && arg->action != Action::print_help) {
      out += "[" + option_forms(*arg, "|") + "]\n";
    }
  }
  for (const Arg* arg : listed_args(command)) {
    if (arg->position > 0) {
      out += positional_synopsis(*arg) + "\n";
    }
  }
  out += ".PP\n";
  out += text_lines(command.about);
  std::vector<std::string_view> aliases = ravo::visible_names(command);
  aliases.erase(aliases.begin());
  if (!aliases.empty()) {
    out += aliases.size() == 1 ? "Alias:" : "Aliases:";
    for (std::size_t i = 0; i < aliases.size(); ++i) {
      out += (i == 0 ? " \\fB" : ", \\fB") + roff_escape(aliases[i]) + "\\fR";
    }
    out += ".\n";
  }
  out += argument_list(command);
  if (!command.after_help.empty()) {
    out += ".PP\n";
    out += paragraphs(command.name, command.after_help);
  }
  return out;
}

// Whether the help text of the wording's command has a paragraph that the wording replaces.
bool help_has_paragraph(const Command& root, const ManualWording& wording) {
  for (const Command& command : root.commands) {
    if (command.name != wording.command) {
      continue;
    }
    const std::string_view text = command.after_help;
    for (std::size_t at = text.find(wording.help_start); at != std::string_view::npos;
         at = text.find(wording.help_start, at + 1)) {
      if (at == 0 || text.substr(0, at).ends_with("\n\n")) {
        return true;
      }
    }
  }
  return false;
}

// `items` joined as a sentence lists them: "a, b and c".
std::string listing(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) {
      text += i + 1 == items.size() ? " and " : ", ";
    }
    text += items[i];
  }
  return text;
}

// Which file holds each shell's function, and the line that loads it from the shell's start-up
// file, for every shell of the table.
std::string shell_functions() {
  std::vector<std::string> titles;
  std::vector<std::string> files;
  for (const ravo::ShellInfo& info : ravo::k_shells) {
    titles.push_back(roff_escape(info.title));
    files.push_back(".I init." + roff_escape(info.function_file));
  }
  std::string out = "The functions for " + listing(titles) + " are installed as\n";
  // One file name a line, each with its punctuation attached: ".IR init.bash ," and so on.
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i + 2 < files.size()) {
      out += ".IR" + files[i].substr(2) + " ,\n";
    } else if (i + 2 == files.size()) {
      out += files[i] + "\nand\n";
    } else {
      out += files[i] + "\n";
    }
  }
  out += R"(in the directory
.I share/ravo
of the installation prefix
.RI ( prefix
below, for example
.I /usr
or
.IR \(ti/.local ).
Load the one for your shell from its start-up file; the line does nothing once the file is gone:
)";
  // The lines are to be typed as they are: not hyphenated where they break.
  out += ".nh\n";
  for (const ravo::ShellInfo& info : ravo::k_shells) {
    // The path in the shell's quotes, as the line is typed; "prefix" stands for the directory.
    constexpr std::string_view k_prefix = "@PREFIX@";
    const std::string word = roff_escape(
        info.quote(std::string(k_prefix) + "/share/ravo/init." + std::string(info.function_file)));
    const std::string file = ravo::substitute(word, {{k_prefix, "\\fIprefix\\fP"}});
    out += ".TP\n" + roff_escape(info.startup) + "\n";
    out += ".B " + ravo::fill(roff_escape(info.load_line), {file, file}) + "\n";
    if (info.shell == ravo::Shell::fish) {
      out += R"(.br
or nothing: fish loads the same file at its start from
.I \fIprefix\fP/share/fish/vendor_conf.d/ravo.fish
when the prefix is its own,
.IR \(ti/.local ,
or one of
.BR XDG_DATA_DIRS .
)";
    }
  }
  out += ".hy\n";
  return out;
}

// The whole page.
std::string manual_page(const Command& root) {
  std::string about(root.about);
  if (!about.empty() && about.back() == '.') {
    about.pop_back();
  }
  std::string out;
  out += ".\\\" ravo(1), generated from the command-line grammar by tools/manpage.cpp.\n";
  // The footer names the program as `ravo --version` does, without its line feed.
  std::string version = render_version(root);
  if (!version.empty() && version.back() == '\n') {
    version.pop_back();
  }
  out += ".TH RAVO 1 \"\" \"" + roff_escape(version) + "\" \"User Commands\"\n";
  out += ".SH NAME\n";
  out += "ravo \\- " + roff_escape(about) + "\n";

  out += ".SH SYNOPSIS\n.nf\n";
  out += "\\fBravo\\fR";
  for (const Arg* arg : listed_args(root)) {
    if (arg->position > 0) {
      out += " " + positional_synopsis(*arg);
    }
  }
  out += "\n";
  for (const Command* command : ravo::visible_commands(root)) {
    out += command_synopsis(*command) + "\n";
  }
  for (const Arg* arg : listed_args(root)) {
    if (arg->position == 0) {
      out += "\\fBravo\\fR " + option_forms(*arg, "|") + "\n";
    }
  }
  out += ".fi\n";

  out += ".SH DESCRIPTION\n";
  out += R"(.B ravo
moves your shell between directories by name.
It gives directories short names, marks one directory to come back to, and keeps a stack of
directories to push and pop; for each it prints the path or travels there.
It also lists all of it, as text or as JSON, and writes completion scripts for itself.
.PP
Given no command,
.B ravo
takes its first argument as the name of a location or, failing that, as a directory,
and travels there.
Travelling needs the shell function described under
.BR "SHELL INTEGRATION" .
)";

  out += ".SH OPTIONS\n";
  out += argument_list(root);

  out += ".SH COMMANDS\n";
  for (const Command* command : ravo::visible_commands(root)) {
    out += command_section(*command);
  }
  out += k_closing_sections_start;
  out += shell_functions();
  out += k_closing_sections_rest;
  return out;
}

}  // namespace

// Writes the page for the grammar of this build to the file named by the one argument.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: ravo_manpage OUTPUT_FILE\n", stderr);
    return 2;
  }
  const Command root = ravo::build_ravo_cmd();
  // A wording whose paragraph is gone would let a changed help text into the manual unread.
  for (const ManualWording& wording : k_manual_wordings) {
    if (!help_has_paragraph(root, wording)) {
      std::fprintf(stderr, "ravo_manpage: the help text of '%.*s' has no paragraph '%.*s'\n",
                   static_cast<int>(wording.command.size()), wording.command.data(),
                   static_cast<int>(wording.help_start.size()), wording.help_start.data());
      return 1;
    }
  }
  const std::string page = manual_page(root);
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file << page;
  file.close();
  if (!file) {
    std::fprintf(stderr, "ravo_manpage: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
