// The nushell completion: the completer of the wrapper's arguments, which walks the words before
// the cursor the way the parser does, over tables of the grammar, then offers what the grammar
// allows there.
#include "completion/completion.hpp"
#include "completion/shells.hpp"
#include "util/shell_quote.hpp"
#include "util/text.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace ravo {
namespace {

// The completer: {0} is the function prefix, {1} the variable that asks the program for its
// location names, {2} the root's id, quoted, and {3} the binary, quoted. The table
// `{0}_commands` comes before it.
constexpr std::string_view k_completer = R"NU(
# The location names that the program has stored: runs the binary that RAVO_BIN names, or else
# the one this completion was written for, whether or not it is on PATH. The variable makes it
# print them and exit before its run begins.
def {0}_location_names [] {
    let bin = if ($env.RAVO_BIN? | default "" | is-empty) { {3} } else { $env.RAVO_BIN }
    try {
        with-env {{1}: "1"} { ^$bin | complete } | get stdout | lines | where {|name| $name != "" }
    } catch {
        []
    }
}

# The directories whose paths start with `prefix`, each with its slash.
def {0}_directories [prefix: string] {
    let slash = ($prefix | str index-of --end "/")
    let head = if $slash < 0 { "" } else { $prefix | str substring 0..$slash }
    let start = if $slash < 0 { $prefix } else { $prefix | str substring ($slash + 1).. }
    let dir = if $head == "" { "." } else { $head | path expand }
    try {
        ls --all $dir | where type == dir | get name | each {|path| $path | path basename }
        | where {|name| ($name | str starts-with $start) and (($start | str starts-with ".") or not ($name | str starts-with ".")) }
        | each {|name| $"($head)($name)/" }
    } catch {
        []
    }
}

# What a value of `kind` completes to.
def {0}_values [kind: any, ended: bool, prefix: string] {
    if $kind == null { return [] }
    match $kind.what {
        "words" => { $kind.words }
        "directories" => { {0}_directories $prefix }
        _ => {
            let names = ({0}_location_names)
            mut offered = ($names | where {|name| not ($name | str starts-with "-") })
            let dashed = ($names | where {|name| $name | str starts-with "-" })
            # A name that begins with "-" would be taken for an option: with "separator" such
            # names come once "--" is on the line, and before that "--" itself is offered; with
            # "left-out" they are not offered.
            if $kind.mode == "separator" and ($dashed | is-not-empty) {
                if $ended {
                    $offered = ($offered | append $dashed)
                } else if $prefix in ["" "-" "--"] {
                    $offered = ($offered | append "--")
                }
            }
            if $kind.what == "names and directories" {
                $offered = ($offered | append ({0}_directories $prefix))
            }
            $offered
        }
    }
}

# `word` as nushell reads it back as one argument: bare, or as a string in double quotes.
def {0}_written [word: string] {
    if ($word =~ '^[A-Za-z0-9_@%+=:,./-]+$') { $word } else { $word | to nuon }
}

# The completer of the wrapper's arguments, given the command line up to the cursor. Words are
# split at blanks: a quoted word before the cursor that holds one counts as two.
def {0}_complete [context: string] {
    let words = ($context | split row --regex '\s+')
    let prefix = ($words | last)
    mut node = (${0}_commands | get {2})
    mut positional = 0
    mut ended = false
    mut pending = null
    for word in ($words | skip 1 | drop 1) {
        if $pending != null {
            $pending = null
            continue
        }
        if not $ended {
            if $word == "--" {
                $ended = true
                continue
            }
            if ($word | str starts-with "-") and ($word | str length) > 1 {
                if $word in $node.values {
                    $pending = ($node.values | get $word)
                }
                continue
            }
            if $positional == 0 and $word in $node.children {
                $node = (${0}_commands | get ($node.children | get $word))
                continue
            }
        }
        $positional += 1
    }
    let at = ($positional + 1 | into string)
    let candidates = if $pending != null {
        {0}_values $pending $ended $prefix
    } else if (not $ended) and ($prefix | str starts-with "--") and ($prefix | str contains "=") {
        let option = ($prefix | split row "=" | first)
        let kind = ($node.values | get --optional $option)
        {0}_values $kind $ended ($prefix | str substring (($option | str length) + 1)..)
        | each {|value| $"($option)=($value)" }
    } else if (not $ended) and ($prefix | str starts-with "-") {
        let kind = ($node.positions | get --optional $at)
        let dashes = if $kind != null and $kind.what != "words" {
            {0}_values $kind $ended $prefix | where {|value| $value == "--" }
        } else {
            []
        }
        $node.options | append $dashes
    } else {
        let words = if $positional == 0 and (not $ended) { $node.offered } else { [] }
        $words | append ({0}_values ($node.positions | get --optional $at) $ended $prefix)
    }
    let offered = ($candidates | where {|word| $word | str starts-with $prefix } | uniq
        | each {|word| {value: ({0}_written $word), description: $word} })
    {options: {completion_algorithm: prefix, case_sensitive: true, sort: true}, completions: $offered}
}
)NU";

// A list of nushell strings.
template <typename Words>
std::string list(const Words& words) {
  // Opens the list literal; with no words the result is `[]`, which the completer can filter and
  // append to like any other list.
  std::string text = "[";
  for (const auto& word : words) {
    // The bracket alone makes the size 1, so a larger size means that a word is already there and
    // a space must come first.
    text += (text.size() > 1 ? " " : "") + nushell_quoted(word);
  }
  return text + "]";
}

// The value of `arg` (declared on `owner`) as the completer's tables give it: null, or a record
// of the kind and what it needs.
std::string value_kind(const Command& grammar, const Command& owner, const Arg& arg) {
  // Worked out before the switch because two cases use it. It is already quoted, so it goes into
  // the record as it stands. The completer compares it with "separator" to decide whether names
  // that begin with "-" may be offered.
  const std::string mode = nushell_quoted(dash_names_word(dash_names(grammar, owner)));
  // The `what` strings are a contract with `_values` in the completer, which matches "words" and
  // "directories" by name and treats any other kind as location names. A new kind therefore needs
  // its own arm there, or it would fall into the last one, which reads `mode`.
  switch (value_completion(owner, arg)) {
    case ValueCompletion::nothing:
      return "null";
    case ValueCompletion::choices:
      return "{what: \"words\", words: " + list(arg.choices) + "}";
    case ValueCompletion::directories:
      // This record has no `mode`, as the matching arm of the completer uses only the typed
      // prefix.
      return "{what: \"directories\"}";
    case ValueCompletion::location_names:
      return "{what: \"names\", mode: " + mode + "}";
    case ValueCompletion::locations_and_directories:
      // Handled by the same arm as "names"; the completer compares this exact text again to decide
      // whether to append directories, so both spellings must change together.
      return "{what: \"names and directories\", mode: " + mode + "}";
    case ValueCompletion::command_names: {
      // `list` needs a range of words, not of commands, so the names are gathered first. The views
      // point into `grammar`, which outlives them. The completer then treats the names just like
      // fixed choices.
      std::vector<std::string_view> names;
      for (const Command& command : grammar.commands) {
        names.push_back(command.name);
      }
      return "{what: \"words\", words: " + list(names) + "}";
    }
  }
  // Each case above returns, so only a value outside the listed kinds gets here; the completer
  // turns null into an empty list.
  return "null";
}

}  // namespace

// Returns the script as text: first a constant record describing each command, then the completer
// that looks things up in it. The grammar is thus fixed when the script is rendered, while
// location names and directories are fetched at each completion.
std::string render_nushell(const Command& grammar, std::string_view program,
                           std::string_view binary) {
  // The table's name below and the completer's `{0}` are both made from this prefix; if they
  // differed, the completer would look for a table that does not exist.
  const std::string function = "__" + identifier(program);
  // The first node must be the root, since its id is where the completer starts its walk.
  const std::vector<CommandNode> nodes = command_nodes(grammar, program);

  std::string script = fill("# nushell completion for {}.\n\n", {program});
  // For each command: the option words it offers, the options that take a value (hidden ones
  // too) with what their value completes to, the words that select each child, the child words
  // it offers, and what each positional argument completes to, by position.
  script += "# The grammar, command by command.\nconst " + function + "_commands = {\n";
  // The field names written here (`options`, `values`, `children`, `offered`, `positions`) are the
  // ones the completer reads from `$node`, so renaming one means changing both places. A command
  // without options or children still gets the fields, empty, because the completer reads some of
  // them without checking that they exist.
  for (const CommandNode& node : nodes) {
    const Command& command = *node.command;
    script += "    " + nushell_quoted(node.id) + ": {\n";
    // These are offered only once the typed prefix begins with "-"; with an empty prefix the
    // completer gives child words and positional values instead.
    script += "        options: " + list(offered_option_words(command)) + "\n";
    script += "        values: {";
    for (const Arg* arg : value_options(command)) {
      const std::string kind = value_kind(grammar, command, *arg);
      // Each spelling becomes a key of its own with the same kind, because the completer looks up
      // the word exactly as typed. For `--name=ab` it cuts the word at "=", looks up `--name`,
      // completes `ab` and puts `--name=` back in front.
      for (const std::string& word : option_words(*arg)) {
        // The comma after the last entry does no harm, as nushell reads commas in a record as mere
        // separators.
        script += nushell_quoted(word) + ": " + kind + ", ";
      }
    }
    script += "}\n        children: {";
    for (const Command& child : command.commands) {
      // This must come out the same as the id that command_nodes gives the child, since the
      // completer uses it as a key into the outer record. Under a parent with id `p`, a child
      // whose identifier is `list` gets `p__list`; with any other spelling the lookup would fail
      // once the user had typed the child's word.
      const std::string id = node.id + "__" + identifier(child.name);
      // Every word that selects the child maps to one id, so an alias leads to the same record.
      // The completer follows such a word only before the first positional argument and before
      // "--".
      for (const std::string_view word : all_words(child)) {
        script += nushell_quoted(word) + ": " + nushell_quoted(id) + ", ";
      }
    }
    // Kept apart from `children` so that a word can be understood without being suggested. The
    // completer uses this list only while no positional argument has been given and "--" has not
    // appeared.
    script += "}\n        offered: " + list(offered_child_words(command)) + "\n";
    script += "        positions: {";
    for (const Arg* arg : positional_chain(command)) {
      // The position is a quoted string because the completer turns its own count into a string
      // before the lookup. After two positional arguments it asks for "3"; if the chain has no
      // such entry, the lookup gives null and nothing is offered for that place.
      script += nushell_quoted(std::to_string(arg->position)) + ": " +
                value_kind(grammar, command, *arg) + ", ";
    }
    script += "}\n    }\n";
  }
  script += "}\n";
  // Only the completer's text goes through the replacement. The table was appended directly, so a
  // choice or name that happens to contain `{0}` stays as it is. The root's id and the binary are
  // quoted here because the completer uses them as string values, while the prefix and the
  // variable go in bare, as parts of names and as a record key.
  script += substitute(k_completer, {{"{0}", function},
                                     {"{1}", k_location_names_variable},
                                     {"{2}", nushell_quoted(nodes.front().id)},
                                     {"{3}", nushell_quoted(binary)}});
  return script;
}

}  // namespace ravo
