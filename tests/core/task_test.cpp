/*
 * Exercises the progress record that a task shares with its worker, and the life of a task from
 * start to collection or cancellation. A started task borrows its input from the state and runs a
 * worker on another thread. The fake worker is held until release(), so a test can inspect the
 * running state before letting it go on. Collection is then polled until the task finishes, which
 * either hands the files back or returns the worker's error.
 */
#include "tasks/task.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "support/fake_task.hpp"
#include "support/test_support.hpp"

namespace orvane {
namespace {

using namespace std::chrono_literals;

TEST(TaskProgress, PercentIsUnclampedAndZeroWithoutATotal) {
  TaskProgress progress;
  progress.advance(5);
  EXPECT_EQ(progress.percent(), 0.0);
  progress.set_total_count(4);
  // Five steps done of a total of four give 5 / 4 = 125 percent, as nothing caps the value.
  EXPECT_EQ(progress.percent(), 125.0);
  progress.set_position(1);
  EXPECT_EQ(progress.percent(), 25.0);
}

TEST(TaskProgress, HandlesShareOneRecord) {
  TaskProgress progress;
  TaskProgress worker_copy = progress;
  worker_copy.set_status("found x");
  worker_copy.record_error("boom");
  EXPECT_EQ(progress.status_text(), "found x");
  EXPECT_EQ(progress.error_text(), "boom");
  // Passing no text clears the error, and the other handle sees that too.
  progress.record_error(std::nullopt);
  EXPECT_FALSE(worker_copy.error_text());
}

TEST(TaskProgress, ElapsedStopsAtMarkDone) {
  TaskProgress unstarted;
  unstarted.mark_done();
  EXPECT_FALSE(unstarted.elapsed());

  TaskProgress started = TaskProgress::started_now(1);
  std::this_thread::sleep_for(5ms);
  started.mark_done();
  const auto frozen = started.elapsed();
  ASSERT_TRUE(frozen);
  EXPECT_GE(*frozen, 5ms);
  std::this_thread::sleep_for(5ms);
  // The second sleep would lengthen a clock still running, so equality shows the time was fixed by
  // mark_done().
  EXPECT_EQ(started.elapsed(), frozen);
}

TEST(TaskProgress, WritersOnManyThreadsAreSafe) {
  TaskProgress progress;
  std::vector<std::thread> writers;
  // Each thread captures its own copy of the handle, mutable so that it can call the setters; all
  // copies write to one record.
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([progress, t]() mutable {
      for (int i = 0; i < 1000; ++i) {
        progress.advance(1);
        progress.set_status("writer " + std::to_string(t));
      }
    });
  // Reads the text while the writers may be replacing it, so readers are exercised against writers
  // as well.
  for (int i = 0; i < 1000; ++i) (void)progress.status_text();
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(progress.position(), 4000u);
}

TEST(TaskIds, AreDrawnPerTaskAndDiffer) {
  testing::FakeTask first("a"), second("a");
  EXPECT_NE(first.get_id(), second.get_id());
  for (int i = 0; i < 1000; ++i) EXPECT_NE(new_task_id(), ~0ULL);
}

// Collects crash reports for as long as it lives. The handler holds a pointer to this object, so
// the destructor must unregister it. The mutex is there because reports can come from worker
// threads, and reports() returns a copy made under the lock.
class CrashCapture {
 public:
  CrashCapture() {
    set_crash_handler([this](const std::string& report) {
      std::lock_guard lock(mutex_);
      reports_.push_back(report);
    });
  }
  ~CrashCapture() { set_crash_handler(nullptr); }
  std::vector<std::string> reports() {
    std::lock_guard lock(mutex_);
    return reports_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> reports_;
};

TEST(TaskLifecycle, StartBorrowsAndReportsStartingThread) {
  testing::IsolatedHome home;
  State state;
  testing::FakeTask task("scan");
  ASSERT_TRUE(task.attempt_run(state));
  EXPECT_TRUE(task.is_running());
  EXPECT_EQ(state.new_files.borrower(), task.get_id());
  EXPECT_EQ(task.get_progress().position(), 1u);
  EXPECT_EQ(task.get_progress().status_text(), "starting thread");

  // The worker waits on its gate: collecting now changes nothing and never blocks.
  ASSERT_TRUE(task.attempt_collect(state));
  EXPECT_TRUE(task.is_running());
  EXPECT_FALSE(task.is_finished());

  task.release();
  ASSERT_TRUE(testing::wait_until([&] {
    EXPECT_TRUE(task.attempt_collect(state));
    return task.is_finished();
  }));
  EXPECT_FALSE(task.is_running());
  EXPECT_EQ(state.new_files.peek(), PathList{"/from/scan"});
  EXPECT_EQ(testing::read_file(home.data_dir() / "new_files.json"), "[\n  \"/from/scan\"\n]");
}

TEST(TaskLifecycle, FailuresOfTheWorkerBecomeCollectErrors) {
  testing::IsolatedHome home;
  CrashCapture crashes;
  const std::pair<testing::FakeOutcome, std::string> cases[] = {
      {testing::FakeOutcome::ReturnError, "scan failed\n\nCaused by:\n    disk gone"},  // causes kept for the history
      {testing::FakeOutcome::Abort, std::string(kWorkerAbortedText)},
      {testing::FakeOutcome::Throw, std::string(kWorkerAbortedText)},
  };
  for (const auto& [outcome, expected] : cases) {
    // A fresh state for each case, since a failed worker does not give the borrowed files back.
    State state;
    testing::FakeTask task("scan", outcome);
    ASSERT_TRUE(task.attempt_run(state));
    task.release();
    Status collected;
    ASSERT_TRUE(testing::wait_until([&] {
      // Overwritten on each poll, so after the loop it holds the result of the call that finished
      // the task.
      collected = task.attempt_collect(state);
      return task.is_finished();
    }));
    ASSERT_FALSE(collected);
    EXPECT_EQ(collected.error().detailed_text(), expected);
    EXPECT_FALSE(state.new_files.available()) << "nothing was handed back";
  }
  const auto reports = crashes.reports();
  // Three cases but two reports: an error the worker returns is an ordinary failure and reaches
  // only the collector.
  ASSERT_EQ(reports.size(), 2u) << "one crash report per aborted worker";
  EXPECT_EQ(reports[0], "an error occurred:\na worker thread failed: worker gave up");
  EXPECT_EQ(reports[1], "an error occurred:\na worker thread failed: unexpected");
}

TEST(TaskLifecycle, CancelFinishesAtOnceAndLeavesTheThreadDetached) {
  testing::IsolatedHome home;
  State state;
  auto task = std::make_unique<testing::FakeTask>("scan");
  ASSERT_TRUE(task->attempt_run(state));
  // This handle keeps the shared record readable after the task is destroyed, which is how the
  // detached thread is observed below.
  TaskProgress progress = task->get_progress();
  task->cancel_task();
  EXPECT_TRUE(task->is_finished());
  EXPECT_FALSE(task->is_running());
  task->release();
  task.reset();  // destroying the task must not wait for or kill the thread
  EXPECT_TRUE(testing::wait_until([&] { return progress.position() == 3; })) << "the detached thread ran on";
}

}  // namespace
}  // namespace orvane
