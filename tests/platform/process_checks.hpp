#pragma once
// Checks that a piece of code leaves no child process and no descriptor behind.

#include <sys/wait.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>

namespace orvane::testing {

inline std::size_t open_fd_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// True when this process has no child at all, running or zombie.
inline bool has_no_children() { return ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD; }

}  // namespace orvane::testing
