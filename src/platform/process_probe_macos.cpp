/*
 * Asks the kernel about processes and their descriptors through libproc. Lists are fetched in two
 * calls, one for the size and one for the content, and the second call's result decides how much
 * is used because the list may change in between. The descriptor functions share one listing and
 * one way of describing an entry. Queries that fill a fixed struct through proc_pidinfo count as
 * answered only when the whole struct was filled.
 */
#include <libproc.h>
#include <signal.h>
#include <sys/proc.h>
#include <sys/proc_info.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/process_probe.hpp"

namespace orvane::platform {
namespace {

std::vector<proc_fdinfo> descriptors(pid_t pid) {
  const int bytes = proc_pidinfo(pid, PROC_PIDLISTFDS, 0, nullptr, 0);
  if (bytes <= 0) return {};
  std::vector<proc_fdinfo> list(static_cast<std::size_t>(bytes) / sizeof(proc_fdinfo));
  const int filled = proc_pidinfo(pid, PROC_PIDLISTFDS, 0, list.data(), bytes);
  // Fewer descriptors may be left than were sized for, so the unfilled tail is cut off; a failed
  // second call leaves an empty list.
  list.resize(filled > 0 ? static_cast<std::size_t>(filled) / sizeof(proc_fdinfo) : 0);
  return list;
}

// Gives a pipe its handle in the "pipe:[...]" form and a file its path. Other kinds, such as
// sockets, and entries whose details cannot be read become "fd:" and the number, for example
// "fd:7".
std::string describe(pid_t pid, const proc_fdinfo& fd) {
  if (fd.proc_fdtype == PROX_FDTYPE_PIPE) {
    pipe_fdinfo pipe{};
    if (proc_pidfdinfo(pid, fd.proc_fd, PROC_PIDFDPIPEINFO, &pipe, sizeof pipe) == sizeof pipe)
      return "pipe:[" + std::to_string(pipe.pipeinfo.pipe_handle) + "]";
  }
  vnode_fdinfowithpath vnode{};
  if (fd.proc_fdtype == PROX_FDTYPE_VNODE &&
      proc_pidfdinfo(pid, fd.proc_fd, PROC_PIDFDVNODEPATHINFO, &vnode, sizeof vnode) == sizeof vnode)
    return vnode.pvip.vip_path;
  return "fd:" + std::to_string(fd.proc_fd);
}

}  // namespace

std::size_t open_descriptor_count() { return descriptors(::getpid()).size(); }

std::vector<std::string> descriptor_targets(pid_t pid) {
  std::vector<std::string> targets;
  for (const proc_fdinfo& fd : descriptors(pid)) targets.push_back(describe(pid, fd));
  return targets;
}

std::optional<std::string> descriptor_target(pid_t pid, int fd) {
  for (const proc_fdinfo& open : descriptors(pid))
    if (open.proc_fd == fd) return describe(pid, open);
  return std::nullopt;
}

std::optional<ProcessEntry> read_process(pid_t pid) {
  proc_bsdinfo info{};
  if (proc_pidinfo(pid, PROC_PIDTBSDINFO, 0, &info, sizeof info) != sizeof info) return std::nullopt;
  ProcessEntry entry;
  entry.pid = pid;
  entry.parent = static_cast<pid_t>(info.pbi_ppid);
  entry.zombie = info.pbi_status == SZOMB;
  // Whole microseconds: 5 seconds and 20 microseconds become 5000020, fine enough to tell apart
  // two processes that had the same number.
  entry.start_time = info.pbi_start_tvsec * 1000000ULL + info.pbi_start_tvusec;
  entry.name = info.pbi_comm;
  return entry;
}

std::vector<ProcessEntry> process_table() {
  // The 64 spare slots leave room for processes started between the two calls. The inner std::max
  // turns a failure's negative count into 0, which would otherwise convert to a huge size.
  std::vector<pid_t> pids(static_cast<std::size_t>(std::max(proc_listallpids(nullptr, 0), 0)) + 64);
  const int count = proc_listallpids(pids.data(), static_cast<int>(pids.size() * sizeof(pid_t)));
  std::vector<ProcessEntry> table;
  // A negative count skips the loop and gives an empty table; processes that cannot be read any
  // more are left out.
  for (int i = 0; i < count; ++i)
    if (auto entry = read_process(pids[static_cast<std::size_t>(i)])) table.push_back(std::move(*entry));
  return table;
}

bool become_child_subreaper() { return false; }  // macOS has no such role

bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// The system's own peak of the memory a process is charged for, the nearest it keeps per process.
std::optional<std::size_t> peak_resident_bytes(pid_t pid) {
  rusage_info_v4 usage{};
  // The struct type and RUSAGE_INFO_V4 must change together, since the flavour tells the call
  // which layout to write behind the cast pointer.
  if (proc_pid_rusage(pid, RUSAGE_INFO_V4, reinterpret_cast<rusage_info_t*>(&usage)) != 0) return std::nullopt;
  return static_cast<std::size_t>(usage.ri_lifetime_max_phys_footprint);
}

std::optional<double> cpu_seconds(pid_t pid) {
  proc_taskinfo info{};
  if (proc_pidinfo(pid, PROC_PIDTASKINFO, 0, &info, sizeof info) != sizeof info) return std::nullopt;
  // User and system totals are added before scaling: 1500000000 and 500000000 give 2.0.
  return static_cast<double>(info.pti_total_user + info.pti_total_system) / 1e9;
}

}  // namespace orvane::platform
