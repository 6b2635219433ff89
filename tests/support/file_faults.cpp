#include "support/file_faults.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include <fcntl.h>

#include "io/file_calls.hpp"

namespace orvane::testing {
namespace {

constexpr std::size_t kCallKinds = static_cast<std::size_t>(FileCall::Fstat) + 1;

struct Plan {
  std::mutex mutex;
  std::vector<FileFault> faults;
  std::array<unsigned, kCallKinds> counts{};
  std::unordered_map<std::size_t, unsigned> counts_under;  // per fault limited to a folder: its calls so far
  std::unordered_map<int, std::string> opened;  // each open descriptor's path
  std::vector<RecordedCall> log;
  unsigned crash_points = 0;  // calls after which a stop leaves another state on the disk
  std::optional<unsigned> stop_after;
  std::optional<std::chrono::system_clock::time_point> stopped_at;
};

// The calls that change what names a folder holds or make earlier changes durable: the points
// between which a machine that stops leaves a different state. Writes only change files that are
// not yet durable, which the state a stop leaves already accounts for.
bool is_crash_point(FileCall call, bool creates) {
  switch (call) {
    case FileCall::Open: return creates;
    case FileCall::Fsync:
    case FileCall::Rename:
    case FileCall::RenameNoReplace:
    case FileCall::Link:
    case FileCall::Unlink:
    case FileCall::Mkdir:
    case FileCall::Rmdir: return true;
    default: return false;
  }
}

// Whether the machine has stopped, as of this call: once the planned number of crash points has
// passed, this and every later call fails.
bool halted(Plan& plan, FileCall call, bool creates) {
  if (plan.stopped_at) return true;
  if (!is_crash_point(call, creates)) return false;
  if (!plan.stop_after || plan.crash_points++ < *plan.stop_after) return false;
  plan.stopped_at = std::chrono::system_clock::now();
  return true;
}

std::atomic<Plan*> active{nullptr};

// Logs a call that succeeded; a descriptor's path stands for it.
void record(FileCall call, std::string path, std::string to = {}) {
  Plan* plan = active.load();
  if (!plan) return;
  std::lock_guard lock(plan->mutex);
  plan->log.push_back({call, std::move(path), std::move(to), false});
}

void record(FileCall call, int fd) {
  Plan* plan = active.load();
  if (!plan) return;
  std::lock_guard lock(plan->mutex);
  const auto found = plan->opened.find(fd);
  plan->log.push_back({call, found != plan->opened.end() ? found->second : std::string(), {}, false});
  if (call == FileCall::Close && found != plan->opened.end()) plan->opened.erase(found);
}

void record_open(int fd, const char* path, bool created) {
  Plan* plan = active.load();
  if (!plan || fd < 0) return;
  std::lock_guard lock(plan->mutex);
  plan->opened[fd] = path;
  plan->log.push_back({FileCall::Open, path, {}, created});
}

// Passes a result through, logging the call when it succeeded.
template <class Result, class... Names>
Result logged(Result result, FileCall call, Names... names) {
  if (result >= 0) record(call, names...);
  return result;
}

bool is_below(const std::string& path, const std::string& folder) {
  return folder.empty() || (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

// Whether a call naming `path` (and `second_path`, for a rename or a link) counts for `fault`.
bool names_folder(const FileFault& fault, const std::string& path, const std::string& second_path) {
  const bool first = is_below(path, fault.under);
  const bool second = !second_path.empty() && is_below(second_path, fault.under);
  return fault.crossing ? first != second && !second_path.empty() : first || second;
}

// Whether a call naming `path` (and `second_path`) holds the text `fault` is limited to.
bool names_text(const FileFault& fault, const std::string& path, const std::string& second_path) {
  return fault.named.empty() || path.find(fault.named) != std::string::npos ||
         second_path.find(fault.named) != std::string::npos;
}

// The path a descriptor was opened with, for faults limited to a folder.
std::string opened_path(int fd) {
  Plan* plan = active.load();
  if (!plan) return {};
  std::lock_guard lock(plan->mutex);
  const auto found = plan->opened.find(fd);
  return found != plan->opened.end() ? found->second : std::string();
}

// Counts the call and returns the fault that applies to it, if any. A fault limited to a folder
// counts only the calls naming a path below it.
// Runs the fault's `before` action outside the lock, so that it may make calls of its own.
std::optional<FileFault> next_fault(FileCall call, const std::string& path = {}, bool creates = false,
                                    const std::string& second_path = {}) {
  Plan* plan = active.load();
  if (!plan) return std::nullopt;
  std::optional<FileFault> found;
  {
    std::lock_guard lock(plan->mutex);
    if (halted(*plan, call, creates)) return FileFault{.call = call, .error_number = EIO};
    const auto kind = static_cast<std::size_t>(call);
    const unsigned n = ++plan->counts[kind];
    for (std::size_t f = 0; f < plan->faults.size(); ++f) {
      const FileFault& fault = plan->faults[f];
      if (fault.call != call) continue;
      unsigned nth = n;
      if (!fault.under.empty() || !fault.named.empty()) {
        if (!names_folder(fault, path, second_path) || !names_text(fault, path, second_path)) continue;
        nth = ++plan->counts_under[f];
      }
      if (nth == fault.nth || (fault.every_later_call && nth > fault.nth)) {
        found = fault;
        break;
      }
    }
  }
  if (found && found->before) found->before();
  return found;
}

const io::FileCalls& real() { return io::system_file_calls(); }

// Fails with the fault's error number, or runs the real call.
template <class Real>
auto failing_or(FileCall call, const std::string& path, Real&& run, bool creates = false,
                const std::string& second_path = {}) -> decltype(run()) {
  if (auto fault = next_fault(call, path, creates, second_path); fault && fault->error_number != 0) {
    errno = fault->error_number;
    return -1;
  }
  return run();
}

const io::FileCalls kFaultyCalls{
    [](const char* path, int flags, mode_t mode) {
      const bool creates = (flags & O_CREAT) != 0;
      const int fd = failing_or(FileCall::Open, path, [&] { return real().open(path, flags, mode); }, creates);
      record_open(fd, path, creates);
      return fd;
    },
    [](int fd, void* buffer, std::size_t size) { return failing_or(FileCall::Read, opened_path(fd), [&] { return real().read(fd, buffer, size); }); },
    [](int fd, const void* buffer, std::size_t size) -> ssize_t {
      const auto fault = next_fault(FileCall::Write, opened_path(fd));
      if (fault && fault->error_number != 0) {
        errno = fault->error_number;
        return -1;
      }
      if (fault && fault->short_by > 0 && size > 1) size = size > fault->short_by ? size - fault->short_by : 1;
      if (fault && fault->corrupt && size > 0) {
        std::string changed(static_cast<const char*>(buffer), size);
        changed[0] = static_cast<char>(~changed[0]);
        return logged(real().write(fd, changed.data(), size), FileCall::Write, fd);
      }
      return logged(real().write(fd, buffer, size), FileCall::Write, fd);
    },
    [](int fd) { return logged(failing_or(FileCall::Fsync, opened_path(fd), [&] { return real().fsync(fd); }), FileCall::Fsync, fd); },
    [](int fd) {
      const std::string path = opened_path(fd);
      record(FileCall::Close, fd);
      // A failed close still releases the descriptor, as the system's does.
      if (auto fault = next_fault(FileCall::Close, path); fault && fault->error_number != 0) {
        real().close(fd);
        errno = fault->error_number;
        return -1;
      }
      return real().close(fd);
    },
    [](const char* from, const char* to) {
      return logged(failing_or(FileCall::Rename, from, [&] { return real().rename(from, to); }, false, to), FileCall::Rename,
                    std::string(from), std::string(to));
    },
    [](const char* from, const char* to) {
      return logged(failing_or(FileCall::RenameNoReplace, from, [&] { return real().rename_no_replace(from, to); }, false, to),
                    FileCall::RenameNoReplace, std::string(from), std::string(to));
    },
    [](const char* from, const char* to) {
      return logged(failing_or(FileCall::Link, from, [&] { return real().link(from, to); }, false, to), FileCall::Link,
                    std::string(from), std::string(to));
    },
    [](const char* path) {
      return logged(failing_or(FileCall::Unlink, path, [&] { return real().unlink(path); }), FileCall::Unlink, std::string(path));
    },
    [](const char* path, mode_t mode) {
      return logged(failing_or(FileCall::Mkdir, path, [&] { return real().mkdir(path, mode); }), FileCall::Mkdir, std::string(path));
    },
    [](const char* path) {
      return logged(failing_or(FileCall::Rmdir, path, [&] { return real().rmdir(path); }), FileCall::Rmdir, std::string(path));
    },
    [](int fd, mode_t mode) {
      return logged(failing_or(FileCall::Fchmod, opened_path(fd), [&] { return real().fchmod(fd, mode); }), FileCall::Fchmod, fd);
    },
    [](int fd, const timespec times[2]) {
      return logged(failing_or(FileCall::Futimens, opened_path(fd), [&] { return real().futimens(fd, times); }), FileCall::Futimens, fd);
    },
    [](const char* path, struct stat* info) { return failing_or(FileCall::Stat, path, [&] { return real().stat(path, info); }); },
    [](int fd, struct stat* info) { return failing_or(FileCall::Fstat, opened_path(fd), [&] { return real().fstat(fd, info); }); },
};

std::unique_ptr<Plan> installed_plan;
std::optional<io::ScopedFileCalls> installed_calls;

}  // namespace

FileFaults::FileFaults(std::vector<FileFault> plan) {
  installed_plan = std::make_unique<Plan>();
  installed_plan->faults = std::move(plan);
  active.store(installed_plan.get());
  installed_calls.emplace(kFaultyCalls);
}

FileFaults::~FileFaults() {
  installed_calls.reset();
  active.store(nullptr);
  installed_plan.reset();
}

void FileFaults::stop_after(unsigned crash_points) {
  std::lock_guard lock(installed_plan->mutex);
  installed_plan->stop_after = crash_points;
}

unsigned FileFaults::crash_points() const {
  std::lock_guard lock(installed_plan->mutex);
  return installed_plan->crash_points;
}

std::optional<std::chrono::system_clock::time_point> FileFaults::stopped_at() const {
  std::lock_guard lock(installed_plan->mutex);
  return installed_plan->stopped_at;
}

std::vector<RecordedCall> FileFaults::calls() const {
  std::lock_guard lock(installed_plan->mutex);
  return installed_plan->log;
}

unsigned FileFaults::count(FileCall call) const {
  std::lock_guard lock(installed_plan->mutex);
  return installed_plan->counts[static_cast<std::size_t>(call)];
}

}  // namespace orvane::testing
