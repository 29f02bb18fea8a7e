// Location names for completion scripts, read from the store file and nothing else.
#include "completion/location_names.hpp"

#include "completion/completion.hpp"
#include "store/store_file.hpp"
#include "store/store_home.hpp"
#include "store/store_json.hpp"
#include "util/home.hpp"
#include "util/os.hpp"
#include "util/output.hpp"
#include "util/text.hpp"

#include <algorithm>
#include <cstdlib>
#include <expected>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace ravo {

bool location_names_requested() {
  const std::string variable(k_location_names_variable);
  const char* value = std::getenv(variable.c_str());
  return value != nullptr && std::string_view(value) == "1";
}

std::optional<std::string> location_name_lines(FileBytes store_text) {
  const std::expected<RavoStore, Fatal> store =
      parse_store_file(std::move(store_text), LocationUse::change);
  if (!store) {
    return std::nullopt;
  }
  std::vector<std::string_view> names;
  for (const auto& [name, path] : store->locations) {
    // A line feed would split the name; any control character or bidirectional control would
    // reach the terminal raw in a completion menu, and a hidden format character would make the
    // name look like another.
    if (!name.empty() && !has_terminal_control(name)) {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  std::string lines;
  for (const std::string_view name : names) {
    lines += name;
    lines += '\n';
  }
  return lines;
}

int print_location_names() {
  const std::optional<std::string> home = home_directory();
  if (!home || is_foreign_home_for_root(*home)) {
    return 0;
  }
  const std::string store_path = join_path(*home, k_store_file_name);
  // Only a regular file is read: a FIFO or a device there must not hang a completion.
  struct stat info {};
  if (retry_interrupted([&] { return ::stat(store_path.c_str(), &info); }) != 0 ||
      !S_ISREG(info.st_mode)) {
    return 0;
  }
  // Read into memory, not mapped: a completion takes no lock and must not end on a signal when
  // a save that rewrites the store in place truncates it meanwhile.
  std::expected<FileBytes, IoError> text = read_store_file(store_path, FileBytes::Mapping::never);
  if (!text) {
    return 0;
  }
  if (const std::optional<std::string> lines = location_name_lines(std::move(*text))) {
    write_all(STDOUT_FILENO, *lines);
  }
  return 0;
}

}  // namespace ravo
