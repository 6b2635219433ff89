#include "platform/subprocess.hpp"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process_probe.hpp"
#include "support/process_checks.hpp"
#include "support/test_support.hpp"

namespace orvane::platform {
namespace {

using orvane::testing::has_no_children;
using orvane::testing::open_fd_count;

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
  const std::vector<std::string> args = {"%s|", "a b", "$(echo x)", ";rm -rf /", "-n", "\"q'", "line\nbreak",
                                         "\xff\xfe", ""};
  const auto captured = run_ok("printf", args);
  EXPECT_EQ(captured.out, "a b|$(echo x)|;rm -rf /|-n|\"q'|line\nbreak|\xff\xfe||");
}

TEST(RunCapture, MovesMegabytesThroughEveryPipeAtOnceWithoutDeadlock) {
  std::string input(3 * 1024 * 1024, '\0');
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>(i * 7 + i / 4096);
  // The child fills standard error before it reads anything, then echoes its whole input.
  const auto captured = run_ok("sh", {"-c", "head -c 1000000 /dev/zero >&2; cat"}, input);
  EXPECT_TRUE(captured.status.success());
  EXPECT_EQ(captured.err.size(), 1000000u);
  EXPECT_TRUE(captured.out == input);
}

TEST(RunCapture, ChildThatIgnoresItsInputDoesNotKillUs) {
  const std::string input(4 * 1024 * 1024, 'x');
  const auto captured = run_ok("true", {}, input);
  EXPECT_TRUE(captured.status.success());
}

TEST(Subprocess, MissingProgramFailsCleanly) {
  const auto fds_before = open_fd_count();
  for (const std::string program : {"orvane-no-such-program", "/nonexistent/orvane"}) {
    auto child = Subprocess::spawn(program, {"x"});
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error().message(), "failed to start " + program);
    ASSERT_EQ(child.error().causes().size(), 1u);
    EXPECT_EQ(child.error().causes()[0], "No such file or directory");
  }
  auto nul = Subprocess::spawn("printf", {std::string("a\0b", 3)});
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().message(), "failed to start printf");
  EXPECT_EQ(nul.error().causes(), std::vector<std::string>{"an argument contains a NUL byte"});
  EXPECT_EQ(open_fd_count(), fds_before);
  EXPECT_TRUE(has_no_children());
}

TEST(Subprocess, WritesAndReadsInteractively) {
  SpawnOptions options;
  options.stdin_mode = StreamMode::Pipe;
  auto child = Subprocess::spawn("cat", {}, options);
  ASSERT_TRUE(child);
  for (const std::string line : {"one\n", "two\n"}) {
    ASSERT_TRUE(child->write_stdin(line));
    std::string out, err;
    while (out.size() < line.size()) ASSERT_TRUE(child->read_output(out, err).value());
    EXPECT_EQ(out, line);
  }
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success());
  EXPECT_FALSE(child->running());
  EXPECT_FALSE(child->wait());
}

TEST(Subprocess, WritingToAChildThatEndedIsAnError) {
  SpawnOptions options;
  options.stdin_mode = StreamMode::Pipe;
  auto child = Subprocess::spawn("true", {}, options);
  ASSERT_TRUE(child);
  std::string out, err;
  while (child->read_output(out, err).value()) {
  }
  // The pipe may take one small write before the child is gone; a large one must fail.
  const auto written = child->write_stdin(std::string(1024 * 1024, 'x'));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), "failed to write to true");
  EXPECT_TRUE(child->wait());
}

// The child leaves while a large write is under way: the write returns the part that got through
// and the kernel raises SIGPIPE all the same, which must not end this process.
TEST(Subprocess, AChildThatLeavesDuringAWriteDoesNotEndThisProcess) {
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
  auto child = Subprocess::spawn("sh", {"-c", "head -c 200000 /dev/zero >&2; printf abcdef"});
  ASSERT_TRUE(child);
  char buffer[4];
  EXPECT_EQ(child->read_stdout_exact(buffer).value(), 4u);
  EXPECT_EQ(std::string(buffer, 4), "abcd");
  EXPECT_EQ(child->read_stdout_exact(buffer).value(), 2u);
  EXPECT_EQ(std::string(buffer, 2), "ef");
  EXPECT_EQ(child->read_stdout_exact(buffer).value(), 0u);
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
    pid = child->pid();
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
  EXPECT_EQ(child->try_wait().value(), std::nullopt);
  EXPECT_TRUE(child->running());
  child->close_stdin();
  std::optional<ExitStatus> status;
  ASSERT_TRUE(orvane::testing::wait_until([&] { return (status = child->try_wait().value()).has_value(); }));
  EXPECT_EQ(status->code, 4);
  EXPECT_FALSE(child->running());
  EXPECT_FALSE(child->try_wait());
  EXPECT_TRUE(has_no_children());
}

TEST(Command, RunsAsOftenAsAskedWithItsArguments) {
  Command command{"printf", {}};
  command.arg("%s-%s").arg("a").arg("b");
  for (int run = 0; run < 2; ++run) EXPECT_EQ(command.output().value().out, "a-b");
  const Command cat{"cat", {}};
  EXPECT_EQ(cat.output("fed").value().out, "fed");
}

TEST(Subprocess, ChildrenInheritNoOtherChildsPipes) {
  SpawnOptions piped;
  piped.stdin_mode = StreamMode::Pipe;
  auto first = Subprocess::spawn("cat", {}, piped);
  ASSERT_TRUE(first);
  SpawnOptions quiet{StreamMode::Null, StreamMode::Null, StreamMode::Null};
  auto second = Subprocess::spawn("sleep", {"30"}, quiet);
  ASSERT_TRUE(second);
  std::vector<std::string> first_pipes;
  for (const int fd : {0, 1, 2}) first_pipes.push_back(descriptor_target(first->pid(), fd).value_or("closed"));
  for (const auto& target : descriptor_targets(second->pid()))
    EXPECT_EQ(std::count(first_pipes.begin(), first_pipes.end(), target), 0) << target;
  EXPECT_EQ(descriptor_target(second->pid(), 0), "/dev/null");
}

TEST(FindProgram, LooksUpPathsAndTheSearchPath) {
  orvane::testing::TempDir dir;
  const auto tool = dir.path() / "orvane-probe";
  orvane::testing::write_file(tool, "#!/bin/sh\necho probed \"$1\"\n");
  ::chmod(tool.c_str(), 0755);
  const auto plain = dir.path() / "not-executable";
  orvane::testing::write_file(plain, "");

  const std::string old_path = std::getenv("PATH");
  ::setenv("PATH", (":" + dir.path().string() + ":" + old_path).c_str(), 1);
  EXPECT_EQ(find_program("orvane-probe"), tool);
  EXPECT_EQ(run_ok("orvane-probe", {"-x"}).out, "probed -x\n");
  EXPECT_EQ(find_program("not-executable"), std::nullopt);
  EXPECT_EQ(find_program("orvane-no-such-program"), std::nullopt);
  ::setenv("PATH", old_path.c_str(), 1);

  EXPECT_EQ(find_program(tool.string()), tool);
  EXPECT_EQ(find_program(plain.string()), std::nullopt);
  EXPECT_EQ(find_program(dir.path().string()), std::nullopt);
  EXPECT_EQ(find_program(""), std::nullopt);
  EXPECT_TRUE(find_program("sh").has_value());
}

}  // namespace
}  // namespace orvane::platform
