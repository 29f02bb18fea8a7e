// RavoStore to and from JSON text: one reader for both the object and the array form, and the
// compact (store file) and pretty (list --json) writers.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "store/json_error.hpp"
#include "store/ravo_store.hpp"

namespace ravo {

/// Reads a whole store from `text` (UTF-8). Stops at the first error; never a partial record.
std::expected<RavoStore, JsonError> parse_store(std::string_view text);

/// The compact text of the store file. Fails when a path is not valid UTF-8.
std::expected<std::string, JsonError> format_store_compact(const RavoStore& store);

/// The two-space indented text that list --json prints (no final line feed). Fails when a path
/// is not valid UTF-8.
std::expected<std::string, JsonError> format_store_pretty(const RavoStore& store);

}  // namespace ravo
