// A reader for one shell word as a POSIX shell (and zsh) reads it, refusing anything that the
// shell would expand, split or run rather than take literally.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ravo::fuzz {

/// The literal text of `word`, written with single quotes, backslash escapes and characters
/// that no shell expands; nothing when any part of it would be expanded, split, globbed or run
/// (including a leading '~' or, for zsh, a leading '='), or when it is empty.
std::optional<std::string> posix_unquote(std::string_view word);

}  // namespace ravo::fuzz
