/*
 * Exercises starting, feeding, reading and ending child processes with real programs such as sh,
 * cat and sleep. run_capture takes a program to its end in one call, while Subprocess::spawn
 * returns a child that the test drives itself: write, read, then wait or drop. Several tests also
 * check that no descriptor or child is left over. Those checks cover the whole process, so a test
 * that leaves a child unreaped makes later ones fail. The longest test forks this process, kills
 * the copy and watches what becomes of the programs the copy had started.
 */
#include "platform/subprocess.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process_probe.hpp"
#include "support/process_checks.hpp"
#include "support/test_support.hpp"

namespace orvane::platform {
namespace {

using orvane::testing::has_no_children;
using orvane::testing::open_fd_count;

// Runs a program that is expected to start. A failure to start is recorded with the error's text
// and gives an empty result, so the caller's checks can go on without touching a missing value. A
// non-zero exit is no failure here: it comes back in the status.
CapturedOutput run_ok(const std::string& program, const std::vector<std::string>& args,
                      std::string_view input = {}) {
  auto result = run_capture(program, args, input);
  EXPECT_TRUE(result) << (result ? "" : result.error().detailed_text());
  return result ? *result : CapturedOutput{};
}

TEST(RunCapture, SeparatesStreamsAndReportsHowTheChildEnded) {
  struct Case {
    std::string script;
    std::string out, err;
    // Holds exit code, then signal. `exit 3` gives {3, 0} and a kill by signal 9 gives {0, 9}; the
    // second has code 0, so success must look at both.
    ExitStatus status;
    std::string description;
  };
  const Case cases[] = {
      {"echo out; echo err >&2", "out\n", "err\n", {0, 0}, "exit code 0"},
      {"echo partial; exit 3", "partial\n", "", {3, 0}, "exit code 3"},
      {"kill -9 $$", "", "", {0, SIGKILL}, "killed by signal 9"},
  };
  for (const auto& c : cases) {
    const auto captured = run_ok("sh", {"-c", c.script});
    EXPECT_EQ(captured.out, c.out) << c.script;
    EXPECT_EQ(captured.err, c.err) << c.script;
    EXPECT_EQ(captured.status.code, c.status.code) << c.script;
    EXPECT_EQ(captured.status.signal, c.status.signal) << c.script;
    EXPECT_EQ(captured.status.success(), c.status.code == 0 && c.status.signal == 0) << c.script;
    EXPECT_EQ(captured.status.describe(), c.description);
  }
}

TEST(RunCapture, PassesArgumentsAsDataWithoutAShell) {
  // printf reuses the format `%s|` until its arguments run out, so each of the eight arguments
  // appears once with a bar after it. The empty last one accounts for the second bar at the end.
  const std::vector<std::string> args = {"%s|", "a b", "$(echo x)", ";rm -rf /", "-n", "\"q'", "line\nbreak",
                                         "\xff\xfe", ""};
  const auto captured = run_ok("printf", args);
  EXPECT_EQ(captured.out, "a b|$(echo x)|;rm -rf /|-n|\"q'|line\nbreak|\xff\xfe||");
}

TEST(RunCapture, MovesMegabytesThroughEveryPipeAtOnceWithoutDeadlock) {
  // Input and error output are both far larger than a pipe's buffer. A parent that wrote all input
  // before reading would block on a child that is itself blocked on standard error.
  std::string input(3 * 1024 * 1024, '\0');
  // `i * 7` alone repeats every 256 bytes, which would make all 4096-byte blocks alike. The second
  // term shifts each block by one (byte 0 is 0, byte 4096 is 1), so swapped neighbours are
  // noticed.
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>(i * 7 + i / 4096);
  // The child fills standard error before it reads anything, then echoes its whole input.
  const auto captured = run_ok("sh", {"-c", "head -c 1000000 /dev/zero >&2; cat"}, input);
  EXPECT_TRUE(captured.status.success());
  EXPECT_EQ(captured.err.size(), 1000000u);
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print megabytes on a mismatch.
  EXPECT_TRUE(captured.out == input);
}

TEST(RunCapture, ChildThatIgnoresItsInputDoesNotKillUs) {
  // `true` exits without reading, so the write meets a closed pipe. By default that raises
  // SIGPIPE, which would end the test program; the unread input must not turn into an error
  // either.
  const std::string input(4 * 1024 * 1024, 'x');
  const auto captured = run_ok("true", {}, input);
  EXPECT_TRUE(captured.status.success());
}

TEST(Subprocess, MissingProgramFailsCleanly) {
  const auto fds_before = open_fd_count();
  // A bare name is searched along PATH and a name with a slash is taken as a path; both must end
  // in the same error with one cause.
  for (const std::string program : {"orvane-no-such-program", "/nonexistent/orvane"}) {
    auto child = Subprocess::spawn(program, {"x"});
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error().message(), "failed to start " + program);
    ASSERT_EQ(child.error().causes().size(), 1u);
    EXPECT_EQ(child.error().causes()[0], "No such file or directory");
  }
  // The explicit length keeps the NUL inside the string. Programs receive their arguments as C
  // strings, so this one would arrive cut down to "a"; spawn refuses it instead.
  auto nul = Subprocess::spawn("printf", {std::string("a\0b", 3)});
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().message(), "failed to start printf");
  EXPECT_EQ(nul.error().causes(), std::vector<std::string>{"an argument contains a NUL byte"});
  EXPECT_EQ(open_fd_count(), fds_before);
  EXPECT_TRUE(has_no_children());
}

TEST(Subprocess, UnstartableFilesFailWithTheSystemsReasonAndNoShell) {
  orvane::testing::TempDir dir;
  // This file has no execute bit, so the system denies permission. The next one gets the bit but
  // has no `#!` line, which the kernel rejects as a format error; execvp would answer that by
  // running sh.
  const auto plain = dir.path() / "plain";
  orvane::testing::write_file(plain, "echo started > started\n");
  const auto no_interpreter = dir.path() / "no-interpreter";
  orvane::testing::write_file(no_interpreter, "echo started > started\n");
  ::chmod(no_interpreter.c_str(), 0755);
  const auto fds_before = open_fd_count();
  // A script without "#!" is not handed to a shell.
  for (const auto& [file, reason] : {std::pair{plain, "Permission denied"}, std::pair{no_interpreter, "Exec format error"}}) {
    auto child = Subprocess::spawn(file.string(), {});
    ASSERT_FALSE(child) << file;
    EXPECT_EQ(child.error().message(), "failed to start " + file.string());
    EXPECT_EQ(child.error().causes(), std::vector<std::string>{reason});
  }
  EXPECT_EQ(open_fd_count(), fds_before);
  EXPECT_TRUE(has_no_children());
}

TEST(Subprocess, WritesAndReadsInteractively) {
  SpawnOptions options;
  options.stdin_mode = StreamMode::Pipe;
  auto child = Subprocess::spawn("cat", {}, options);
  ASSERT_TRUE(child);
  // The second round shows that cat's input stays open after the first answer. Output may arrive
  // in pieces, so each round reads until it has the full length.
  for (const std::string line : {"one\n", "two\n"}) {
    ASSERT_TRUE(child->write_stdin(line));
    std::string out, err;
    while (out.size() < line.size()) ASSERT_TRUE(child->read_output(out, err).value());
    EXPECT_EQ(out, line);
  }
  // cat ends only at the end of its input and the test never closes it, so wait has to close the
  // pipe itself or it would block forever.
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success());
  EXPECT_FALSE(child->running());
  // The status can be collected once; a second wait is an error, not a repeat of the first result.
  EXPECT_FALSE(child->wait());
}

TEST(Subprocess, WritingToAChildThatEndedIsAnError) {
  SpawnOptions options;
  options.stdin_mode = StreamMode::Pipe;
  auto child = Subprocess::spawn("true", {}, options);
  ASSERT_TRUE(child);
  std::string out, err;
  // read_output turns false at the end of the child's output, so after this loop `true` has
  // finished or is about to.
  while (child->read_output(out, err).value()) {
  }
  // The pipe may take one small write before the child is gone; a large one must fail.
  const auto written = child->write_stdin(std::string(1024 * 1024, 'x'));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), "failed to write to true");
  // A failed write does not use up the child: it still has to be waited for, and can be.
  EXPECT_TRUE(child->wait());
}

// The child leaves while a large write is under way: the write returns the part that got through
// and the kernel raises SIGPIPE all the same, which must not end this process.
TEST(Subprocess, AChildThatLeavesDuringAWriteDoesNotEndThisProcess) {
  // Repeated because the moment at which head exits, relative to the write, differs from run to
  // run.
  for (int round = 0; round < 20; ++round) {
    SpawnOptions options;
    options.stdin_mode = StreamMode::Pipe;
    auto child = Subprocess::spawn("head", {"-c", "1"}, options);
    ASSERT_TRUE(child);
    const auto written = child->write_stdin(std::string(4 * 1024 * 1024, 'x'));
    ASSERT_FALSE(written);
    EXPECT_TRUE(child->wait());
  }
}

TEST(Subprocess, ReadStdoutExactDrainsStandardError) {
  // The child writes 200000 bytes to standard error before the six on standard output. A reader
  // that watched only standard output would wait forever, with the child stuck on a full error
  // pipe.
  auto child = Subprocess::spawn("sh", {"-c", "head -c 200000 /dev/zero >&2; printf abcdef"});
  ASSERT_TRUE(child);
  char buffer[4];
  EXPECT_EQ(child->read_stdout_exact(buffer).value(), 4u);
  EXPECT_EQ(std::string(buffer, 4), "abcd");
  // Six bytes into a buffer of four give 4, then 2, then 0: a short count marks the end of the
  // output and is not an error.
  EXPECT_EQ(child->read_stdout_exact(buffer).value(), 2u);
  EXPECT_EQ(std::string(buffer, 2), "ef");
  EXPECT_EQ(child->read_stdout_exact(buffer).value(), 0u);
  // Of the 200000 bytes only the last 64 KiB are kept, which bounds the memory a noisy child can
  // take.
  EXPECT_EQ(child->stderr_tail().size(), 64u * 1024u);
  EXPECT_TRUE(child->wait()->success());
}

TEST(Subprocess, DroppingARunningChildKillsAndReapsIt) {
  const auto fds_before = open_fd_count();
  pid_t pid;
  {
    SpawnOptions options;
    options.stdin_mode = StreamMode::Pipe;
    auto child = Subprocess::spawn("sleep", {"30"}, options);
    ASSERT_TRUE(child);
    // Noted outside the inner scope, since both handles are gone when the process is looked up
    // again.
    pid = child->pid();
    // The move hands the child over. The old handle must report nothing running, or two
    // destructors would act on the same process.
    Subprocess moved = std::move(*child);
    EXPECT_FALSE(child->running());
    EXPECT_TRUE(moved.running());
  }
  EXPECT_NE(::kill(pid, 0), 0);  // gone, not a zombie
  EXPECT_EQ(open_fd_count(), fds_before);
  EXPECT_TRUE(has_no_children());
}

TEST(Subprocess, TryWaitReapsOnlyAnEndedChild) {
  SpawnOptions options;
  options.stdin_mode = StreamMode::Pipe;
  auto child = Subprocess::spawn("sh", {"-c", "read line; exit 4"}, options);
  ASSERT_TRUE(child);
  // `read line` blocks while the input is open, so the child is surely still running: try_wait
  // gives an empty value, not an error.
  EXPECT_EQ(child->try_wait().value(), std::nullopt);
  EXPECT_TRUE(child->running());
  // The end of input releases `read`, and sh goes on to `exit 4`.
  child->close_stdin();
  std::optional<ExitStatus> status;
  // The lambda stores the status as it polls, because the call that reaps the child is the only
  // one to return it; the next try_wait is an error.
  ASSERT_TRUE(orvane::testing::wait_until([&] { return (status = child->try_wait().value()).has_value(); }));
  EXPECT_EQ(status->code, 4);
  EXPECT_FALSE(child->running());
  EXPECT_FALSE(child->try_wait());
  EXPECT_TRUE(has_no_children());
}

TEST(Command, RunsAsOftenAsAskedWithItsArguments) {
  Command command{"printf", {}};
  command.arg("%s-%s").arg("a").arg("b");
  // Running must leave the command unchanged: a second run with arguments added twice or used up
  // would not print "a-b".
  for (int run = 0; run < 2; ++run) EXPECT_EQ(command.output().value().out, "a-b");
  const Command cat{"cat", {}};
  EXPECT_EQ(cat.output("fed").value().out, "fed");
}

TEST(Subprocess, ChildrenInheritNoOtherChildsPipes) {
  SpawnOptions piped;
  piped.stdin_mode = StreamMode::Pipe;
  auto first = Subprocess::spawn("cat", {}, piped);
  ASSERT_TRUE(first);
  // With no pipes of its own, any pipe of the first child found in this one was inherited. Such a
  // copy of cat's input would keep cat from seeing the end of it.
  SpawnOptions quiet{StreamMode::Null, StreamMode::Null, StreamMode::Null};
  auto second = Subprocess::spawn("sleep", {"30"}, quiet);
  ASSERT_TRUE(second);
  std::vector<std::string> first_pipes;
  for (const int fd : {0, 1, 2}) first_pipes.push_back(descriptor_target(first->pid(), fd).value_or("closed"));
  // Every descriptor of the second child is compared by its target, as an inherited copy could sit
  // under any number.
  for (const auto& target : descriptor_targets(second->pid()))
    EXPECT_EQ(std::count(first_pipes.begin(), first_pipes.end(), target), 0) << target;
  EXPECT_EQ(descriptor_target(second->pid(), 0), "/dev/null");
}

// A program this process starts, with a request it answers while it runs.
struct GuardedProgram {
  std::string program;
  std::vector<std::string> args;
  // `request` is written once; the program counts as up when its collected standard output ends
  // with `answer_end`.
  std::string request, answer_end;
};

// In a forked copy of this process: starts each program from a thread that ends at once (as a
// task's worker does), checks that it still answers once that thread is gone, and starts one
// independent program; reports their process ids through `report`, then waits to be killed.
[[noreturn]] void start_then_wait(const std::vector<GuardedProgram>& programs, int report) {
  std::vector<Subprocess> children;
  for (const auto& program : programs) {
    std::optional<Subprocess> child;
    // On Linux a parent-death signal is tied to the thread that started the child, not to the
    // whole process. A guard built on that alone would kill the program at this join, and the
    // exchange below would fail.
    std::thread([&] {
      SpawnOptions options;
      options.stdin_mode = StreamMode::Pipe;
      if (auto spawned = Subprocess::spawn(program.program, program.args, options)) child.emplace(std::move(*spawned));
    }).join();
    // `_exit` skips exit handlers and buffered output copied from the test program by fork. The
    // codes 2 to 5 tell the failing steps apart.
    if (!child || !child->write_stdin(program.request)) ::_exit(2);
    std::string out, err;
    while (!out.ends_with(program.answer_end))
      if (!child->read_output(out, err).value_or(false)) ::_exit(3);
    // Kept until the process dies, since dropping a Subprocess kills its child.
    children.push_back(std::move(*child));
  }
  SpawnOptions independent{StreamMode::Null, StreamMode::Null, StreamMode::Null, Lifetime::Independent};
  auto survivor = Subprocess::spawn("sleep", {"600"}, independent);
  if (!survivor) ::_exit(4);
  children.push_back(std::move(*survivor));
  // Sent in starting order, so the independent program's id is the last one the test reads.
  for (const auto& child : children) {
    const pid_t pid = child.pid();
    if (::write(report, &pid, sizeof pid) != sizeof pid) ::_exit(5);
  }
  ::close(report);
  // Returning would destroy `children` and end them in an orderly way; the test needs them to lose
  // their parent to SIGKILL.
  for (;;) ::pause();
}

TEST(Subprocess, ChildrenEndWhenTheProcessThatStartedThemIsKilled) {
  const std::vector<GuardedProgram> programs = {
      // Stay-open ExifTool does not end when its input does.
      {"exiftool", {"-stay_open", "True", "-@", "-"}, "-ver\n-execute\n", "{ready}\n"},
      // Ended by SIGKILL after the grace period.
      {"perl", {"-e", "$SIG{TERM} = 'IGNORE'; $| = 1; print scalar <STDIN>; sleep 600"}, "ping\n", "ping\n"},
  };
  int report[2];
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);  // no program may hold it open
  const pid_t starter = ::fork();
  ASSERT_GE(starter, 0);
  if (starter == 0) {
    ::close(report[0]);
    start_then_wait(programs, report[1]);
  }
  ::close(report[1]);
  // The loop below stops when no write end is left open, which is why this process closes its own
  // first. A starter that fails early also ends it, and the shorter list is caught by the count.
  std::vector<pid_t> reported;
  pid_t pid;
  while (::read(report[0], &pid, sizeof pid) == sizeof pid) reported.push_back(pid);
  ::close(report[0]);
  ASSERT_EQ(reported.size(), programs.size() + 1) << "the starter failed";
  const auto survivor = orvane::testing::read_process(reported.back()).value();
  // Collected before the kill: orphans get a new parent and could no longer be found below the
  // starter. Two programs with a watchdog each, plus the survivor, make five.
  const auto below_starter = orvane::testing::descendants(starter);
  EXPECT_EQ(below_starter.size(), 2 * programs.size() + 1) << "each program with its watchdog, and the survivor";

  ASSERT_EQ(::kill(starter, SIGKILL), 0);
  int status = 0;
  // Only the starter is a child of this process and can be waited for; the others have to be
  // polled.
  ASSERT_EQ(::waitpid(starter, &status, 0), starter);
  for (const auto& process : below_starter) {
    if (process.pid == survivor.pid) continue;
    EXPECT_TRUE(orvane::testing::wait_until([&] { return !orvane::testing::still_running(process); }))
        << process.name << " " << process.pid << " outlived the process that started it";
  }
  EXPECT_TRUE(orvane::testing::still_running(survivor)) << "an independent program ended with its starter";
  // Nobody else is left to end it, and it would sleep on for its 600 seconds.
  if (orvane::testing::still_running(survivor)) ::kill(survivor.pid, SIGKILL);
}

TEST(FindProgram, LooksUpPathsAndTheSearchPath) {
  orvane::testing::TempDir dir;
  const auto tool = dir.path() / "orvane-probe";
  orvane::testing::write_file(tool, "#!/bin/sh\necho probed \"$1\"\n");
  ::chmod(tool.c_str(), 0755);
  const auto plain = dir.path() / "not-executable";
  orvane::testing::write_file(plain, "");

  // Copied into a string because the setenv below may invalidate what getenv returned. The new
  // value begins with a colon, an empty entry that the search has to get past to reach the tool's
  // directory.
  const std::string old_path = std::getenv("PATH");
  ::setenv("PATH", (":" + dir.path().string() + ":" + old_path).c_str(), 1);
  EXPECT_EQ(find_program("orvane-probe"), tool);
  EXPECT_EQ(run_ok("orvane-probe", {"-x"}).out, "probed -x\n");
  EXPECT_EQ(find_program("not-executable"), std::nullopt);
  EXPECT_EQ(find_program("orvane-no-such-program"), std::nullopt);
  ::setenv("PATH", old_path.c_str(), 1);

  // PATH is restored by now, so a hit shows that a name with a slash is checked directly.
  EXPECT_EQ(find_program(tool.string()), tool);
  EXPECT_EQ(find_program(plain.string()), std::nullopt);
  // A directory usually has execute bits too, so that bit alone does not make a program.
  EXPECT_EQ(find_program(dir.path().string()), std::nullopt);
  EXPECT_EQ(find_program(""), std::nullopt);
  EXPECT_TRUE(find_program("sh").has_value());
}

}  // namespace
}  // namespace orvane::platform
