// Fuzz target for the store writers: stores built from the input bytes, with names and paths from
// all of Unicode, must be written by both writers and read back unchanged.
#include "fuzz_support.hpp"
#include "store/store_json.hpp"
#include "util/text.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using ravo::fuzz::ByteSource;
using ravo::fuzz::check;

// Longest name or path drawn, in characters.
constexpr std::size_t k_max_chars = 24;

// A store built from the input: up to 15 locations, maybe a mark (maybe empty), up to 15 stack
// entries. Names are always UTF-8; paths may carry a stray byte.
ravo::RavoStore take_store(ByteSource& source) {
  ravo::RavoStore store;
  const std::uint8_t shape = ravo::fuzz::take_byte(source);
  const int locations = shape % 16;
  for (int i = 0; i < locations; ++i) {
    const std::string name = ravo::fuzz::take_text(source, k_max_chars);
    store.locations.insert_or_assign(name, ravo::fuzz::take_path(source, k_max_chars));
  }
  switch (ravo::fuzz::take_byte(source) % 3) {
    case 0:
      break;
    case 1:
      store.mark = std::string();
      break;
    default:
      store.mark = ravo::fuzz::take_path(source, k_max_chars);
      break;
  }
  const int stack = shape / 16;
  for (int i = 0; i < stack; ++i) {
    store.stack.push_back(ravo::fuzz::take_path(source, k_max_chars));
  }
  return store;
}

// True when every path of `store` is UTF-8, which is exactly when the writers must succeed.
bool paths_are_utf8(const ravo::RavoStore& store) {
  const auto utf8 = [](std::string_view path) { return ravo::is_utf8(path); };
  return std::all_of(store.locations.begin(), store.locations.end(),
                     [&](const auto& entry) { return utf8(entry.path); }) &&
         (!store.mark || utf8(*store.mark)) &&
         std::all_of(store.stack.begin(), store.stack.end(), utf8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteSource source{std::string_view(reinterpret_cast<const char*>(data), size)};
  const ravo::RavoStore store = take_store(source);
  const bool writable = paths_are_utf8(store);

  const std::expected<std::string, ravo::JsonError> compact = ravo::format_store_compact(store);
  const std::expected<std::string, ravo::JsonError> pretty = ravo::format_store_pretty(store);
  check(compact.has_value() == writable, "compact writer fails exactly on invalid UTF-8");
  check(pretty.has_value() == writable, "pretty writer fails exactly on invalid UTF-8");
  if (!writable) {
    for (const ravo::JsonError& error : {compact.error(), pretty.error()}) {
      check(error.message == "path contains invalid UTF-8 characters" && error.line == 0 &&
                error.column == 0,
            "writer error names invalid UTF-8 at 0:0", error.message);
    }
    return 0;
  }
  for (const std::string* written : {&*compact, &*pretty}) {
    check(ravo::is_utf8(*written), "written text is UTF-8", *written);
    const std::expected<ravo::RavoStore, ravo::JsonError> again = ravo::parse_store(*written);
    check(again.has_value(), "written text reads back", *written);
    check(ravo::fuzz::stores_equal(*again, store), "written text reads back unchanged", *written);
  }
  return 0;
}
