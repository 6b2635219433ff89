// The companion killed with SIGKILL at random moments of an import (copying and moving) and of
// processing loses no file: each one is whole at its source or at its destination, nothing is gone
// from the input folder without a name the sort can place it by, and a second run completes the work.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/timeline/processed_name.hpp"
#include "io/file_system.hpp"
#include "support/media_fixtures.hpp"
#include "support/shoot_fixtures.hpp"
#include "support/test_support.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::files_below;
using testing::read_file;
using testing::write_file;

constexpr int kKills = 6;

using Files = std::map<std::string, std::string>;  // name → contents

// A card: two photos of clock codes, a settings text and files of 1 MB of noise each.
Files write_card(const fs::path& card, std::mt19937_64& random) {
  testing::write_clock_code_photos(card);
  write_file(card / "notes.txt", "2," + std::to_string(testing::kCodePhotosStart) + ",productionName,Film\n");
  for (int i = 0; i < 5; ++i) {
    std::string noise(1024 * 1024, '\0');
    for (char& byte : noise) byte = static_cast<char>(random());
    write_file(card / ("DATA_" + std::to_string(i) + ".BIN"), noise);
  }
  return files_below(card);
}

// Runs the companion with `args` in a process group of its own and, given a delay, kills the
// group (the companion and the tools it started) that long after the start; else, unless it may
// find nothing to do, it must succeed. How long it ran.
std::chrono::steady_clock::duration run_companion(const std::vector<std::string>& args,
                                                  std::optional<std::chrono::microseconds> kill_after,
                                                  bool may_find_nothing = false) {
  std::vector<char*> argv;
  std::string program = ORVANE_CLI;
  std::vector<std::string> owned = args;
  argv.push_back(program.data());
  for (auto& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const auto begun = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    ::setpgid(0, 0);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  if (kill_after) {
    std::this_thread::sleep_for(*kill_after);
    ::kill(-child, SIGKILL);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!kill_after && !may_find_nothing) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  ::kill(-child, SIGKILL);  // a tool that outlived it
  return std::chrono::steady_clock::now() - begun;
}

// Where each file of the card is now, by contents: whole copies found below the folders (under
// their own name or a processed name of it; a photo with the tag of its original location the
// import added); a partial file under a real name fails the test.
std::map<std::string, int> whole_copies(const Files& card, const std::vector<fs::path>& folders, const std::string& when) {
  std::map<std::string, int> copies;
  for (const fs::path& folder : folders) {
    for (const auto& [relative, contents] : files_below(folder)) {
      const fs::path file = folder / relative;
      const std::string name = file.filename().string();
      if (is_temporary_name(name)) continue;  // a copy that was cut short, under our temporary name
      const std::string original = recovered_file_name(file).string();
      const auto known = card.find(original);
      if (known == card.end()) {
        ADD_FAILURE() << when << ": unknown file " << file;
        continue;
      }
      EXPECT_TRUE(testing::without_xmp_segments(contents) == known->second) << when << ": " << file << " holds " << contents.size() << " of "
                                             << known->second.size() << " bytes";
      if (name != original) {
        EXPECT_TRUE(device_from_processed_name(file) && time_from_processed_name(file)) << when << ": " << file;
      }
      ++copies[original];
    }
  }
  return copies;
}

struct KillCase {
  const char* name;
  std::vector<std::string> killed;  // the command killed
  bool card_in_input;               // processing starts from the card in the input folder
};

class CompanionKilled : public ::testing::TestWithParam<KillCase> {};

TEST_P(CompanionKilled, LosesNoFileAndASecondRunCompletesTheWork) {
  const KillCase& c = GetParam();
  setenv("TZ", "UTC", 1);
  testing::TempDir dir;
  const unsigned seed = std::random_device()();
  std::mt19937_64 random(seed);
  const Files card = write_card(dir.path() / "card", random);
  const bool removes_originals = c.killed.back() == "--remove-originals";
  std::chrono::steady_clock::duration full{};
  for (int run = 0; run <= kKills; ++run) {
    testing::IsolatedHome home;
    const fs::path data = home.data_dir(), source = dir.path() / ("card" + std::to_string(run));
    const fs::path copy_to = c.card_in_input ? data / "INPUT" / "card" : source;
    fs::create_directories(copy_to);
    fs::copy(dir.path() / "card", copy_to, fs::copy_options::recursive);
    std::vector<std::string> args = c.killed;
    if (!c.card_in_input) args.insert(args.begin() + 1, source.string());
    std::optional<std::chrono::microseconds> kill_after;
    if (run > 0) {
      const auto slice = std::chrono::duration_cast<std::chrono::microseconds>(full).count() / kKills;
      kill_after = std::chrono::microseconds(std::uniform_int_distribution<std::int64_t>(slice * (run - 1), slice * run)(random));
    }
    const auto ran = run_companion(args, kill_after);
    if (run == 0) full = ran;
    const std::string when = run == 0 ? std::string("whole run")
                                      : "killed after " + std::to_string(kill_after->count()) + " us, seed " +
                                            std::to_string(seed);
    // A move within one file system is one step; a copy and its original may both be whole.
    auto copies = whole_copies(card, {source, data / "INPUT", data / "UNSORTED"}, when);
    for (const auto& [name, contents] : card) {
      EXPECT_GE(copies[name], 1) << when << ": " << name << " lost";
      EXPECT_LE(copies[name], c.card_in_input ? 1 : 2) << when << ": " << name;
    }
    if (!c.card_in_input && !removes_originals) {
      EXPECT_EQ(files_below(source), card) << when << ": originals kept";
    }

    // The second run, then processing and the sort: every file sorted exactly once.
    if (!c.card_in_input) run_companion(args, std::nullopt);
    run_companion({"process"}, std::nullopt, /*may_find_nothing=*/c.card_in_input);
    run_companion({"sort"}, std::nullopt);
    const auto sorted = whole_copies(card, {data / "PROCESSED"}, when + ", then completed");
    for (const auto& [name, contents] : card) EXPECT_EQ(sorted.count(name) ? sorted.at(name) : 0, 1) << when << ": " << name;
    EXPECT_TRUE(files_below(data / "UNSORTED").empty()) << when;
    if (removes_originals) {
      EXPECT_TRUE(files_below(source).empty()) << when;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(, CompanionKilled,
                         ::testing::Values(KillCase{"ImportCopying", {"import"}, false},
                                           KillCase{"ImportMoving", {"import", "--remove-originals"}, false},
                                           KillCase{"Processing", {"process"}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane
