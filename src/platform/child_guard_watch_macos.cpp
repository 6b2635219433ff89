#include <sys/event.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/child_guard_watch.hpp"

namespace orvane::platform::child_guard {
namespace {

// The watchdog's one queue, holding the parent's exit. The watchdog is a small single-threaded
// process, so one queue for its whole life is all it needs.
int queue = -1;

// Once reported, the lifeline leaves the queue: its end stays readable and would wake every
// later wait.
bool add_lifeline(int lifeline) {
  if (lifeline < 0) return true;
  struct kevent change;
  EV_SET(&change, lifeline, EVFILT_READ, EV_ADD | EV_ONESHOT, 0, 0, nullptr);
  return ::kevent(queue, &change, 1, nullptr, 0, nullptr) == 0;
}

}  // namespace

bool follow_parent(pid_t parent) {
  queue = ::kqueue();
  if (queue < 0) return false;
  struct kevent change;
  EV_SET(&change, parent, EVFILT_PROC, EV_ADD, NOTE_EXIT, 0, nullptr);
  if (::kevent(queue, &change, 1, nullptr, 0, nullptr) != 0) return false;
  // Still our parent after the registration: the exit we follow is its exit, not that of a
  // later process given the same id.
  if (::getppid() == parent) return true;
  errno = ESRCH;
  return false;
}

Woken wait_for(int lifeline, int timeout_ms) {
  if (!add_lifeline(lifeline)) return Woken::LifelineEnded;  // cannot watch: err on ending the program
  timespec timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
  for (;;) {
    struct kevent event;
    const int ready = ::kevent(queue, nullptr, 0, &event, 1, timeout_ms < 0 ? nullptr : &timeout);
    if (ready == 0) return Woken::TimedOut;
    if (ready > 0) {
      if (event.filter == EVFILT_PROC) return Woken::ParentEnded;
      return Woken::LifelineEnded;  // nobody ever writes to it: readable means closed
    }
    if (errno != EINTR && errno != EAGAIN && errno != ENOMEM) return Woken::LifelineEnded;
  }
}

}  // namespace orvane::platform::child_guard
