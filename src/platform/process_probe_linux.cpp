#include <signal.h>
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
  const auto end = text.rfind(')');
  if (end == std::string::npos) return std::nullopt;
  return std::istringstream(text.substr(end + 1));
}

}  // namespace

std::size_t open_descriptor_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

std::vector<std::string> descriptor_targets(pid_t pid) {
  std::vector<std::string> targets;
  std::error_code error;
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

std::vector<pid_t> child_processes(pid_t parent) {
  std::vector<pid_t> children;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    auto fields = stat_fields(pid);
    char state = 0;
    long ppid = 0;
    if (fields && *fields >> state >> ppid && ppid == parent) children.push_back(pid);
  }
  return children;
}

bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

std::optional<std::size_t> peak_resident_bytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6)) * 1024;
  return std::nullopt;
}

std::optional<double> cpu_seconds(pid_t pid) {
  auto fields = stat_fields(pid);
  if (!fields) return std::nullopt;
  // utime and stime are the 12th and 13th fields after the command.
  std::string field;
  for (int i = 0; i < 11; ++i) *fields >> field;
  unsigned long long user = 0, system = 0;
  if (!(*fields >> user >> system)) return std::nullopt;
  return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace orvane::platform
