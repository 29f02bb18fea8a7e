// Listing the store as text or JSON.
#pragma once

#include "commands/handler.hpp"
#include "report/fatal.hpp"
#include "store/ravo_store.hpp"
#include "store/store_json.hpp"
#include "util/text.hpp"

#include <string>

namespace ravo {

/// The text listing: three titled sections, names sorted byte-wise, names and paths as plain text
/// for `display`. Handed to `sink` in pieces, so that a large listing never has to be in memory
/// whole.
void write_listing(const RavoStore& store, const TextSink& sink,
                   Display display = Display::verbatim);

/// The whole text listing in one string.
std::string render_listing(const RavoStore& store, Display display = Display::verbatim);

/// Prints the text listing, or with `json` the store as indented JSON; fatal when the store
/// cannot be written as JSON.
Ending handle_list_cmd(const Run& run);

}  // namespace ravo
