// Blocking and unblocking the signals that would cut a save short.
#include "util/held_signals.hpp"

namespace ravo {

HeldSignals::HeldSignals() {
  sigset_t held;
  sigemptyset(&held);
  sigaddset(&held, SIGTERM);
  sigaddset(&held, SIGHUP);
  sigaddset(&held, SIGINT);
  // The process has one thread, so the process mask is this thread's.
  sigprocmask(SIG_BLOCK, &held, &m_previous);
}

HeldSignals::~HeldSignals() {
  sigprocmask(SIG_SETMASK, &m_previous, nullptr);
}

}  // namespace ravo
