/*
 * Tests how ExifTool processes are lent out and taken back per owner, how the shown counts follow
 * them, and which ImageMagick program is picked. A test makes a handle with for_owner, borrows a
 * process through it and gives it back through a handle of the same owner; handles made from one
 * pool share that pool's slots. Counts map an owner to a pair, lent processes first and waiting
 * ones second. Real child processes are counted too, so the bookkeeping is compared with what
 * actually runs.
 */
#include "tools/command_pool.hpp"
#include "tasks/state.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <latch>
#include <thread>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "support/exif_fixtures.hpp"
#include "support/fake_task.hpp"
#include "support/process_checks.hpp"
#include "support/test_support.hpp"

namespace orvane {
namespace {

using Counts = std::unordered_map<std::uint64_t, ToolCounts>;
using testing::ScopedPath;
using testing::TempDir;

// The pool's counts as the window would show them right now.
Counts counts_now(const SharedCommandPool& pool) {
  // A new view refreshed exactly one interval after its own start is due for a recount, so the
  // current counts come back without sleeping.
  const auto start = Clock::now();
  SharedCommandPoolUiState ui(pool, start);
  ui.refresh(start + SharedCommandPoolUiState::kRefreshInterval);
  return ui.exiftool();
}

// Throws when no process can be had, so a test stops there instead of using an empty result. The
// caller owns the process until it hands it back with return_exif_command.
ExifTool borrow(const SharedCommandPool& handle) {
  auto process = get_exif_command(handle);
  if (!process) throw std::runtime_error(process.error().detailed_text());
  return std::move(*process);
}

TEST(CommandPool, LendsWaitingProcessesOnlyToTheirOwner) {
  SharedCommandPool pool;
  const auto task_a = pool.for_owner(1);
  const auto task_b = pool.for_owner(2);
  EXPECT_EQ(pool.owner(), 0u);
  EXPECT_EQ(task_a.owner(), 1u);

  auto first = borrow(task_a);
  ASSERT_TRUE(first.execute({"-ver"}));
  EXPECT_EQ(counts_now(pool), (Counts{{1, {1, 0}}}));
  return_exif_command(task_a, std::move(first));

  // Another task never gets that process, however idle it is.
  auto other = borrow(task_b);
  // The first process has already served one request, so a count of zero proves this one is newly
  // started.
  EXPECT_EQ(other.request_count(), 0u);
  return_exif_command(task_b, std::move(other));

  // A clone of the handle shares its owner's processes: the same one comes back.
  const SharedCommandPool worker = task_a;
  auto again = borrow(worker);
  EXPECT_EQ(again.request_count(), 1u);
  return_exif_command(worker, std::move(again));
  EXPECT_EQ(counts_now(pool), (Counts{{1, {0, 1}}, {2, {0, 1}}}));
  EXPECT_EQ(testing::child_count(), 2u);
}

TEST(CommandPool, SimultaneousFirstRequestsStartOneProcessEach) {
  SharedCommandPool pool;
  const auto task = pool.for_owner(7);
  // The second latch keeps both threads holding their process until the counts are read. Without
  // it one thread could return its process early and the other reuse it, leaving one process
  // instead of two.
  std::latch borrowed(2), release(1);
  std::vector<std::thread> workers;
  for (int i = 0; i < 2; ++i) {
    workers.emplace_back([&] {
      auto process = borrow(task);
      borrowed.count_down();
      release.wait();
      return_exif_command(task, std::move(process));
    });
  }
  borrowed.wait();
  EXPECT_EQ(counts_now(pool), (Counts{{7, {2, 0}}}));
  release.count_down();
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(counts_now(pool), (Counts{{7, {0, 2}}}));
}

TEST(CommandPool, ReturnWithoutAFreeSlotAddsOne) {
  SharedCommandPool pool;
  auto started = ExifTool::start();
  ASSERT_TRUE(started);
  // This process was started outside the pool and owner 3 has no slot yet, so the return itself
  // must create the waiting one.
  return_exif_command(pool.for_owner(3), std::move(*started));
  EXPECT_EQ(counts_now(pool), (Counts{{3, {0, 1}}}));
}

TEST(CommandPool, ClearingStopsTheWaitingProcessesOfFinishedTasks) {
  const auto fds_before = testing::open_fd_count();
  SharedCommandPool pool;
  const auto finished = pool.for_owner(11);
  const auto running = pool.for_owner(12);
  // Stays lent while the next line borrows, which forces a second process for the same owner and
  // gives 11 the counts {1, 1}.
  auto lent = borrow(finished);
  return_exif_command(finished, borrow(finished));  // a second, waiting process
  return_exif_command(running, borrow(running));
  EXPECT_EQ(counts_now(pool), (Counts{{11, {1, 1}}, {12, {0, 1}}}));
  EXPECT_EQ(testing::child_count(), 3u);

  // Only 12 is still listed, so the entry of 11 goes along with its waiting process: three
  // children become two, the lent one and that of 12.
  clear_finished_tasks(pool, TaskIds{12});
  EXPECT_EQ(counts_now(pool), (Counts{{12, {0, 1}}}));
  EXPECT_EQ(testing::child_count(), 2u);

  // The lent process still serves its borrower, and comes back into a new slot.
  EXPECT_TRUE(lent.execute({"-ver"}));
  return_exif_command(finished, std::move(lent));
  EXPECT_EQ(counts_now(pool), (Counts{{11, {0, 1}}, {12, {0, 1}}}));

  clear_finished_tasks(pool, TaskIds{});
  EXPECT_EQ(counts_now(pool), Counts{});
  EXPECT_TRUE(testing::has_no_children());
  EXPECT_EQ(testing::open_fd_count(), fds_before);
}

TEST(CommandPool, RestorePassClearsTheEntriesOfTasksNoLongerListed) {
  State state;
  state.tasks.push_back(std::make_unique<testing::FakeTask>("listed"));
  const auto listed = state.command_pool.for_owner(state.tasks.front()->get_id());
  // Only one task is listed, so the next id belongs to none and its entry must be cleared.
  const auto gone = state.command_pool.for_owner(state.tasks.front()->get_id() + 1);
  return_exif_command(listed, borrow(listed));
  return_exif_command(gone, borrow(gone));

  restore_dropped_variables(state);
  state.command_pool_ui.refresh(Clock::now() + SharedCommandPoolUiState::kRefreshInterval);
  EXPECT_EQ(state.command_pool_ui.exiftool(), (Counts{{listed.owner(), {0, 1}}}));
  EXPECT_EQ(testing::child_count(), 1u);
}

TEST(CommandPool, EachFailedStartLeavesOneEmptySlotUntilCleared) {
  TempDir empty;
  ScopedPath path(empty.path().string());
  SharedCommandPool pool;
  const auto task = pool.for_owner(5);
  for (int i = 0; i < 3; ++i) {
    auto process = get_exif_command(task);
    ASSERT_FALSE(process);
    EXPECT_EQ(process.error().message(), "failed to start exiftool");
  }
  // A failed start is counted as lent, and later attempts don't reuse its slot, so three failures
  // give {3, 0}.
  EXPECT_EQ(counts_now(pool), (Counts{{5, {3, 0}}}));
  clear_finished_tasks(pool, TaskIds{});
  EXPECT_EQ(counts_now(pool), Counts{});
}

TEST(CommandPoolUi, RecountsAtMostEveryFourTenthsOfASecond) {
  SharedCommandPool pool;
  const auto start = Clock::now();
  SharedCommandPoolUiState ui(pool, start);
  auto started = ExifTool::start();
  ASSERT_TRUE(started);
  return_exif_command(pool.for_owner(1000), std::move(*started));

  // The view was made while the pool was empty and still shows that at 399 ms. This early call
  // must not restart the interval, or the one at 400 ms would be refused too.
  ui.refresh(start + std::chrono::milliseconds(399));
  EXPECT_EQ(ui.exiftool(), Counts{});
  ui.refresh(start + std::chrono::milliseconds(400));
  EXPECT_EQ(ui.exiftool(), (Counts{{1000, {0, 1}}}));

  auto borrowed = borrow(pool.for_owner(1000));
  // Only 399 ms after the last recount, so the process still shows as waiting although it is
  // already lent.
  ui.refresh(start + std::chrono::milliseconds(799));
  EXPECT_EQ(ui.exiftool(), (Counts{{1000, {0, 1}}}));
  ui.refresh(start + std::chrono::milliseconds(800));
  EXPECT_EQ(ui.exiftool(), (Counts{{1000, {1, 0}}}));
}

TEST(CommandPoolUi, RowsShowTheOwnerModulo999) {
  TempDir empty;
  ScopedPath path(empty.path().string());
  SharedCommandPool pool;
  for (const std::uint64_t owner : {998ull, 999ull, 1000ull, 18446744073709551614ull})
    (void)get_exif_command(pool.for_owner(owner));  // fails: one busy slot each
  const auto start = Clock::now();
  SharedCommandPoolUiState ui(pool, start);
  ui.refresh(start + SharedCommandPoolUiState::kRefreshInterval);
  std::vector<std::string> cells;
  for (const auto& row : ui.rows()) {
    EXPECT_EQ(row.command, "exiftool");
    EXPECT_EQ(row.counts, (ToolCounts{1, 0}));
    cells.push_back(row.task_id);
  }
  // Sorted as text, so the check doesn't depend on the order of the rows.
  std::sort(cells.begin(), cells.end());
  // The largest task id, 2^64 - 2, leaves 158 after division by 999.
  EXPECT_EQ(cells, (std::vector<std::string>{"0", "1", "158", "998"}));
}

TEST(MagickCommand, UsesMagickWhenOnPathElseConvert) {
  TempDir bin;
  ScopedPath path(bin.path().string());
  EXPECT_EQ(get_magick_command().program, "convert");
  testing::write_file(bin.path() / "magick", "#!/bin/sh\n");
  ::chmod((bin.path() / "magick").c_str(), 0755);
  // Asked again after the file became executable: the answer follows the current PATH, not the
  // earlier result.
  const auto command = get_magick_command();
  EXPECT_EQ(command.program, "magick");
  EXPECT_TRUE(command.args.empty());
}

}  // namespace
}  // namespace orvane
