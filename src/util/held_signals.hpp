// TERM, HUP and INT held back while a file is being rewritten, so that they end the process only
// once the file is whole again.
#pragma once

#include <signal.h>

namespace ravo {

/// While an object lives, SIGTERM, SIGHUP and SIGINT wait: one that arrives meanwhile is
/// delivered (and ends the process, unless it is handled) when the object goes. Objects nest.
class HeldSignals {
 public:
  HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
  ~HeldSignals();

 private:
  sigset_t m_previous{};
};

}  // namespace ravo
