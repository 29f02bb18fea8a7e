/*
 * Checks the effective user first, so that for anyone but root the home is never examined.
 */
#include "store/store_home.hpp"

#include "util/os.hpp"

#include <sys/stat.h>

namespace ravo {

bool is_foreign_home_for_root(const std::string& home) {
  if (effective_uid() != 0) {
    return false;
  }
  struct stat info {};
  return retry_interrupted([&] { return ::stat(home.c_str(), &info); }) == 0 && info.st_uid != 0;
}

}  // namespace ravo
