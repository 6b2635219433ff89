#pragma once
// Checks that a piece of code leaves no child process and no descriptor behind.

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <set>
#include <vector>

#include "platform/process_probe.hpp"

namespace orvane::testing {

using platform::ProcessEntry;
using platform::become_child_subreaper;
using platform::read_process;

inline std::size_t open_fd_count() { return platform::open_descriptor_count(); }

// True when this process has no child at all, running or zombie.
inline bool has_no_children() { return ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD; }

// The processes whose parent is `parent`, running or zombie.
inline std::vector<pid_t> child_processes(pid_t parent) {
  std::vector<pid_t> children;
  for (const ProcessEntry& process : platform::process_table())
    if (process.parent == parent) children.push_back(process.pid);
  return children;
}

// Child processes of this process, running or zombie.
inline std::size_t child_count() { return child_processes(::getpid()).size(); }

// The processes below `root` now, running or zombie: its children, theirs, and so on.
inline std::vector<ProcessEntry> descendants(pid_t root) {
  const auto table = platform::process_table();
  std::vector<ProcessEntry> found;
  std::set<pid_t> parents{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& entry : table) {
      if (parents.count(entry.parent) == 0 || parents.count(entry.pid) != 0) continue;
      parents.insert(entry.pid);
      found.push_back(entry);
      grew = true;
    }
  }
  return found;
}

// Whether the process `entry` describes still runs: the same number, the same start, not a zombie.
inline bool still_running(const ProcessEntry& entry) {
  const auto now = read_process(entry.pid);
  return now && now->start_time == entry.start_time && now->running();
}

}  // namespace orvane::testing
