// Start-up, the frame loop's two timers and the crash report, driven without a window.

#include "app/app_shell.hpp"

#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <variant>

#include "core/main_queue.hpp"
#include "dialogs/dialogs.hpp"
#include "engine/history/run_history.hpp"
#include "store/journal.hpp"
#include "support/fake_task.hpp"
#include "support/frame_loop.hpp"
#include "support/test_support.hpp"

namespace orvane {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::FakeOutcome;
using testing::FakeTask;

// The fixture holds a State whose task list the tests fill and read directly. Timer tests pass
// `run_due` instants computed from `t0` instead of sleeping, so a limit can be met to the exact
// clock tick.
class AppShellTest : public ::testing::Test {
 protected:
  // GoogleTest calls this after the members are built, so `home` and `state` already exist when
  // the thread is bound. A derived fixture with its own SetUp must call this one itself, as
  // CrashReportTest does.
  void SetUp() override { bind_main_thread(); }

  std::vector<std::string> names() const {
    std::vector<std::string> result;
    for (const auto& task : state.tasks) result.push_back(task->get_name());
    return result;
  }

  // The list owns the task through a unique_ptr, so the returned reference survives growth of the
  // list but dangles once the task is taken off it.
  FakeTask& queue(std::string name, FakeOutcome outcome = FakeOutcome::HandBack) {
    auto task = std::make_unique<FakeTask>(std::move(name), outcome);
    FakeTask& ref = *task;
    state.tasks.push_back(std::move(task));
    return ref;
  }

  // Declared before `state`, so it is built first and destroyed last: the isolated folders outlive
  // the state that works in them.
  testing::IsolatedHome home;
  State state;
  const Clock::time_point t0 = Clock::now();
};

TEST_F(AppShellTest, StartUpStartsTheInitTaskWhichSetsUpTheWorkingFolders) {
  begin_start_up()(state);
  ASSERT_EQ(names(), (std::vector<std::string>{"setup"}));
  EXPECT_TRUE(state.tasks.front()->is_running());
  // The folders are the task's work, not that of `begin_start_up`, so they can be checked only
  // once the task has ended.
  ASSERT_TRUE(testing::run_until_idle(state));
  for (const char* folder : {"INPUT", "UNSORTED", "PROCESSED"})
    EXPECT_TRUE(std::filesystem::is_directory(home.data_dir() / folder)) << folder;
}

TEST_F(AppShellTest, TheTaskRunnerRunsOnlyAfterMoreThanHalfASecondSinceItLastRan) {
  FrameTimers timers(t0);
  FakeTask& first = queue("first");
  timers.run_due(state, t0 + milliseconds(500));
  EXPECT_FALSE(first.is_running()) << "500 ms is not more than 500 ms";
  timers.run_due(state, t0 + milliseconds(700));
  EXPECT_TRUE(first.is_running());

  // The timer restarts at the pass (700 ms), not at its due time (500 ms).
  FakeTask& second = queue("second");
  // 1100 ms is 400 ms after the pass at 700 ms but 600 ms after the due time of 500 ms, so a timer
  // restarted from its due time would fire here and fail the test.
  timers.run_due(state, t0 + milliseconds(1100));
  // Both flags are needed: a start that fails leaves the task finished without it running, which
  // `is_running` alone would miss.
  EXPECT_FALSE(second.is_running() || second.is_finished());
  timers.run_due(state, t0 + milliseconds(1201));
  EXPECT_TRUE(second.is_finished()) << "its start failed: the first task holds the new files";
  first.release();
}

TEST_F(AppShellTest, AnInputScanIsOfferedAfterMoreThanFiveSecondsUnlessOneIsListed) {
  FrameTimers timers(t0);
  timers.run_due(state, t0 + seconds(5));
  EXPECT_TRUE(state.tasks.empty());
  // One clock tick past the limit. The call at exactly 5 s already ran the task-runner pass and
  // restarted that timer, so only the scan is due now and the new task stays unstarted.
  timers.run_due(state, t0 + seconds(5) + Clock::duration(1));
  EXPECT_EQ(names(), (std::vector<std::string>{"discover input files"}));
  EXPECT_FALSE(state.tasks.front()->is_running()) << "started by the next task-runner pass";
  // Almost 6 s after the first offer both timers are due again; the first scan is still on the
  // list, so no second one joins it.
  timers.run_due(state, t0 + seconds(11));
  EXPECT_EQ(names(), (std::vector<std::string>{"discover input files"})) << "refused while listed";
}

// The runs list follows the journal whoever writes it (here a second connection, as the companion
// in another process has): a run begun, ended or left behind by a process that died shows as such
// by the next half-second tick, with no task of the window ending.
TEST_F(AppShellTest, TheRunsListFollowsTheJournalWhoeverWritesIt) {
  FrameTimers timers(t0);
  Clock::time_point now = t0;
  // A tick, and the look it started off the frame thread, ended.
  const auto tick = [&] {
    // Steps of 501 ms exceed the half-second limit each time, so no tick is skipped.
    timers.run_due(state, now += milliseconds(501));
    // The look runs off this thread; without the wait the checks could read the list of the tick
    // before.
    state.journal_runs.wait();
  };
  tick();
  EXPECT_TRUE(state.journal_runs.runs().empty());
  EXPECT_FALSE(state.journal_runs.unavailable());

  // Optional so that `reset()` can close the connection in mid-test, standing in for the death of
  // the other process.
  std::optional<store::Journal> companion;
  companion.emplace(*store::Journal::open(home.data_dir()));
  const auto finished = companion->begin_run(store::RunKind::import);
  ASSERT_TRUE(finished);
  tick();
  ASSERT_EQ(state.journal_runs.runs().size(), 1u);
  EXPECT_EQ(run_state(state.journal_runs.runs()[0]), store::RunOutcome::running);
  EXPECT_FALSE(state.journal_runs.newest_undoable()) << "a running run is never offered for undo";

  ASSERT_TRUE(companion->end_run(*finished, store::RunOutcome::finished, "3 files"));
  const auto killed = companion->begin_run(store::RunKind::sort);
  ASSERT_TRUE(killed);
  tick();
  ASSERT_EQ(state.journal_runs.runs().size(), 2u);
  // The list is newest first: the import moves from index 0 to 1 once the sort has begun.
  EXPECT_EQ(run_state(state.journal_runs.runs()[1]), store::RunOutcome::finished);
  EXPECT_EQ(run_state(state.journal_runs.runs()[0]), store::RunOutcome::running);

  companion.reset();  // its process is gone: the journal itself does not change
  tick();
  EXPECT_EQ(run_state(state.journal_runs.runs()[0]), store::RunOutcome::interrupted);
  EXPECT_EQ(state.journal_runs.newest_undoable(), *killed);
}

TEST_F(AppShellTest, NextDueIsTheFirstInstantAtWhichATimerFires) {
  FrameTimers timers(t0);
  // A timer fires only after more than 500 ms, so the earliest instant is 500 ms plus one tick.
  // The scan timer, due after 5 s, is later and does not count yet.
  EXPECT_EQ(timers.next_due(), t0 + milliseconds(500) + Clock::duration(1));
  timers.run_due(state, timers.next_due());
  // The pass ran at 500 ms + 1 tick and the timer restarts there; another 500 ms + 1 tick gives
  // 1000 ms + 2 ticks.
  EXPECT_EQ(timers.next_due(), t0 + milliseconds(1000) + 2 * Clock::duration(1));
}

class CrashReportTest : public AppShellTest {
 protected:
  // The terminate handler is read before `install_crash_report`, since TearDown must put back the
  // one that was there before the test.
  void SetUp() override {
    AppShellTest::SetUp();
    set_dialog_backend(dialogs);
    previous_terminate = std::get_terminate();
    install_crash_report();
  }
  // The handlers and the dialog backend outlive the fixture, so they are reset here to keep later
  // tests in the same process from using this test's dialogs.
  void TearDown() override {
    set_crash_handler(nullptr);
    std::set_terminate(previous_terminate);
    set_dialog_backend(nullptr);
  }

  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  std::terminate_handler previous_terminate = nullptr;
};

TEST_F(CrashReportTest, AWorkerThatFailsShowsOneBoxAndOnlyItsTaskFails) {
  FakeTask& failing = queue("failing", FakeOutcome::Abort);
  // This pass starts the task; its worker then waits for `release()` before it fails.
  update_tasks(state);
  failing.release();
  ASSERT_TRUE(testing::run_until_finished(state, failing));

  const auto asked = dialogs->asked();
  ASSERT_EQ(asked.size(), 1u);
  const auto* box = std::get_if<MessageBox>(&asked.front());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->title, "Program has crashed");
  EXPECT_EQ(box->message, "an error occurred:\na worker thread failed: worker gave up");
  EXPECT_EQ(box->level, DialogLevel::Error);
  EXPECT_EQ(box->buttons, DialogButtons::Ok);
  EXPECT_EQ(failing.get_progress().error_text(), std::string(kWorkerAbortedText));

  // The frame loop carries on: the value the failed task held comes back and another task runs.
  ASSERT_TRUE(testing::run_until_idle(state));
  testing::tick(state);
  FakeTask& next = queue("next");
  next.release();
  ASSERT_TRUE(testing::run_until_idle(state));
  EXPECT_EQ(state.new_files.peek(), PathList{"/from/next"});
  // Still the one box from the failed worker: the later task adds none.
  EXPECT_EQ(dialogs->asked().size(), 1u);
}

}  // namespace
}  // namespace orvane
