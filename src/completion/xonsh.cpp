// The xonsh completion: a completer for the command ravo that walks the words before the cursor
// the way the parser does, over tables of the grammar, then offers what the grammar allows there.
#include "completion/completion.hpp"
#include "completion/shells.hpp"
#include "util/shell_quote.hpp"
#include "util/text.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace ravo {
namespace {

// The completer: {0} is the function prefix, {1} the program, quoted, {2} the variable that asks
// the program for its location names, {3} the root's id, quoted, and {4} the binary, quoted. The
// tables `{0}_commands` come before it.
constexpr std::string_view k_completer = R"XSH(
def {0}_define():
    import os
    import re
    import subprocess

    from xonsh.built_ins import XSH
    from xonsh.completers.completer import add_one_completer
    from xonsh.completers.tools import RichCompletion, contextual_command_completer

    commands = {0}_commands
    bare = re.compile(r"[A-Za-z0-9_@%+=:,./-]+")

    def location_names():
        """The location names that {1} has stored: runs the binary that RAVO_BIN names, or else
        the one this completion was written for, whether or not it is on PATH. The variable
        makes it print them and exit before its run begins."""
        binary = XSH.env.get("RAVO_BIN") or {4}
        environment = XSH.env.detype()
        environment["{2}"] = "1"
        try:
            done = subprocess.run(
                [binary],
                env=environment,
                stdin=subprocess.DEVNULL,
                stdout=subprocess.PIPE,
                stderr=subprocess.DEVNULL,
                timeout=10,
            )
        except (OSError, subprocess.SubprocessError):
            return []
        return [name for name in os.fsdecode(done.stdout).split("\n") if name]

    def directories(prefix):
        """The directories whose paths start with `prefix`, each with its slash."""
        head, _, start = prefix.rpartition("/")
        if prefix.startswith("/") and not head:
            head = "/"
        elif head:
            head += "/"
        try:
            entries = list(os.scandir(os.path.expanduser(head) if head else "."))
        except OSError:
            return []
        found = []
        for entry in entries:
            if not entry.name.startswith(start):
                continue
            if entry.name.startswith(".") and not start.startswith("."):
                continue
            try:
                if entry.is_dir():
                    found.append(head + entry.name + "/")
            except OSError:
                continue
        return found

    def written(word):
        """`word` as xonsh reads it back as one argument: bare, in quotes, or, as quotes still
        expand $NAME, as a Python string in @(...) when it holds a "$"."""
        if bare.fullmatch(word) and not word.startswith("="):
            return word
        literal = "'" + word.replace("\\", "\\\\").replace("'", "\\'") + "'"
        return f"@({literal})" if "$" in word else literal

    def values(kind, ended, prefix):
        """What a value of the given kind completes to."""
        if kind is None:
            return []
        what = kind[0]
        if what == "words":
            return list(kind[1])
        if what == "directories":
            return directories(prefix)
        names = location_names()
        offered = [name for name in names if not name.startswith("-")]
        dashed = [name for name in names if name.startswith("-")]
        # A name that begins with "-" would be taken for an option: with "separator" such names
        # come once "--" is on the line, and before that "--" itself is offered; with
        # "left-out" they are not offered.
        if kind[1] == "separator" and dashed:
            if ended:
                offered += dashed
            elif prefix in ("", "-", "--"):
                offered.append("--")
        if what == "names and directories":
            offered += directories(prefix)
        return offered

    @contextual_command_completer
    def complete(command):
        if command.arg_index < 1 or not command.args or command.args[0].value != {1}:
            return None
        node = commands[{3}]
        positional = 0
        ended = False
        pending = None
        for arg in command.args[1 : command.arg_index]:
            word = arg.value
            if pending is not None:
                pending = None
                continue
            if not ended:
                if word == "--":
                    ended = True
                    continue
                if word.startswith("-") and len(word) > 1:
                    if word in node["values"]:
                        pending = node["values"][word]
                    continue
                if positional == 0 and word in node["children"]:
                    node = commands[node["children"][word]]
                    continue
            positional += 1
        prefix = command.prefix
        candidates = []
        if pending is not None:
            candidates = values(pending, ended, prefix)
        elif not ended and prefix.startswith("--") and "=" in prefix:
            option, _, rest = prefix.partition("=")
            kind = node["values"].get(option)
            candidates = [option + "=" + value for value in values(kind, ended, rest)]
        elif not ended and prefix.startswith("-"):
            candidates = list(node["options"])
            kind = node["positions"].get(positional + 1)
            if kind is not None and kind[0] != "words":
                candidates += [value for value in values(kind, ended, prefix) if value == "--"]
        else:
            if positional == 0 and not ended:
                candidates = list(node["offered"])
            candidates += values(node["positions"].get(positional + 1), ended, prefix)
        replaced = len(command.raw_prefix)
        offered = {
            RichCompletion(
                written(word),
                display=word,
                prefix_len=replaced,
                append_space=not word.endswith("/"),
            )
            for word in candidates
            if word.startswith(prefix)
        }
        if not offered:
            # Nothing else may offer anything here: not xonsh's file names.
            raise StopIteration
        return offered

    add_one_completer({1}, complete, "start")


{0}_define()
del {0}_define
del {0}_commands
)XSH";

// The value of `arg` (declared on `owner`) as the completer's tables give it: None, or a tuple of
// the kind and what it needs.
std::string value_kind(const Command& grammar, const Command& owner, const Arg& arg) {
  // Depends on the owning command, not on the argument, and ends up in only the two name kinds
  // below. The completer reads it as kind[1] and compares it with the word "separator"; with
  // another word there, names that begin with "-" are dropped.
  const std::string mode = python_quoted(dash_names_word(dash_names(grammar, owner)));
  switch (value_completion(owner, arg)) {
    case ValueCompletion::nothing:
      return "None";
    case ValueCompletion::choices: {
      std::string list;
      for (const std::string_view choice : arg.choices) {
        // The comma after each item keeps the inner parentheses a tuple. One choice "a" gives
        // ("words", ("a", )); without the comma that would be a plain string, and list(kind[1]) in
        // the completer would split it into letters. No choices give (), an empty tuple.
        list += python_quoted(choice) + ", ";
      }
      return "(\"words\", (" + list + "))";
    }
    case ValueCompletion::directories:
      // The comma makes this a tuple of one. Without it the completer's kind[0] would be the
      // letter "d" and match no kind.
      return "(\"directories\",)";
    case ValueCompletion::location_names:
      // The names themselves are not written into the table: the completer runs the binary for
      // them at completion time, so the script need not be rendered again when the stored
      // locations change.
      return "(\"names\", " + mode + ")";
    case ValueCompletion::locations_and_directories:
      // The completer tests for this exact string to add directories after the names, so the two
      // spellings must change together.
      return "(\"names and directories\", " + mode + ")";
    case ValueCompletion::command_names: {
      std::string list;
      // Taken from the root grammar whichever command owns the argument, and by main name alone,
      // so aliases are not offered as values. The list is fixed when the script is rendered.
      for (const Command& command : grammar.commands) {
        list += python_quoted(command.name) + ", ";
      }
      return "(\"words\", (" + list + "))";
    }
  }
  // Each case above returns, so only a value that no case names gets here; it is then treated like
  // an argument with nothing to offer.
  return "None";
}

}  // namespace

// Builds the script in three parts: a heading, the grammar as one Python dictionary, and the
// completer. The dictionary must come before the completer, whose last lines call the define
// function at once and then delete both global names; the registered completer goes on using the
// dictionary through its local name `commands`.
std::string render_xonsh(const Command& grammar, std::string_view program,
                         std::string_view binary) {
  // The table's name below and the {0} of the completer both come from this prefix. If they
  // differed, the script would stop with a NameError when it is loaded.
  const std::string function = "__" + identifier(program);
  const std::vector<CommandNode> nodes = command_nodes(grammar, program);

  std::string script = fill("\n# xonsh completion for {}.\n\n", {program});
  // For each command: the option words it offers, the options that take a value (hidden ones
  // too) with what their value completes to, the words that select each child, the child words
  // it offers, and what each positional argument completes to, by position.
  script += "# The grammar, command by command.\n" + function + "_commands = {\n";
  // The dictionary is flat: each command is one entry under its id, and the tree survives only as
  // ids in "children", which the completer follows from entry to entry.
  for (const CommandNode& node : nodes) {
    const Command& command = *node.command;
    script += "    " + python_quoted(node.id) + ": {\n";
    script += "        \"options\": (";
    // Only what is offered for a word that starts with "-". The completer does not consult this
    // list while walking the earlier words; it uses "values" there.
    for (const std::string& word : offered_option_words(command)) {
      script += python_quoted(word) + ", ";
    }
    script += "),\n        \"values\": {";
    // The kind is worked out once for each option and repeated under each of its spellings, since
    // the completer looks up the word exactly as typed. For "--dir=x" at the cursor it looks up
    // the part before the "="; as an earlier word, "--dir=x" matches no key, so the word after it
    // is not taken for its value.
    for (const Arg* arg : value_options(command)) {
      const std::string kind = value_kind(grammar, command, *arg);
      for (const std::string& word : option_words(*arg)) {
        script += python_quoted(word) + ": " + kind + ", ";
      }
    }
    script += "},\n        \"children\": {";
    for (const Command& child : command.commands) {
      // Must equal the id that command_nodes gives the child, as the completer uses it as a key
      // without checking; a mismatch raises a KeyError once the child's name is typed. A parent id
      // "ravo" and a child identifier "add" give "ravo__add".
      const std::string id = node.id + "__" + identifier(child.name);
      // Each word that selects the child maps to the same id, including those that "offered"
      // leaves out, so a word that is never suggested still leads to the right options once typed.
      // The completer consults this map only before the first positional argument and before "--".
      for (const std::string_view word : all_words(child)) {
        script += python_quoted(word) + ": " + python_quoted(id) + ", ";
      }
    }
    script += "},\n        \"offered\": (";
    // Suggested only while no positional argument has been counted and no "--" has been seen; the
    // values of the first positional argument are added to them.
    for (const std::string_view word : offered_child_words(command)) {
      script += python_quoted(word) + ", ";
    }
    script += "),\n        \"positions\": {";
    for (const Arg* arg : positional_chain(command)) {
      // The key is written without quotes because the completer looks it up as an integer, the
      // count of positional words so far plus one: with one already typed it asks for 2. A
      // position with no entry yields None there, and so no values.
      script += std::to_string(arg->position) + ": " + value_kind(grammar, command, *arg) + ", ";
    }
    script += "},\n    },\n";
  }
  script += "}\n";
  // The placeholders are numbered because the Python text has braces of its own, such as
  // {literal}. Values 1, 3 and 4 stand as whole Python expressions and need their quotes; value 2
  // goes inside quotes that the template already has, so it is passed bare. The walk starts at the
  // first node's id, so command_nodes must return at least one node and put the root first.
  script += substitute(k_completer, {{"{0}", function},
                                     {"{1}", python_quoted(program)},
                                     {"{2}", k_location_names_variable},
                                     {"{3}", python_quoted(nodes.front().id)},
                                     {"{4}", python_quoted(binary)}});
  return script;
}

}  // namespace ravo
