// AFL++ persistent-mode driver: feeds each test case from shared memory to the target in a loop.
// Built only by fuzz/run_afl.sh with afl-g++-fast, which defines the __AFL_* macros.
#include "fuzz_support.hpp"

#include <cstdint>

#include <unistd.h>

__AFL_FUZZ_INIT();

int main() {
  // The fork server starts here, after the dynamic loader and static initialisers.
  __AFL_INIT();
  const unsigned char* buffer = __AFL_FUZZ_TESTCASE_BUF;
  while (__AFL_LOOP(10000)) {
    const auto length = static_cast<std::size_t>(__AFL_FUZZ_TESTCASE_LEN);
    LLVMFuzzerTestOneInput(buffer, length);
  }
  return 0;
}
