// Listing the store as text or JSON.
#pragma once

#include "cli/matches.hpp"
#include "store/ravo_store.hpp"

#include <cstdint>
#include <string>

namespace ravo {

/// The text listing: three titled sections, names sorted byte-wise.
std::string render_listing(const RavoStore& store);

/// Prints the text listing, or with `json` the store as indented JSON.
void handle_list_cmd(const Matches& matches, const RavoStore& store, std::uint8_t debug);

}  // namespace ravo
