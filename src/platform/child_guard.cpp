// orvane-child-guard: starts one helper program for Orvane so that it ends when Orvane ends, however
// Orvane ends (a crash or SIGKILL included).
//
//   orvane-child-guard PATH ARGV0 [ARG...]    with descriptor 3 = Orvane's lifeline (read end),
//                                             descriptor 4 = the start report (write end)
//
// Orvane holds the only write end of the lifeline and never writes to it, so the lifeline reads as
// ended exactly when Orvane is gone. The guard forks a watchdog and then becomes the program itself
// (its process id, exit status and standard streams are the program's own). The watchdog, a child of
// the program, waits for the lifeline to end and then stops the program: SIGTERM, then SIGKILL if it
// is still there after a grace period. It ends with the program in every case.
//
// The start report carries an errno value when the program could not be started; it is closed
// unread when the program is running. Nothing here writes to the standard streams, which belong to
// the program.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <initializer_list>

#include "base/interrupted.hpp"
#include "platform/child_guard_watch.hpp"

namespace {

using orvane::platform::child_guard::follow_parent;
using orvane::platform::child_guard::wait_for;
using orvane::platform::child_guard::Woken;

constexpr int kLifeline = 3;
constexpr int kStartReport = 4;
constexpr int kGraceMs = 1000;

void write_errno(int fd, int error) {
  orvane::retry_on_interrupt([&] { return ::write(fd, &error, sizeof error); });
}

[[noreturn]] void fail_start(int error) {
  write_errno(kStartReport, error);
  ::_exit(127);
}

// The errno value the other side of `fd` wrote: 0 for success; ECHILD when it ended without a word.
int read_errno(int fd) {
  int error = 0;
  const ssize_t got = orvane::retry_on_interrupt([&] { return ::read(fd, &error, sizeof error); });
  return got == static_cast<ssize_t>(sizeof error) ? error : ECHILD;
}

// The watchdog holds nothing of the program's: its standard streams must reach their end when the
// program's do, and the start report when the program is running.
void let_go_of_the_programs_descriptors() {
  ::close(kStartReport);
  const int null = ::open("/dev/null", O_RDWR);
  for (int stream = 0; stream < 3; ++stream) {
    if (null >= 0)
      ::dup2(null, stream);
    else
      ::close(stream);
  }
  if (null > 2) ::close(null);
}

// Signals that end a terminal's foreground processes end Orvane too; the watchdog must outlive
// that end to finish its program.
void ignore_ending_signals() {
  for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE}) ::signal(signal, SIG_IGN);
}

[[noreturn]] void run_watchdog(pid_t program, int armed) {
  let_go_of_the_programs_descriptors();
  ignore_ending_signals();
  if (!follow_parent(program)) {
    write_errno(armed, errno);
    ::_exit(1);
  }
  write_errno(armed, 0);  // the program may start
  ::close(armed);
  if (wait_for(kLifeline, -1) != Woken::LifelineEnded) ::_exit(0);
  ::kill(program, SIGTERM);
  if (wait_for(-1, kGraceMs) == Woken::TimedOut) ::kill(program, SIGKILL);
  ::_exit(0);
}

bool open_descriptor(int fd) { return ::fcntl(fd, F_GETFD) >= 0; }

bool close_on_exec(int fd) { return ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || !open_descriptor(kLifeline) || !open_descriptor(kStartReport)) {
    std::fputs("orvane-child-guard starts helper programs for Orvane and is not run by hand\n", stderr);
    return 2;
  }
  if (!close_on_exec(kLifeline) || !close_on_exec(kStartReport)) fail_start(errno);
  // The watchdog reports through `armed` that it follows the program, or why it cannot: no program
  // runs unwatched.
  int armed[2];
  if (::pipe(armed) != 0) fail_start(errno);
  if (!close_on_exec(armed[0]) || !close_on_exec(armed[1])) fail_start(errno);
  const pid_t program = ::getpid();
  const pid_t watchdog = ::fork();
  if (watchdog < 0) fail_start(errno);
  if (watchdog == 0) {
    ::close(armed[0]);
    run_watchdog(program, armed[1]);
  }
  ::close(armed[1]);
  if (const int error = read_errno(armed[0]); error != 0) fail_start(error);
  ::close(armed[0]);
  ::execv(argv[1], argv + 2);
  fail_start(errno);
}
