#pragma once
// Child processes without a shell: a program found through PATH (or given by path), an argument
// list passed as data, and each standard stream either a pipe to us or /dev/null.
//
// Every pipe is created close-on-exec, so a child started on one thread never inherits the pipe of
// a child started on another (which would keep that pipe open and hang its reader). A Subprocess
// always closes its pipes and reaps its child: dropping one that still runs kills it first.
//
// A child also ends when this process ends, however it ends (SIGKILL and crashes included): it is
// started through orvane-child-guard, a small launcher that must lie beside the running
// executable. The launcher becomes the program itself after leaving a watchdog behind, which
// stops the program (SIGTERM, then SIGKILL after a second) once this process is gone.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace orvane::platform {

enum class StreamMode { Null, Pipe };

// Whether a child ends with this process. Only a program that hands over to the user's own
// applications (the default opener of a folder or web page) may outlive it.
enum class Lifetime { EndsWithThisProcess, Independent };

struct SpawnOptions {
  StreamMode stdin_mode = StreamMode::Null;
  StreamMode stdout_mode = StreamMode::Pipe;
  StreamMode stderr_mode = StreamMode::Pipe;
  Lifetime lifetime = Lifetime::EndsWithThisProcess;
};

struct ExitStatus {
  int code = 0;    // the exit code when the program exited
  int signal = 0;  // the signal that ended it, 0 when it exited
  bool success() const { return signal == 0 && code == 0; }
  // "exit code 2" or "killed by signal 9".
  std::string describe() const;
};

class Subprocess {
 public:
  // Starts `program` with `args` (not counting the program itself). A name without "/" is looked
  // up on PATH. Fails with "failed to start <program>" and the system's reason.
  static Result<Subprocess> spawn(const std::string& program, const std::vector<std::string>& args,
                                  const SpawnOptions& options = {});

  Subprocess(Subprocess&& other) noexcept;
  Subprocess& operator=(Subprocess&& other) noexcept;
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;
  ~Subprocess();

  pid_t pid() const { return pid_; }
  // False once the child has been reaped.
  bool running() const { return pid_ > 0; }

  // Writes all of `data` to the child's standard input. A child that closed its input gives an
  // error, never a SIGPIPE to this process.
  Status write_stdin(std::string_view data);
  // Ends the child's input, so a program reading to the end can finish.
  void close_stdin();

  // Waits until standard output or error has data or ends, and appends what it reads to `out` or
  // `err`. Reading both together means a child blocked writing one stream never stalls a reader
  // waiting on the other. False when both streams have ended.
  Result<bool> read_output(std::string& out, std::string& err);

  // Fills `buffer` from standard output, draining standard error meanwhile (its last 64 KiB are
  // kept in stderr_tail()). Returns the bytes read: fewer than the buffer's size only at the end.
  Result<std::size_t> read_stdout_exact(std::span<char> buffer);
  const std::string& stderr_tail() const { return stderr_tail_; }

  // Feeds all of `input` (then closes the child's input) while appending both output streams to
  // `out` and `err`, until every pipe has ended.
  Status communicate(std::string_view input, std::string& out, std::string& err);

  // Closes the child's input, discards output not yet read (so a child blocked on a full pipe can
  // finish) and waits for it to end; reaps it.
  Result<ExitStatus> wait();
  // Reaps the child if it has ended, without waiting; nothing while it still runs.
  Result<std::optional<ExitStatus>> try_wait();

 private:
  Subprocess() = default;
  void close_all();
  void append_stderr_tail(std::string_view text);

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
  std::string program_;
  std::string stderr_tail_;
};

struct CapturedOutput {
  ExitStatus status;
  std::string out;
  std::string err;
};

// Runs `program` to completion with `input` as its standard input (/dev/null when empty) and
// captures both output streams whole, feeding and draining all pipes together so no pipe can fill
// up and deadlock.
Result<CapturedOutput> run_capture(const std::string& program, const std::vector<std::string>& args,
                                   std::string_view input = {});

// A program and its arguments, to be run to completion, as often as needed.
struct Command {
  std::string program;
  std::vector<std::string> args;

  Command& arg(std::string value) {
    args.push_back(std::move(value));
    return *this;
  }
  // Runs the command as run_capture does.
  Result<CapturedOutput> output(std::string_view input = {}) const { return run_capture(program, args, input); }
};

// The executable file `name` would start: a name with "/" is taken as a path, otherwise the first
// match on PATH. Nothing when there is none.
std::optional<std::filesystem::path> find_program(std::string_view name);

}  // namespace orvane::platform
