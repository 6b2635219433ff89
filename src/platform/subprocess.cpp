#include "platform/subprocess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/interrupted.hpp"
#include "platform/platform.hpp"

extern char** environ;

namespace orvane::platform {
namespace {

constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kStderrTailLimit = 64 * 1024;

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

Error system_error(int error, std::string context) { return Error(errno_text(error)).context(std::move(context)); }

// Owns one descriptor until it is released into a Subprocess.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Two close-on-exec descriptors of a new pipe; 0 or the errno value. Async-signal-safe.
int pipe_cloexec(int fds[2]) {
#if defined(__APPLE__)
  // No pipe2 here; spawning with POSIX_SPAWN_CLOEXEC_DEFAULT closes the short window in which
  // another thread's child could inherit these descriptors.
  if (::pipe(fds) != 0) return errno;
  for (int i = 0; i < 2; ++i) {
    ::fcntl(fds[i], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[i], F_SETNOSIGPIPE, 1);
  }
#else
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
#endif
  return 0;
}

// `fd` itself when its number is `lowest` or more, else a close-on-exec copy at such a number (the
// original closed); -1 when no copy can be made. Async-signal-safe.
int at_or_above(int fd, int lowest) {
  if (fd >= lowest) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, lowest);
  const int error = errno;
  ::close(fd);
  errno = error;
  return moved;
}

// A pipe end must not land on 0, 1 or 2 (possible when this process runs with a standard stream
// closed): the child's dup2 onto the same number would keep the close-on-exec flag and lose it.
// One the launcher receives lies above the numbers it is moved to, for the same reason.
Result<Fd> above(Fd fd, int lowest) {
  const int moved = at_or_above(fd.release(), lowest);
  if (moved < 0) return fail(system_error(errno, "failed to create pipe"));
  return Fd(moved);
}

struct Pipe {
  Fd read_end;
  Fd write_end;
};

Result<Pipe> open_pipe() {
  int fds[2];
  if (const int error = pipe_cloexec(fds); error != 0) return fail(system_error(error, "failed to create pipe"));
  Fd read_end(fds[0]);
  Fd write_end(fds[1]);
  auto read_moved = above(std::move(read_end), STDERR_FILENO + 1);
  if (!read_moved) return fail(read_moved.error());
  auto write_moved = above(std::move(write_end), STDERR_FILENO + 1);
  if (!write_moved) return fail(write_moved.error());
  return Pipe{std::move(*read_moved), std::move(*write_moved)};
}

// One write that reports a closed reader as EPIPE instead of raising SIGPIPE in this process.
ssize_t write_without_sigpipe(int fd, const char* data, std::size_t size) {
#if defined(F_SETNOSIGPIPE)
  return ::write(fd, data, size);  // the pipe was created with F_SETNOSIGPIPE
#else
  // SIGPIPE from a write is sent to the writing thread, so blocking it here and taking a pending
  // one back out leaves every other thread and the process's handlers untouched.
  sigset_t pipe_set, pending, old_mask;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_mask);
  const ssize_t written = ::write(fd, data, size);
  const int write_errno = errno;
  // A reader that leaves in the middle of a write raises SIGPIPE too, though the write returns
  // the part it wrote: whatever the outcome, a SIGPIPE this write raised is taken back out.
  sigset_t now_pending;
  sigpending(&now_pending);
  if (!was_pending && sigismember(&now_pending, SIGPIPE) == 1) {
    const timespec no_wait{};
    retry_on_interrupt([&] { return sigtimedwait(&pipe_set, nullptr, &no_wait); });
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  errno = write_errno;
  return written;
#endif
}

// One read that closes the descriptor at the end of the stream; 0 then and for a closed one.
Result<std::size_t> read_once(int& fd, char* buffer, std::size_t size) {
  if (fd < 0) return 0;
  const ssize_t got = retry_on_interrupt([&] { return ::read(fd, buffer, size); });
  if (got > 0) return static_cast<std::size_t>(got);
  if (got < 0) return fail(system_error(errno, "failed to read from child process"));
  close_fd(fd);
  return 0;
}

Status poll_retrying(std::span<pollfd> fds) {
  if (retry_on_interrupt([&] { return ::poll(fds.data(), fds.size(), -1); }) < 0)
    return fail(system_error(errno, "failed to wait for child process output"));
  return {};
}

bool is_ready(const pollfd& entry) { return (entry.revents & (POLLIN | POLLOUT | POLLHUP | POLLERR)) != 0; }

// Appends what one read of `fd` gives to `text`.
Status read_into(int& fd, std::string& text) {
  std::array<char, kChunk> chunk;
  auto got = read_once(fd, chunk.data(), chunk.size());
  if (!got) return fail(got.error());
  text.append(chunk.data(), *got);
  return {};
}

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

// The child starts with no signal blocked and SIGPIPE at its default, whatever this thread uses.
void reset_child_signals(posix_spawnattr_t& attributes) {
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#if defined(__APPLE__)
  flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#endif
  posix_spawnattr_setflags(&attributes, flags);
}

ExitStatus decode_status(int status) {
  if (WIFSIGNALED(status)) return ExitStatus{.code = 0, .signal = WTERMSIG(status)};
  return ExitStatus{.code = WEXITSTATUS(status), .signal = 0};
}

bool is_executable_file(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The search path posix_spawnp itself uses when PATH is unset.
std::string search_path() {
  if (const char* path = std::getenv("PATH")) return path;
  std::string fallback(::confstr(_CS_PATH, nullptr, 0), '\0');
  if (fallback.empty()) return "/bin:/usr/bin";
  ::confstr(_CS_PATH, fallback.data(), fallback.size());
  fallback.pop_back();  // confstr counts the terminating NUL
  return fallback;
}

// What orvane-child-guard receives: the lifeline as descriptor 3 and the start report as 4. Both
// are handed over from numbers above these, so that no move overwrites a descriptor still to move.
constexpr int kGuardLifeline = 3;
constexpr int kGuardStartReport = 4;
constexpr int kAboveGuardDescriptors = 5;
constexpr const char* kGuardName = "orvane-child-guard";

// This process's end as its children's watchdogs see it: a pipe whose write end only this process
// holds (close-on-exec, never handed to a child) and never writes to, so its read end reaches its
// end exactly when this process is gone. It is per process: its only writes are at start-up,
// before any thread, and in the child of a fork, where one thread runs.
struct Lifeline {
  int read_end = -1;
  int write_end = -1;
  int error = 0;
};
Lifeline lifeline;

// Async-signal-safe: it also runs in the child of a fork.
void open_lifeline() {
  int fds[2];
  lifeline.error = pipe_cloexec(fds);
  if (lifeline.error != 0) return;
  lifeline.read_end = at_or_above(fds[0], kAboveGuardDescriptors);
  if (lifeline.read_end < 0) lifeline.error = errno;
  lifeline.write_end = at_or_above(fds[1], STDERR_FILENO + 1);
  if (lifeline.write_end < 0 && lifeline.error == 0) lifeline.error = errno;
}

// A fork's child is a process of its own: its children end with it, and the parent's children do
// not wait for the child's end as well.
void reopen_lifeline_in_fork_child() {
  if (lifeline.read_end >= 0) ::close(lifeline.read_end);
  if (lifeline.write_end >= 0) ::close(lifeline.write_end);
  lifeline = Lifeline{};
  open_lifeline();
}

// Made while the program starts, so that the two descriptors exist for its whole life and no
// thread can race their making.
[[maybe_unused]] const bool kLifelineOpened = [] {
  open_lifeline();
  ::pthread_atfork(nullptr, nullptr, reopen_lifeline_in_fork_child);
  return true;
}();

// The launcher beside the running executable; nothing when it is not there.
std::optional<std::filesystem::path> find_child_guard() {
  const auto executable = current_executable();
  if (!executable) return std::nullopt;
  auto guard = executable->parent_path() / kGuardName;
  if (!is_executable_file(guard)) return std::nullopt;
  return guard;
}

Result<std::filesystem::path> child_guard() {
  static const std::optional<std::filesystem::path> guard = find_child_guard();
  if (!guard) return fail(fmt::format("{} is missing beside the running program", kGuardName));
  return *guard;
}

// The file the guard executes: a name with "/" as given (execution then reports what is wrong with
// it), otherwise the match on PATH.
Result<std::string> program_file(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  auto found = find_program(program);
  if (!found) return fail(Error(errno_text(ENOENT)));
  return found->string();
}

// The errno value the guard reported before closing the start report; 0 when the program runs.
Result<int> read_start_report(Fd report) {
  int error = 0;
  std::size_t got = 0;
  while (got < sizeof error) {
    const ssize_t part =
        retry_on_interrupt([&] { return ::read(report.get(), reinterpret_cast<char*>(&error) + got, sizeof error - got); });
    if (part == 0) break;
    if (part < 0) return fail(system_error(errno, "failed to read the start report"));
    got += static_cast<std::size_t>(part);
  }
  return got == sizeof error ? error : 0;
}

void reap(pid_t pid) {
  retry_on_interrupt([&] { return ::waitpid(pid, nullptr, 0); });
}

// Starts `program` through the guard with the standard streams `setup` arranges; its process id.
Result<pid_t> spawn_guarded(const std::string& program, const std::vector<std::string>& args, SpawnSetup& setup) {
  auto guard = child_guard();
  if (!guard) return fail(guard.error());
  auto file = program_file(program);
  if (!file) return fail(file.error());
  if (lifeline.error != 0) return fail(system_error(lifeline.error, "this process has no lifeline for its children"));
  auto report = open_pipe();
  if (!report) return fail(report.error());
  auto report_write = above(std::move(report->write_end), kAboveGuardDescriptors);
  if (!report_write) return fail(report_write.error());
  posix_spawn_file_actions_adddup2(&setup.actions, lifeline.read_end, kGuardLifeline);
  posix_spawn_file_actions_adddup2(&setup.actions, report_write->get(), kGuardStartReport);

  const std::string guard_text = guard->native();
  std::vector<char*> argv{const_cast<char*>(guard_text.c_str()), file->data(), const_cast<char*>(program.c_str())};
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, guard_text.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
  if (rc != 0) return fail(system_error(rc, fmt::format("failed to start {}", kGuardName)));
  *report_write = Fd();  // the guard's copy alone keeps the report open now
  auto error = read_start_report(std::move(report->read_end));
  if (!error || *error != 0) {
    reap(pid);
    return fail(error ? Error(errno_text(*error)) : error.error());
  }
  return pid;
}

// Starts `program` directly, to live on after this process.
Result<pid_t> spawn_independent(const std::string& program, const std::vector<std::string>& args,
                                SpawnSetup& setup) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
  if (rc != 0) return fail(Error(errno_text(rc)));
  return pid;
}

}  // namespace

std::string ExitStatus::describe() const {
  if (signal != 0) return fmt::format("killed by signal {}", signal);
  return fmt::format("exit code {}", code);
}

Result<Subprocess> Subprocess::spawn(const std::string& program, const std::vector<std::string>& args,
                                     const SpawnOptions& options) {
  const std::string context = fmt::format("failed to start {}", program);
  if (program.empty() || has_nul(program)) return fail(Error("invalid program name").context(context));
  for (const auto& arg : args)
    if (has_nul(arg)) return fail(Error("an argument contains a NUL byte").context(context));

  SpawnSetup setup;
  reset_child_signals(setup.attributes);

  // Index 0, 1, 2: the child's standard input, output and error.
  const StreamMode modes[3] = {options.stdin_mode, options.stdout_mode, options.stderr_mode};
  Fd parent_ends[3];
  Fd child_ends[3];
  for (int stream = 0; stream < 3; ++stream) {
    if (modes[stream] == StreamMode::Null) {
      posix_spawn_file_actions_addopen(&setup.actions, stream, "/dev/null", stream == 0 ? O_RDONLY : O_WRONLY, 0);
      continue;
    }
    auto pipe = open_pipe();
    if (!pipe) return fail(pipe.error().context(context));
    const bool child_reads = stream == 0;
    child_ends[stream] = std::move(child_reads ? pipe->read_end : pipe->write_end);
    parent_ends[stream] = std::move(child_reads ? pipe->write_end : pipe->read_end);
    posix_spawn_file_actions_adddup2(&setup.actions, child_ends[stream].get(), stream);
  }

  auto pid = options.lifetime == Lifetime::Independent ? spawn_independent(program, args, setup)
                                                       : spawn_guarded(program, args, setup);
  if (!pid) return fail(pid.error().context(context));

  Subprocess child;
  child.pid_ = *pid;
  child.program_ = program;
  child.stdin_fd_ = parent_ends[0].release();
  child.stdout_fd_ = parent_ends[1].release();
  child.stderr_fd_ = parent_ends[2].release();
  return child;
}

Subprocess::Subprocess(Subprocess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stdin_fd_(std::exchange(other.stdin_fd_, -1)),
      stdout_fd_(std::exchange(other.stdout_fd_, -1)),
      stderr_fd_(std::exchange(other.stderr_fd_, -1)),
      program_(std::move(other.program_)),
      stderr_tail_(std::move(other.stderr_tail_)) {}

Subprocess& Subprocess::operator=(Subprocess&& other) noexcept {
  if (this != &other) {
    Subprocess dropped(std::move(*this));
    pid_ = std::exchange(other.pid_, -1);
    stdin_fd_ = std::exchange(other.stdin_fd_, -1);
    stdout_fd_ = std::exchange(other.stdout_fd_, -1);
    stderr_fd_ = std::exchange(other.stderr_fd_, -1);
    program_ = std::move(other.program_);
    stderr_tail_ = std::move(other.stderr_tail_);
  }
  return *this;
}

Subprocess::~Subprocess() {
  close_all();
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    retry_on_interrupt([&] { return ::waitpid(pid_, nullptr, 0); });
  }
}

void Subprocess::close_all() {
  close_fd(stdin_fd_);
  close_fd(stdout_fd_);
  close_fd(stderr_fd_);
}

Status Subprocess::write_stdin(std::string_view data) {
  if (stdin_fd_ < 0) return fail(fmt::format("the input of {} is closed", program_));
  while (!data.empty()) {
    const ssize_t written = retry_on_interrupt([&] { return write_without_sigpipe(stdin_fd_, data.data(), data.size()); });
    if (written < 0) return fail(system_error(errno, fmt::format("failed to write to {}", program_)));
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

void Subprocess::close_stdin() { close_fd(stdin_fd_); }

Result<bool> Subprocess::read_output(std::string& out, std::string& err) {
  if (stdout_fd_ < 0 && stderr_fd_ < 0) return false;
  std::array<pollfd, 2> fds{pollfd{stdout_fd_, POLLIN, 0}, pollfd{stderr_fd_, POLLIN, 0}};
  if (auto polled = poll_retrying(fds); !polled) return fail(polled.error());
  if (is_ready(fds[0]))
    if (auto got = read_into(stdout_fd_, out); !got) return fail(got.error());
  if (is_ready(fds[1]))
    if (auto got = read_into(stderr_fd_, err); !got) return fail(got.error());
  return true;
}

void Subprocess::append_stderr_tail(std::string_view text) {
  stderr_tail_.append(text);
  if (stderr_tail_.size() > kStderrTailLimit) stderr_tail_.erase(0, stderr_tail_.size() - kStderrTailLimit);
}

Result<std::size_t> Subprocess::read_stdout_exact(std::span<char> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size() && stdout_fd_ >= 0) {
    // poll ignores negative descriptors, so an ended standard error simply drops out.
    std::array<pollfd, 2> fds{pollfd{stdout_fd_, POLLIN, 0}, pollfd{stderr_fd_, POLLIN, 0}};
    if (auto polled = poll_retrying(fds); !polled) return fail(polled.error());
    if (is_ready(fds[1])) {
      std::string text;
      if (auto got = read_into(stderr_fd_, text); !got) return fail(got.error());
      append_stderr_tail(text);
    }
    if (is_ready(fds[0])) {
      auto got = read_once(stdout_fd_, buffer.data() + filled, buffer.size() - filled);
      if (!got) return fail(got.error());
      filled += *got;
    }
  }
  return filled;
}

Status Subprocess::communicate(std::string_view input, std::string& out, std::string& err) {
  if (input.empty()) close_stdin();
  // Our end must not block: a write larger than the pipe's free space would stall the loop while
  // the child waits for us to read its output.
  if (stdin_fd_ >= 0) ::fcntl(stdin_fd_, F_SETFL, ::fcntl(stdin_fd_, F_GETFL) | O_NONBLOCK);
  while (stdin_fd_ >= 0 || stdout_fd_ >= 0 || stderr_fd_ >= 0) {
    std::array<pollfd, 3> fds{pollfd{stdin_fd_, POLLOUT, 0}, pollfd{stdout_fd_, POLLIN, 0},
                              pollfd{stderr_fd_, POLLIN, 0}};
    if (auto polled = poll_retrying(fds); !polled) return fail(polled.error());
    if (is_ready(fds[0])) {
      const ssize_t written = write_without_sigpipe(stdin_fd_, input.data(), input.size());
      if (written >= 0) {
        input.remove_prefix(static_cast<std::size_t>(written));
      } else if (errno == EPIPE) {
        input = {};  // the child stopped reading; its exit status tells whether that was fine
      } else if (errno != EINTR && errno != EAGAIN) {
        return fail(system_error(errno, fmt::format("failed to write to {}", program_)));
      }
      if (input.empty()) close_stdin();
    }
    if (is_ready(fds[1]))
      if (auto got = read_into(stdout_fd_, out); !got) return fail(got.error());
    if (is_ready(fds[2]))
      if (auto got = read_into(stderr_fd_, err); !got) return fail(got.error());
  }
  return {};
}

Result<ExitStatus> Subprocess::wait() {
  if (pid_ <= 0) return fail(fmt::format("{} was already waited for", program_));
  // Output nobody read is discarded here: a child blocked on a full pipe would never end.
  std::string unread_out, unread_err;
  if (auto drained = communicate({}, unread_out, unread_err); !drained) return fail(drained.error());
  int status = 0;
  if (retry_on_interrupt([&] { return ::waitpid(pid_, &status, 0); }) < 0)
    return fail(system_error(errno, fmt::format("failed to wait for {}", program_)));
  pid_ = -1;
  return decode_status(status);
}

Result<std::optional<ExitStatus>> Subprocess::try_wait() {
  if (pid_ <= 0) return fail(fmt::format("{} was already waited for", program_));
  int status = 0;
  const pid_t reaped = retry_on_interrupt([&] { return ::waitpid(pid_, &status, WNOHANG); });
  if (reaped < 0) return fail(system_error(errno, fmt::format("failed to wait for {}", program_)));
  if (reaped == 0) return std::nullopt;
  pid_ = -1;
  return decode_status(status);
}

Result<CapturedOutput> run_capture(const std::string& program, const std::vector<std::string>& args,
                                   std::string_view input) {
  SpawnOptions options;
  options.stdin_mode = input.empty() ? StreamMode::Null : StreamMode::Pipe;
  auto child = Subprocess::spawn(program, args, options);
  if (!child) return fail(child.error());
  CapturedOutput captured;
  if (auto fed = child->communicate(input, captured.out, captured.err); !fed) return fail(fed.error());
  auto status = child->wait();
  if (!status) return fail(status.error());
  captured.status = *status;
  return captured;
}

std::optional<std::filesystem::path> find_program(std::string_view name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string_view::npos) {
    std::filesystem::path path(name);
    if (is_executable_file(path)) return path;
    return std::nullopt;
  }
  const std::string dirs = search_path();
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // An empty entry means the current folder, as for the shell.
    std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : dir) / name;
    if (is_executable_file(candidate)) return candidate;
    if (end == std::string::npos) return std::nullopt;
    start = end + 1;
  }
}

}  // namespace orvane::platform
