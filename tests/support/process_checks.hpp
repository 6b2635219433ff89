#pragma once
// Checks that a piece of code leaves no child process and no descriptor behind.

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "platform/process_probe.hpp"

namespace orvane::testing {

inline std::size_t open_fd_count() { return platform::open_descriptor_count(); }

// True when this process has no child at all, running or zombie.
inline bool has_no_children() { return ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD; }

// Child processes of this process, running or zombie.
inline std::size_t child_count() { return platform::child_processes(::getpid()).size(); }

}  // namespace orvane::testing
