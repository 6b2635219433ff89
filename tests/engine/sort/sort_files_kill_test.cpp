// A sort killed at a random moment loses no file: each one is whole at its source or at its
// destination, within one file system and across two.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/sort/sort_files.hpp"
#include "support/exif_fixtures.hpp"
#include "support/shoot_fixtures.hpp"
#include "support/test_support.hpp"
#include "tasks/state.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::files_below;
using testing::read_file;
using testing::SimulatedDevice;
using testing::TempDir;
using testing::write_file;

constexpr int kFiles = 12;
constexpr int kKills = 8;
constexpr std::size_t kFileSize = 512 * 1024;

const SimulatedDevice kPhone{ClientId{1}, 1.0, 1709560200000};
const SimulatedDevice kCamera{CameraId{"cam"}, 1.0002, 4'000'000};

struct ShootFile {
  std::string unsorted_name;
  std::string sorted_name;
  std::string contents;
};

// Pictures, each followed by bytes of its own.
std::vector<ShootFile> shoot_files(const fs::path& jpeg, std::mt19937_64& random) {
  const std::string picture = read_file(jpeg);
  std::string noise(kFileSize, '\0');
  for (char& byte : noise) byte = static_cast<char>(random());
  std::vector<ShootFile> files;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "f" + std::to_string(i) + ".jpg";
    files.push_back({testing::processed_name(kCamera, 10.0 * i, name), name, picture + name + noise});
  }
  return files;
}

Timeline shoot_timeline(const fs::path& unsorted, const std::vector<ShootFile>& files) {
  Timeline timeline;
  timeline.entries = {testing::clock_link(kPhone, kCamera, 0), testing::clock_link(kPhone, kCamera, 600)};
  for (int i = 0; i < kFiles; ++i)
    timeline.entries.insert(
        TimelineEntry{kCamera.at(10.0 * i), MediaCreated{unsorted / files[static_cast<std::size_t>(i)].unsorted_name}});
  return timeline;
}

// Runs the sort in a child process of its own process group (so its ExifTool dies with it) and,
// given a delay, kills the group that long after the sort has begun. The time the sort ran.
std::chrono::steady_clock::duration run_sort_in_child(Timeline timeline, const fs::path& output,
                                                      std::optional<std::chrono::microseconds> kill_after) {
  int ready[2];
  // Close-on-exec, so the child's ExifTool does not keep the pipe open should the child fail.
  if (::pipe(ready) != 0 || ::fcntl(ready[0], F_SETFD, FD_CLOEXEC) != 0 || ::fcntl(ready[1], F_SETFD, FD_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::setpgid(0, 0);
    TaskProgress progress;
    // No ExifTool lookups: the run's time goes into moving files, where a kill can do harm.
    SaveLocationOptions options;
    options.file_type = false;
    options.device = false;
    if (::write(ready[1], "r", 1) != 1) ::_exit(3);
    ::_exit(sort_files(timeline, output, progress, options, SharedCommandPool().for_owner(1)) ? 0 : 1);
  }
  ::close(ready[1]);
  char byte = 0;
  const bool started = ::read(ready[0], &byte, 1) == 1;
  const auto begun = std::chrono::steady_clock::now();
  ::close(ready[0]);
  if (started && kill_after) {
    std::this_thread::sleep_for(*kill_after);
    ::kill(-child, SIGKILL);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  const auto ran = std::chrono::steady_clock::now() - begun;
  if (!kill_after) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    ::kill(-child, SIGKILL);  // its ExifTool, should it outlive it
  }
  return ran;
}

// Each file is whole at its source or at its destination, and nothing named in the output is
// partial: only a copy's temporary file may be cut short.
void expect_nothing_lost(const fs::path& unsorted, const fs::path& output, const std::vector<ShootFile>& files,
                         const std::string& when) {
  const auto placed = files_below(output);
  std::map<std::string, std::string> whole_by_name;
  for (const auto& [relative, contents] : placed) {
    const std::string name = fs::path(relative).filename().string();
    if (name.starts_with(".") && name.find(".part-") != std::string::npos) continue;
    whole_by_name[name] = contents;
  }
  for (const ShootFile& file : files) {
    const fs::path source = unsorted / file.unsorted_name;
    const bool at_source = fs::exists(source);
    if (at_source) {
      EXPECT_TRUE(read_file(source) == file.contents) << when << ": source of " << file.sorted_name << " damaged";
    }
    const auto destination = whole_by_name.find(file.sorted_name);
    if (destination != whole_by_name.end()) {
      EXPECT_TRUE(destination->second == file.contents)
          << when << ": " << file.sorted_name << " placed with " << destination->second.size() << " of "
          << file.contents.size() << " bytes";
      whole_by_name.erase(destination);
    } else {
      EXPECT_TRUE(at_source) << when << ": " << file.sorted_name << " lost";
    }
  }
  EXPECT_TRUE(whole_by_name.empty()) << when << ": files that came from nowhere";
}

class SortKilled : public ::testing::TestWithParam<bool> {};

TEST_P(SortKilled, NoFileIsLostOrTruncated) {
  TempDir disk;
  std::optional<TempDir> memory;  // a second file system for the moves to cross
  if (GetParam()) {
    struct stat disk_info {}, memory_info {};
    if (::stat("/dev/shm", &memory_info) != 0 || ::stat(disk.path().c_str(), &disk_info) != 0 ||
        memory_info.st_dev == disk_info.st_dev)
      GTEST_SKIP() << "no second file system";
    const char* tmpdir = std::getenv("TMPDIR");
    const std::optional<std::string> old_tmpdir = tmpdir ? std::optional<std::string>(tmpdir) : std::nullopt;
    ::setenv("TMPDIR", "/dev/shm", 1);
    memory.emplace();
    if (old_tmpdir)
      ::setenv("TMPDIR", old_tmpdir->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  const fs::path jpeg = disk.path() / "base.jpg";
  testing::make_jpeg(jpeg);
  const unsigned seed = std::random_device()();
  std::mt19937_64 random(seed);
  const std::vector<ShootFile> files = shoot_files(jpeg, random);
  const fs::path source_root = memory ? memory->path() : disk.path();

  // A first, whole run tells how long a sort takes here.
  std::chrono::steady_clock::duration full{};
  for (int run = 0; run <= kKills; ++run) {
    const fs::path unsorted = source_root / ("unsorted" + std::to_string(run));
    const fs::path output = disk.path() / ("output" + std::to_string(run));
    for (const ShootFile& file : files) write_file(unsorted / file.unsorted_name, file.contents);
    std::optional<std::chrono::microseconds> kill_after;
    if (run > 0) {
      // One random moment in each of equal slices of the run, so the kills spread over all of it.
      const auto slice = std::chrono::duration_cast<std::chrono::microseconds>(full).count() / kKills;
      kill_after = std::chrono::microseconds(
          std::uniform_int_distribution<std::int64_t>(slice * (run - 1), slice * run)(random));
    }
    const auto ran = run_sort_in_child(shoot_timeline(unsorted, files), output, kill_after);
    if (run == 0) full = ran;
    const std::string when = run == 0 ? "whole run"
                                      : "killed after " + std::to_string(kill_after->count()) + " us, seed " +
                                            std::to_string(seed);
    expect_nothing_lost(unsorted, output, files, when);
    if (run == 0) {
      EXPECT_TRUE(files_below(unsorted).empty()) << "a whole run moves every file";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(, SortKilled, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "AcrossFileSystems" : "WithinOneFileSystem"; });

}  // namespace
}  // namespace orvane
