#pragma once
// The one retry loop for system calls a signal interrupted (EINTR), for every floor above.

#include <cerrno>

namespace orvane {

// Runs `call` again for as long as it fails with EINTR; its last result. A call fails by
// returning a negative value with errno set, as the system's do.
template <class Call>
auto retry_on_interrupt(Call&& call) {
  for (;;) {
    auto result = call();
    if (!(result < 0 && errno == EINTR)) return result;
  }
}

}  // namespace orvane
