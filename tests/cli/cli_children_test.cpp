// The headless companion killed with SIGKILL in the middle of an import, a processing run and a
// sort leaves no helper program running: whatever it started ends within three seconds.

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/subprocess.hpp"
#include "support/process_checks.hpp"
#include "support/test_support.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::ProcessEntry;

struct Stage {
  std::string name;
  std::vector<std::vector<std::string>> before;  // full runs that prepare the stage
  std::vector<std::string> killed;               // the run that is killed
  std::vector<std::string> helpers;              // the programs of which one must be running
  std::string progress_folder;                   // where its first results show; empty: not looked at
};

void run_companion(const std::vector<std::string>& args) {
  auto ran = platform::run_capture(ORVANE_CLI, args);
  ASSERT_TRUE(ran) << ran.error().detailed_text();
  ASSERT_TRUE(ran->status.success()) << ran->err;
}

bool holds_a_file(const fs::path& folder) {
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (it->is_regular_file(error)) return true;
  return false;
}

bool runs_one_of(pid_t parent, const std::vector<std::string>& helpers) {
  for (const auto& process : testing::descendants(parent))
    if (process.parent == parent && process.running() &&
        std::find(helpers.begin(), helpers.end(), process.name) != helpers.end())
      return true;
  return false;
}

std::string names(const std::vector<ProcessEntry>& processes) {
  std::string text;
  for (const auto& process : processes) text += (text.empty() ? "" : ", ") + process.name + " " + std::to_string(process.pid);
  return text;
}

// Kills what a failed check left running; all of it was started by the companion.
void clean_up(const std::vector<ProcessEntry>& leftovers) {
  for (const auto& process : leftovers)
    if (testing::still_running(process)) ::kill(process.pid, SIGKILL);
  for (const auto& process : leftovers) ::waitpid(process.pid, nullptr, 0);
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

TEST(CompanionKilled, LeavesNoHelperProgramRunning) {
  // Whatever the companion leaves orphaned becomes this process's child rather than init's, so it
  // is found however deep it was started; its zombies are reaped here.
  ASSERT_TRUE(testing::become_child_subreaper());
  testing::TempDir shoot;
  ASSERT_TRUE(platform::run_capture(SAMPLE_SHOOT, {shoot.path().string()}).value().status.success());
  const std::string card = (shoot.path() / "card").string();
  // An import starts no helper program: it only reads the card and writes copies.
  const std::vector<Stage> stages = {
      // Processing moves its files only once it has read them all.
      {"processing", {{"import", card}}, {"process"}, {"convert", "magick", "ffmpeg"}, ""},
      {"sort", {{"import", card}, {"process"}}, {"sort"}, {"exiftool"}, "PROCESSED"},
  };
  for (const Stage& stage : stages) {
    SCOPED_TRACE(stage.name);
    testing::IsolatedHome home;
    for (const auto& args : stage.before) run_companion(args);
    ASSERT_FALSE(HasFatalFailure());

    // Started independently: the test, not a guard, ends it.
    platform::SpawnOptions quiet{platform::StreamMode::Null, platform::StreamMode::Null, platform::StreamMode::Null,
                                 platform::Lifetime::Independent};
    auto companion = platform::Subprocess::spawn(ORVANE_CLI, stage.killed, quiet);
    ASSERT_TRUE(companion) << companion.error().detailed_text();
    const pid_t companion_pid = companion->pid();
    // In the middle: a helper program runs and the first results are there.
    bool ended = false;
    const bool under_way = testing::wait_until(
        [&] {
          ended = companion->try_wait().value().has_value();
          return ended || (runs_one_of(companion_pid, stage.helpers) &&
                           (stage.progress_folder.empty() || holds_a_file(home.data_dir() / stage.progress_folder)));
        },
        std::chrono::minutes(5));
    ASSERT_FALSE(ended) << "the run ended before it could be killed";
    ASSERT_TRUE(under_way) << "no helper program started";
    const auto started = testing::descendants(companion_pid);
    ::kill(companion_pid, SIGKILL);
    const auto status = companion->wait();
    ASSERT_TRUE(status);
    ASSERT_EQ(status->signal, SIGKILL) << "the run ended before it could be killed";
    std::cout << stage.name << " killed while running: " << names(started) << std::endl;

    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::vector<ProcessEntry> leftovers;
    for (const auto& process : started)
      if (testing::still_running(process)) leftovers.push_back(process);
    // Orphans started too late to be seen above are this process's children now.
    for (const auto& process : testing::descendants(::getpid()))
      if (process.running() &&
          std::none_of(leftovers.begin(), leftovers.end(), [&](const auto& seen) { return seen.pid == process.pid; }))
        leftovers.push_back(process);
    EXPECT_TRUE(leftovers.empty()) << "still running 3 s after the companion was killed: " << names(leftovers);
    clean_up(leftovers);
  }
}

}  // namespace
}  // namespace orvane
