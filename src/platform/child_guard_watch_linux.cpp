#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/child_guard_watch.hpp"

namespace orvane::platform::child_guard {

// The kernel kills this process when its parent ends. The parent is the guard's only thread, the
// one that goes on to execute the helper program, so a short-lived thread of Orvane plays no part.
// The signal is sent while the parent is still unreaped, so its process id cannot have been given
// to another process while this one still runs.
bool follow_parent(pid_t parent) {
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return false;
  if (::getppid() == parent) return true;
  errno = ESRCH;  // it ended before the signal was armed
  return false;
}

Woken wait_for(int lifeline, int timeout_ms) {
  pollfd watched{lifeline, POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&watched, 1, timeout_ms);
    if (ready > 0) return Woken::LifelineEnded;  // nobody ever writes to it: readable means closed
    if (ready == 0) return Woken::TimedOut;
    // A passing shortage repeats the wait; a lasting failure counts as the lifeline's end, so a
    // watchdog that cannot watch errs on the side of ending its program.
    if (errno != EINTR && errno != EAGAIN && errno != ENOMEM) return Woken::LifelineEnded;
  }
}

}  // namespace orvane::platform::child_guard
