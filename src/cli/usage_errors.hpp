// The usage errors of the parser: each text that ends a run with status 2, whole, with the tips
// and the usage line that follow its message.
#pragma once

#include "cli/grammar.hpp"
#include "cli/style.hpp"
#include "util/output.hpp"

#include <string_view>
#include <vector>

namespace ravo {

/// Help, version or a usage error: the text, its stream and the exit status.
struct ParseExit {
  StyledText text;
  Stream stream = Stream::out;
  Exit status = Exit::ok;
};

/// "error: MESSAGE", each tip as "tip: TIP" after a blank line, then the usage line of
/// `usage_of` (none when null) and the pointer to --help, on standard error with status 2.
ParseExit usage_error(const StyledText& message, const std::vector<StyledText>& tips,
                      const Command* usage_of);

/// The tip for passing a word that looks like an option as a value: "use '-- WORD'".
StyledText trailing_value_tip(std::string_view word);

/// A tip that names something similar that exists: "a similar argument exists: 'WORD'".
StyledText similar_tip(std::string_view what, std::string_view word);

/// "unexpected argument 'SHOWN' found", with `tips`.
ParseExit unknown_argument(const Command& command, std::string_view shown,
                           const std::vector<StyledText>& tips = {});

/// The value of `arg` that is missing (`bad_value` empty) or not one that it takes.
ParseExit value_error(const Arg& arg, std::string_view bad_value);

/// A value for `arg`, a flag, attached with "=": "unexpected value 'VALUE' for '--flag' found".
ParseExit unexpected_value(const Command& command, const Arg& arg, std::string_view value);

/// An argument that is not UTF-8.
ParseExit invalid_utf8(const Command& command);

/// `arg` given twice.
ParseExit used_twice(const Command& command, const Arg& arg);

/// A word that is no subcommand of `command`, with the `similar` ones as a tip.
ParseExit unrecognized_subcommand(const Command& command, std::string_view word,
                                  const std::vector<std::string_view>& similar);

/// A subcommand's name after "--", where it is a value: the tip says to remove the "--".
ParseExit subcommand_after_separator(const Command& command, std::string_view word);

/// The required arguments of `command` that are `missing`.
ParseExit missing_arguments(const Command& command, const std::vector<const Arg*>& missing);

}  // namespace ravo
