// Comparing the compact text of a store with the file it would be saved to.
#include "store/unchanged_store.hpp"

#include "store/store_bytes.hpp"
#include "store/store_json.hpp"
#include "util/os.hpp"

#include <cstring>
#include <string_view>
#include <utility>

#include <sys/stat.h>

namespace ravo {

bool holds_compact_text(int fd, const RavoStore& store) {
  struct stat info {};
  if (retry_interrupted([&] { return ::fstat(fd, &info); }) != 0 || !S_ISREG(info.st_mode)) {
    return false;
  }
  const StoreOrigin& origin = store.origin;
  const std::string_view loaded(origin.start, origin.start != nullptr ? origin.size : 0);
  // A private mapping that was never written shows the file as it is now, not as it was, so
  // while the same file has the same size the loaded mapping is its current content. The table
  // must still own the mapping: a copy of the store has only the copied origin.
  const bool loaded_is_current = origin.start != nullptr &&
                                 origin.device == static_cast<std::uint64_t>(info.st_dev) &&
                                 origin.inode == static_cast<std::uint64_t>(info.st_ino) &&
                                 static_cast<std::uint64_t>(info.st_size) == origin.size &&
                                 store.locations.is_checked_utf8(loaded);
  FileBytes read_now;
  std::string_view current = loaded;
  if (!loaded_is_current) {
    std::expected<FileBytes, IoError> bytes =
        read_store_bytes(fd, info, FileBytes::Mapping::allowed);
    if (!bytes) {
      return false;
    }
    read_now = std::move(*bytes);
    current = read_now.view();
  }
  std::size_t matched = 0;
  bool same = true;
  const std::expected<void, JsonError> made =
      write_store_compact(store, [&](std::string_view piece) {
        if (!same) {
          return;
        }
        const char* const at = current.data() + matched;
        // An unchanged table's text is handed over as the very bytes it was read from.
        same = piece.size() <= current.size() - matched &&
               (piece.empty() || piece.data() == at ||
                std::memcmp(piece.data(), at, piece.size()) == 0);
        matched += piece.size();
      });
  return made && same && matched == current.size();
}

}  // namespace ravo
