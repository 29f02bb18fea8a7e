// The reader's failure for a value of the wrong type, "invalid type: <found>, expected <what>",
// which shows the value found: a keyword, a string, a sequence, a map, or a number as the
// reader takes it (an integer as written, anything else as the nearest double).
#pragma once

#include "store/json_lexer.hpp"

#include <string_view>

namespace ravo::json {

// Fails with the invalid-type error for the value under the cursor, which is read first (a
// bracket is not): its own syntax errors come first.
[[gnu::cold]] bool fail_invalid_type(Reader& reader, std::string_view expected);

}  // namespace ravo::json
