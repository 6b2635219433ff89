#pragma once
// Checks that a piece of code leaves no child process and no descriptor behind, read through /proc.

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace orvane::testing {

inline std::size_t open_fd_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// True when this process has no child at all, running or zombie.
inline bool has_no_children() { return ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD; }

// One process as /proc shows it. The start time (in clock ticks after boot) tells it from a later
// process given the same number.
struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  char state = '?';
  unsigned long long start_time = 0;
  std::string name;
  bool running() const { return state != 'Z' && state != 'X'; }
};

// The entry of `pid`, nothing when there is no such process (any more).
inline std::optional<ProcessEntry> read_process(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return std::nullopt;
  // "pid (command) state ppid ...": the command may hold spaces and parentheses.
  const auto open = text.find('(');
  const auto close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  ProcessEntry entry;
  entry.pid = pid;
  entry.name = text.substr(open + 1, close - open - 1);
  std::istringstream rest(text.substr(close + 1));
  long parent = 0;
  if (!(rest >> entry.state >> parent)) return std::nullopt;
  entry.parent = static_cast<pid_t>(parent);
  std::string skipped;
  for (int field = 5; field < 22; ++field) rest >> skipped;  // pgrp ... itrealvalue
  if (!(rest >> entry.start_time)) return std::nullopt;
  return entry;
}

// Every process there is now.
inline std::vector<ProcessEntry> process_table() {
  std::vector<ProcessEntry> table;
  for (const auto& dir : std::filesystem::directory_iterator("/proc")) {
    const std::string name = dir.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (auto entry = read_process(static_cast<pid_t>(std::stol(name)))) table.push_back(*entry);
  }
  return table;
}

// The processes below `root` now, running or zombie: its children, theirs, and so on.
inline std::vector<ProcessEntry> descendants(pid_t root) {
  const auto table = process_table();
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

// Child processes of this process, running or zombie, found through /proc.
inline std::size_t child_count() {
  std::size_t count = 0;
  for (const auto& entry : process_table()) count += entry.parent == ::getpid();
  return count;
}

// Makes processes orphaned below this one its children instead of init's, so that a test can
// still find, and reap, what a program it killed had started.
inline bool become_child_subreaper() { return ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }

}  // namespace orvane::testing
