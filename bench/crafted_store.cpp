// Writes a store file of location names for the hash benchmark of bench/run.sh: crafted against
// the unkeyed hash, or ordinary ones of the same shape, each naming the same path.
//
// Usage: ravo_crafted_store crafted|ordinary COUNT OUTPUT_FILE
#include "crafted_names.hpp"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4 ||
      (std::string_view(argv[1]) != "crafted" && std::string_view(argv[1]) != "ordinary")) {
    std::cerr << "usage: ravo_crafted_store crafted|ordinary COUNT OUTPUT_FILE\n";
    return 2;
  }
  const auto count = static_cast<std::size_t>(std::strtoull(argv[2], nullptr, 10));
  const std::vector<std::string> names = std::string_view(argv[1]) == "crafted"
                                             ? ravo::bench::crafted_names(count)
                                             : ravo::bench::ordinary_names(count);
  std::string text = "{\"locations\":{";
  for (std::size_t i = 0; i < names.size(); ++i) {
    text += (i == 0 ? "\"" : ",\"") + names[i] + "\":\"/home/bench/tree/project\"";
  }
  text += "},\"mark\":null,\"stack\":[]}";
  std::ofstream out(argv[3], std::ios::binary);
  out << text;
  return out.flush() ? 0 : 1;
}
