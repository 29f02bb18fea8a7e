// A save that would write the bytes the store file already holds, and how to tell without writing.
#pragma once

#include "store/ravo_store.hpp"

namespace ravo {

/// True when the open regular file `fd` holds exactly the compact text that a save of `store`
/// would write. The text is compared as it is made, against the file's current bytes: the
/// mapping the store was loaded from when `fd` is still that file at that size (pieces that are
/// views of it need no comparing), else the file read through `fd`. False when the file cannot
/// be read through `fd` or the text cannot be made.
bool holds_compact_text(int fd, const RavoStore& store);

}  // namespace ravo
