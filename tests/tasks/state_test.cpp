/*
 * Tests how the runner takes tasks through their life: a pass of `update_tasks` starts them, a
 * later pass collects the finished ones, and the pass after that sweeps them and queues their
 * chained tasks. Values in `State` are lent to a running task, so a second task needing the same
 * value fails its start, and `restore_dropped_variables` brings back what a swept task never
 * returned. The later tests follow the record each end leaves in the history and the notices drawn
 * from it. Fake tasks wait on a gate until `release()`, which lets a test hold one in the running
 * state for as long as it needs.
 */
#include "tasks/task.hpp"

#include <gtest/gtest.h>

#include "support/fake_task.hpp"
#include "support/test_support.hpp"

namespace orvane {
namespace {

using testing::FakeOutcome;
using testing::FakeTask;

class TaskRunnerTest : public ::testing::Test {
 protected:
  // Declared before `state` so that it is set up first and destroyed last: the state and the tasks
  // it owns live entirely within the isolated home.
  testing::IsolatedHome home;
  State state;

  // Pushes straight onto the list, without the name check of `add_task_without_duplicate`, so a
  // test may queue "scan" repeatedly. The list owns the task; the returned reference stays good
  // while the list grows, because only the pointer moves, but dangles once a pass sweeps the task.
  FakeTask& queue(std::string name, FakeOutcome outcome = FakeOutcome::HandBack, int chained = 0) {
    auto task = std::make_unique<FakeTask>(std::move(name), outcome, chained);
    FakeTask& ref = *task;
    state.tasks.push_back(std::move(task));
    return ref;
  }

  std::vector<std::string> names() const {
    std::vector<std::string> result;
    for (const auto& task : state.tasks) result.push_back(task->get_name());
    return result;
  }

  // One frame-loop tick: the restore pass, then the runner.
  void tick() {
    // Restoring looks at the list as it stood before this tick's sweep. A value lost by a task
    // swept in this tick therefore returns only in the next one, which is why tests call `tick()`
    // twice after a failure.
    restore_dropped_variables(state);
    update_tasks(state);
  }

  // Release the task first, or the wait cannot succeed. Only the runner is driven here, not the
  // restore pass, so lent values stay as the task left them. Polling stops at the pass that
  // finishes the task, before the one that would sweep it, so the reference is still valid on
  // return. A failed assertion leaves this helper only, not the calling test.
  void tick_until_finished(Task& task) {
    ASSERT_TRUE(testing::wait_until([&] {
      update_tasks(state);
      return task.is_finished();
    }));
  }
};

TEST_F(TaskRunnerTest, EmptyListDoesNothingAndRestoresEveryLentHolder) {
  // Three values are taken out while no task is listed, so nobody is left to hand them back and
  // only the restore pass can.
  ASSERT_TRUE(state.timeline.depopulate(1));
  ASSERT_TRUE(state.input_folder.depopulate(1));
  ASSERT_TRUE(state.save_location_options.depopulate(1));
  tick();
  EXPECT_TRUE(state.tasks.empty());
  EXPECT_TRUE(state.timeline.available());
  EXPECT_TRUE(state.input_folder.available());
  EXPECT_TRUE(state.save_location_options.available()) << "a lost sort must not block every later sort";
}

TEST_F(TaskRunnerTest, RunsCollectsSweepsAndQueuesTheChain) {
  FakeTask& task = queue("scan", FakeOutcome::HandBack, 2);
  update_tasks(state);
  EXPECT_TRUE(task.is_running());
  update_tasks(state);  // the worker waits on its gate: the pass must not block
  EXPECT_TRUE(task.is_running());

  task.release();
  tick_until_finished(task);
  EXPECT_EQ(task.get_progress().status_text(), "finished");
  EXPECT_FALSE(task.get_progress().error_text());
  ASSERT_TRUE(task.get_progress().elapsed());
  EXPECT_EQ(names(), (std::vector<std::string>{"scan"})) << "swept only at the next pass";

  update_tasks(state);  // sweep: the chain is appended in order and attempted in the same pass
  EXPECT_EQ(names(), (std::vector<std::string>{"scan/0", "scan/1"}));
  EXPECT_TRUE(state.tasks[0]->is_running());
  EXPECT_TRUE(state.tasks[1]->is_finished()) << "the second needs the same value, so its start failed";
  EXPECT_EQ(state.tasks[1]->get_progress().status_text(), "not all of the values are available");
  EXPECT_FALSE(state.tasks[1]->get_progress().error_text());
}

// A refused start ends a task without an error, and the chain is dropped only on an error. The
// first pass refuses "blocked"; the second sweeps it, appends "blocked/0" and tries that at once,
// while "holder" still has the value.
TEST_F(TaskRunnerTest, ACancelledStartStillQueuesItsChain) {
  FakeTask& holder = queue("holder");
  FakeTask& blocked = queue("blocked", FakeOutcome::HandBack, 1);
  update_tasks(state);
  EXPECT_TRUE(holder.is_running());
  EXPECT_TRUE(blocked.is_finished());
  update_tasks(state);
  EXPECT_EQ(names(), (std::vector<std::string>{"holder", "blocked/0"})) << "the chain is queued, still waiting";
  EXPECT_TRUE(state.tasks[1]->is_finished()) << "attempted in the same pass, and refused for the same reason";
  holder.release();
}

TEST_F(TaskRunnerTest, AFailedCollectKeepsValuesLentUntilSweptAndRestored) {
  // A holder must be emptied before it can be filled. The known path lets the last check tell the
  // earlier contents from a default empty list.
  ASSERT_TRUE(state.new_files.depopulate(0));
  ASSERT_TRUE(state.new_files.populate(PathList{"/before"}));
  FakeTask& failing = queue("failing", FakeOutcome::ReturnError, 1);
  update_tasks(state);
  failing.release();
  tick_until_finished(failing);
  EXPECT_EQ(failing.get_progress().error_text(), "scan failed\n\nCaused by:\n    disk gone")
      << "the error keeps its causes";

  tick();  // restore runs before the sweep: the task is still listed, the value stays lent
  EXPECT_TRUE(state.tasks.empty()) << "swept, and with an error its chain is not queued";
  EXPECT_FALSE(state.new_files.available());
  FakeTask& next = queue("next");
  update_tasks(state);
  EXPECT_TRUE(next.is_finished()) << "fails its start while the value is still lent";

  // "next" is still listed when this restore runs, so the value returns because its borrower has
  // been swept, not because the list is empty.
  tick();
  EXPECT_TRUE(state.new_files.available());
  EXPECT_EQ(state.new_files.peek(), PathList{"/before"});
}

TEST_F(TaskRunnerTest, AnAbortedWorkerRecordsTheFixedTextAndQueuesNothing) {
  // The silent handler is in place before the worker starts and is reset only after the task has
  // finished, so it covers the whole abort.
  set_crash_handler([](const std::string&) {});
  FakeTask& aborting = queue("aborting", FakeOutcome::Abort, 1);
  update_tasks(state);
  aborting.release();
  tick_until_finished(aborting);
  set_crash_handler(nullptr);
  EXPECT_EQ(aborting.get_progress().error_text(), std::string(kWorkerAbortedText));
  // The first tick sweeps the task, the second restores its value.
  tick();
  tick();
  EXPECT_TRUE(state.tasks.empty());
  EXPECT_TRUE(state.new_files.available());
}

TEST_F(TaskRunnerTest, DuplicateNamesAreRefusedEvenWhenFinished) {
  ASSERT_TRUE(add_task_without_duplicate(state, std::make_unique<FakeTask>("discover input files")));
  // The trailing space makes this a different name: names are compared exactly.
  ASSERT_TRUE(add_task_without_duplicate(state, std::make_unique<FakeTask>("discover input files ")));
  auto refused = add_task_without_duplicate(state, std::make_unique<FakeTask>("discover input files"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "task already exists");

  // Cancelling finishes the task but leaves it in the list, so its name stays taken until the next
  // pass sweeps it.
  state.tasks[0]->cancel_task();
  EXPECT_FALSE(add_task_without_duplicate(state, std::make_unique<FakeTask>("discover input files")));
  update_tasks(state);
  EXPECT_TRUE(add_task_without_duplicate(state, std::make_unique<FakeTask>("discover input files")));
}

// The outcome records, newest first, as (name, outcome, detail).
using OutcomeRow = std::tuple<std::string, Outcome, std::string, std::vector<std::string>>;
// The fourth field holds the causes, apart from the message in `detail`. Sequence numbers and
// durations are left out because measured times differ from run to run; the tests check them
// separately.
std::vector<OutcomeRow> outcomes(const State& state) {
  std::vector<OutcomeRow> result;
  for (const TaskOutcome& row : state.history.newest_first())
    result.emplace_back(row.task_name, row.outcome, row.detail, row.causes);
  return result;
}

TEST_F(TaskRunnerTest, EveryEndLeavesAnOutcomeNewestFirstWithTheErrorAndItsCauses) {
  FakeTask& good = queue("good");
  update_tasks(state);
  // Refused while "good" is still running, so its record is the oldest although it was queued
  // second.
  FakeTask& refused = queue("refused");  // the value is lent to "good"
  update_tasks(state);
  ASSERT_TRUE(refused.is_finished());
  good.release();
  tick_until_finished(good);
  // One tick is enough here: a task that succeeds hands its value back itself, so "failing" can
  // start in the next pass.
  tick();
  FakeTask& failing = queue("failing", FakeOutcome::ReturnError);
  update_tasks(state);
  failing.release();
  tick_until_finished(failing);
  set_crash_handler([](const std::string&) {});
  tick();
  tick();  // the failed task's value comes back only after its sweep
  FakeTask& aborting = queue("aborting", FakeOutcome::Abort);
  update_tasks(state);
  aborting.release();
  tick_until_finished(aborting);
  set_crash_handler(nullptr);

  // No pass has run since "aborting" finished, so its record must be made when the task ends, not
  // when it is swept.
  EXPECT_EQ(outcomes(state), (std::vector<OutcomeRow>{
                                 {"aborting", Outcome::Failed, std::string(kWorkerAbortedText), {}},
                                 {"failing", Outcome::Failed, "scan failed", {"disk gone"}},
                                 {"good", Outcome::Succeeded, "", {}},
                                 {"refused", Outcome::NotStarted, "not all of the values are available", {}},
                             }));
  const auto& rows = state.history.newest_first();
  EXPECT_EQ(rows[2].files_handled, 1u);
  EXPECT_FALSE(rows[1].files_handled) << "a task that counted no file has no count";
  EXPECT_FALSE(rows[3].duration) << "never started";
  for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(rows[i].duration) << i;
  EXPECT_GT(rows[0].sequence, rows[1].sequence);
  // The first eight characters are cut off before comparing. The causes follow the message on the
  // same line, joined by a colon, where `error_text()` puts them on lines of their own.
  EXPECT_EQ(outcome_line(rows[1]).substr(8), " failing: FAILED in " + duration_text(rows[1].duration) +
                                                 ": scan failed: disk gone");
  EXPECT_EQ(outcome_line(rows[2]).substr(8), " good: finished in " + duration_text(rows[2].duration) + ", 1 files");
}

TEST_F(TaskRunnerTest, BackgroundTasksLeaveOnlyTheirFailuresAndRepeatsShareOneRecord) {
  // One success and then two failures: the silent success leaves no record, and the second failure
  // raises `repeats` to 2 instead of adding a row.
  for (const FakeOutcome outcome : {FakeOutcome::HandBack, FakeOutcome::ReturnError, FakeOutcome::ReturnError}) {
    FakeTask& scan = queue("scan", outcome);
    scan.make_silent();
    update_tasks(state);
    scan.release();
    tick_until_finished(scan);
    tick();
    tick();  // a failed task's value comes back only after its sweep
  }
  ASSERT_EQ(state.history.newest_first().size(), 1u);
  const TaskOutcome& row = state.history.newest_first().front();
  EXPECT_EQ(row.outcome, Outcome::Failed);
  EXPECT_EQ(row.repeats, 2u);
  EXPECT_EQ(row.sequence, state.history.last_sequence()) << "a repeat counts as news";
  EXPECT_TRUE(outcome_line(row).ends_with("(x2)"));
}

// The periodic scan, refused while an import holds the input folder, is one record with the count
// and time of its last refusal, gone once the scan runs again.
TEST_F(TaskRunnerTest, RefusedStartsOfABackgroundTaskShareOneRecordUntilItRuns) {
  FakeTask& holder = queue("import");
  update_tasks(state);
  for (int refusal = 0; refusal < 3; ++refusal) {
    // Each pass sweeps the scan refused in the round before and refuses the new one, since
    // "import" is never released inside the loop. The running import has no record yet, so the
    // single row is the scan's.
    queue("scan").make_silent();
    update_tasks(state);
  }
  ASSERT_EQ(state.history.newest_first().size(), 1u);
  const TaskOutcome& refused = state.history.newest_first().front();
  EXPECT_EQ(refused.outcome, Outcome::NotStarted);
  EXPECT_EQ(refused.repeats, 3u);
  EXPECT_TRUE(outcome_line(refused).ends_with("(x3)")) << outcome_line(refused);

  holder.release();
  tick_until_finished(holder);
  tick();
  FakeTask& scan = queue("scan");
  scan.make_silent();
  update_tasks(state);
  // Read after the import's record was made and before the scan is released, so a higher number
  // afterwards can only come from the scan's end. A silent success adds no row, yet removing the
  // refusals must still move the sequence on.
  const std::uint64_t before = state.history.last_sequence();
  scan.release();
  tick_until_finished(scan);
  tick();
  ASSERT_EQ(state.history.newest_first().size(), 1u);
  EXPECT_EQ(state.history.newest_first().front().task_name, "import") << "the refusals went with the scan's success";
  EXPECT_GT(state.history.last_sequence(), before) << "the views hear of the change";
}

TEST(OutcomeNotifierTest, OnlyLongTasksThatEndWhileTheWindowIsNotFocusedAndEachOnce) {
  TaskHistory history;
  FakeTask long_one("long import"), short_one("short scan"), refused("refused sort"), focused("focused sort");
  const Clock::time_point start = Clock::now();
  // End times are computed from `start` rather than waited for, so the ten-second limit is tested
  // exactly: 11 s is due, 10 s is not.
  const auto after = [&](int seconds) { return start + std::chrono::seconds(seconds); };
  OutcomeNotifier notifier;
  // "refused" gets no start, so its end at 30 s gives no duration to measure against the limit.
  for (const FakeTask* task : {&long_one, &short_one, &focused}) history.note_start(task->get_id(), start);
  history.record(long_one.facts(), Outcome::Succeeded, std::nullopt, after(11), WallClock::now());
  history.record(short_one.facts(), Outcome::Failed, Error("gone"), after(10), WallClock::now());
  history.record(refused.facts(), Outcome::NotStarted, Error("busy"), after(30), WallClock::now());
  std::vector<std::string> due;
  for (const TaskOutcome& row : notifier.take_due(history, false)) due.push_back(row.task_name);
  EXPECT_EQ(due, std::vector<std::string>{"long import"}) << "10 s is not longer than 10 s; a refusal never ran";
  EXPECT_TRUE(notifier.take_due(history, false).empty()) << "each record once";

  history.record(focused.facts(), Outcome::Succeeded, std::nullopt, after(60), WallClock::now());
  // At 60 s this record would be due but for the focus. The call still uses it up, so the next
  // one, without focus, finds nothing.
  EXPECT_TRUE(notifier.take_due(history, true).empty()) << "the user is looking";
  EXPECT_TRUE(notifier.take_due(history, false).empty()) << "nor later, once the moment has passed";
}

TEST(TaskHistoryTextTest, DurationsReadAsSecondsMinutesOrHours) {
  using std::chrono::milliseconds;
  // Tenths are rounded, not cut: 2450 ms reads 2.5 s. From a minute up, the smaller unit is padded
  // to two digits: 65 s gives 1 min 05 s, and 7380 s is 2 h plus 180 s, hence 2 h 03 min. A
  // missing duration reads as a dash, unlike a measured zero.
  const std::vector<std::pair<std::optional<Clock::duration>, std::string>> cases = {
      {std::nullopt, "-"},           {milliseconds(0), "0.0 s"},           {milliseconds(2450), "2.5 s"},
      {milliseconds(59'940), "59.9 s"}, {milliseconds(65'000), "1 min 05 s"}, {milliseconds(7'380'000), "2 h 03 min"},
  };
  for (const auto& [duration, text] : cases) EXPECT_EQ(duration_text(duration), text);
}

}  // namespace
}  // namespace orvane
