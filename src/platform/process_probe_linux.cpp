/*
 * Reads process facts from the text files and links under /proc, plus a few direct system calls.
 * Each call reads afresh and keeps nothing, so a process or descriptor can vanish between being
 * listed and being read; the listing functions leave such entries out. Fields of the stat file are
 * found by position, counted from the last closing parenthesis.
 */
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/process_probe.hpp"

namespace orvane::platform {
namespace {

std::filesystem::path process_folder(pid_t pid) { return std::filesystem::path("/proc") / std::to_string(pid); }

// The fields of /proc/<pid>/stat after "pid (command)"; the command may hold spaces and parentheses.
std::optional<std::istringstream> stat_fields(pid_t pid) {
  std::ifstream stat(process_folder(pid) / "stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The last parenthesis ends the command even when the command contains one: in "42 (a) b) S 1"
  // the fields start at " S 1".
  const auto end = text.rfind(')');
  if (end == std::string::npos) return std::nullopt;
  return std::istringstream(text.substr(end + 1));
}

}  // namespace

std::size_t open_descriptor_count() {
  std::size_t count = 0;
  // The folder being read is itself open meanwhile, so its descriptor is counted too; this cancels
  // out when two counts are compared.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

std::vector<std::string> descriptor_targets(pid_t pid) {
  std::vector<std::string> targets;
  std::error_code error;
  // With `error` given, a process that is gone or may not be inspected yields an empty list
  // instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(process_folder(pid) / "fd", error)) {
    std::error_code gone;
    const auto target = std::filesystem::read_symlink(entry.path(), gone);
    if (!gone) targets.push_back(target.string());
  }
  return targets;
}

std::optional<std::string> descriptor_target(pid_t pid, int fd) {
  std::error_code error;
  const auto target = std::filesystem::read_symlink(process_folder(pid) / "fd" / std::to_string(fd), error);
  if (error) return std::nullopt;
  return target.string();
}

std::optional<ProcessEntry> read_process(pid_t pid) {
  std::ifstream stat(process_folder(pid) / "stat");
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
  char state = '?';
  long parent = 0;
  if (!(rest >> state >> parent)) return std::nullopt;
  entry.zombie = state == 'Z' || state == 'X';
  entry.parent = static_cast<pid_t>(parent);
  std::string skipped;
  // State and parent were fields 3 and 4, so skipping the 17 fields from 5 to 21 leaves the start
  // time, field 22, next.
  for (int field = 5; field < 22; ++field) rest >> skipped;  // pgrp ... itrealvalue
  if (!(rest >> entry.start_time)) return std::nullopt;
  return entry;
}

std::vector<ProcessEntry> process_table() {
  std::vector<ProcessEntry> table;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    // Only all-digit names are processes; the check also keeps std::stol from throwing on names
    // such as "self".
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (auto process = read_process(static_cast<pid_t>(std::stol(name)))) table.push_back(std::move(*process));
  }
  return table;
}

bool become_child_subreaper() { return ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }

// Signal 0 delivers nothing and only checks the target. EPERM means the process exists but belongs
// to someone else. An unreaped zombie still counts as existing.
bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

std::optional<std::size_t> peak_resident_bytes(pid_t pid) {
  std::ifstream status(process_folder(pid) / "status");
  // The line gives kibibytes: "VmHWM: 5120 kB" becomes 5120 * 1024 = 5242880 bytes, as std::stoul
  // skips the leading blanks and stops before the unit. A zombie has no such line, so its peak is
  // unknown.
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6)) * 1024;
  return std::nullopt;
}

std::optional<double> cpu_seconds(pid_t pid) {
  auto fields = stat_fields(pid);
  if (!fields) return std::nullopt;
  // utime and stime are the 12th and 13th fields after the command.
  std::string field;
  // Skips state up to the field before utime, 11 in all.
  for (int i = 0; i < 11; ++i) *fields >> field;
  unsigned long long user = 0, system = 0;
  if (!(*fields >> user >> system)) return std::nullopt;
  // Both times are in clock ticks: at 100 ticks a second, 150 user and 50 system ticks make 2.0
  // seconds.
  return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace orvane::platform
