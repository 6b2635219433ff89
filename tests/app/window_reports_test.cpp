// What the window tells of the work: the history of ended tasks with their errors, rate and time
// left of running ones, and a layout whose tables are readable whole in the default window.

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/main_ui.hpp"
#include "desktop/task_builders.hpp"
#include "engine/journal/project_journal.hpp"
#include "support/fake_task.hpp"
#include "support/frame_loop.hpp"
#include "support/gui_harness.hpp"
#include "support/shoot_fixtures.hpp"
#include "support/test_support.hpp"

namespace orvane {
namespace {

using testing::FakeOutcome;
using testing::FakeTask;
using Row = std::vector<std::string>;

// A running task whose progress record the test moves.
class RunningTask : public Task {
 public:
  // The progress record belongs to the base class, so it is assigned in the body and cannot go in
  // the initialiser list.
  RunningTask(std::string name, TaskProgress record) : name_(std::move(name)) { progress = std::move(record); }
  // Stays true whatever happens to the task, including after cancel_task, which only sets the
  // finished flag.
  bool is_running() const override { return true; }
  Status attempt_run(State&) override { return {}; }
  std::string get_name() const override { return name_; }
  void cancel_task() override { finished = true; }
  Status attempt_collect(State&) override { return {}; }

 private:
  std::string name_;
};

// Unpacks the 32-bit colour into floats from 0 to 1, with red in x.
ImVec4 colour_of(const testing::TextRun& run) { return ImGui::ColorConvertU32ToFloat4(run.colour); }

class WindowReportsTest : public ::testing::Test {
 protected:
  explicit WindowReportsTest(ImVec2 size = ImVec2(1600, 1000)) : gui(size) {}

  // A few frames, each view's gathering waited for (the clocks are solved off the frame thread).
  void settle() {
    for (int i = 0; i < 3; ++i) {
      gui.frame(build);
      views.clocks.report.wait();
    }
  }

  // Runs a fake task to its end through the real task runner.
  void run_to_end(std::string name, FakeOutcome outcome) {
    auto task = std::make_unique<FakeTask>(std::move(name), outcome);
    // The state owns the task once it is pushed, so the reference is taken before the pointer is
    // moved away.
    FakeTask& ref = *task;
    state.tasks.push_back(std::move(task));
    update_tasks(state);
    ref.release();
    // A failed assertion here returns from this helper only; the calling test carries on.
    ASSERT_TRUE(testing::run_until_finished(state, ref));
    testing::tick(state);
    testing::tick(state);  // a failed task's value comes back after its sweep
  }

  // A running task at `position` of `total` that has moved `step` positions and copied `bytes`
  // bytes a second for the last two seconds. No task-runner pass may follow: it would sample again.
  void add_running(std::string name, std::uint64_t position, std::uint64_t total, std::uint64_t step,
                   std::uint64_t bytes = 0) {
    TaskProgress record(total);
    // The arithmetic is unsigned, so position must be at least twice step. With position 30 and
    // step 10 the record starts at 10.
    record.set_position(position - 2 * step);
    state.tasks.push_back(std::make_unique<RunningTask>(std::move(name), record));
    // Meters are keyed by task id, so the task has to exist before its meter can be looked up.
    ProgressMeter& meter = state.progress_meters[state.tasks.back()->get_id()];
    const Clock::time_point start = Clock::now();
    meter.sample(record, start);
    record.set_position(position);
    if (bytes > 0) {
      // One file carries the bytes of both seconds: for 3,000,000 a second it counts 6,000,000,
      // which the two-second span turns back into 3.0 MB/s.
      record.count_file(2 * bytes);
    }
    // The time stamps are made up, so the test gets a two-second span without waiting. Moving 2 *
    // step positions in that span gives a rate of step files a second.
    meter.sample(record, start + std::chrono::seconds(2));
  }

  testing::IsolatedHome home;
  State state;
  // The task menu offers the state's ready-made tasks.
  TaskList& menu = state.ready_made_tasks = user_accessible_tasks();
  WindowViews views;
  testing::GuiHarness gui;
  std::function<void()> build = [this] { render_state(state, views); };
};

TEST_F(WindowReportsTest, AFailedTaskLeavesAMarkedHistoryLineWithItsErrorAndCauses) {
  settle();
  EXPECT_TRUE(gui.shows("No task has ended yet."));
  // The successful task ends first, so the newest-first order checked below has to put the failed
  // one above it.
  run_to_end("copy card", FakeOutcome::HandBack);
  run_to_end("scan card", FakeOutcome::ReturnError);
  settle();

  const Row failed = gui.row_of("scan card");
  // Guards the fixed index and back() below. The indices follow the header order checked at the
  // end, where 2 is the outcome.
  ASSERT_GE(failed.size(), 5u);
  EXPECT_EQ(failed[2], "FAILED");
  EXPECT_EQ(failed.back(), "scan failed");
  EXPECT_TRUE(gui.shows("caused by: disk gone"));
  EXPECT_GT(colour_of(gui.at("FAILED")).x, 0.7f) << "marked in red";
  const Row succeeded = gui.row_of("copy card");
  EXPECT_EQ(succeeded[2], "finished");
  // A successful task has no details text, so the last text in its row is the file count, one
  // column earlier than for the failed task.
  EXPECT_EQ(succeeded.back(), "1") << "files handled";
  // Screen y grows downwards, so the smaller value is the higher row.
  EXPECT_LT(gui.at("scan card").min.y, gui.at("copy card").min.y) << "newest first";
  EXPECT_EQ(gui.row_of("Ended"), (Row{"Ended", "Task", "Outcome", "Took", "Files", "Details"}));
}

TEST_F(WindowReportsTest, RunningTasksShowTheirRateAndTimeLeft) {
  // 100 files remain at 10 a second, which gives the 10 seconds expected below.
  add_running("process new files", 30, 130, 10);
  add_running("import media/metadata folders", 40, 50, 4, 3'000'000);
  settle();
  EXPECT_EQ(gui.row_of("process new files")[2], "10.0 files/s");
  EXPECT_TRUE(gui.shows("00:10 left"));
  const Row copying = gui.row_of("import media/metadata folders");
  // The wrapped cell yields two separate texts; the first keeps the comma that joined it to the
  // byte rate.
  EXPECT_EQ(copying[2], "4.0 files/s,");
  EXPECT_TRUE(gui.shows("3.0 MB/s")) << "the rate of a copy wraps onto a second line";
  EXPECT_TRUE(gui.shows("00:03 left")) << "2.5 s, rounded up";
}

TEST_F(WindowReportsTest, TheClocksSectionListsEveryDeviceWithTheGeneratorsOffsetsAndDrifts) {
  using testing::SimulatedDevice;
  constexpr std::uint64_t kShootStart = 1'709'632'800'000;
  const SimulatedDevice phone{ClientId{2}, 1.0, kShootStart};
  struct Truth {
    SimulatedDevice device;
    std::string label;
    double offset_s;
    double drift_ppm;
  };
  const std::vector<Truth> truths = {
      {phone, "2", 0.0, 0.0},
      {{CameraId{"Acme-X1"}, 1.0, kShootStart}, "Acme-X1", 0.0, 0.0},
      {{CameraId{"Bolt-Z"}, 1.0, kShootStart + 3'600'000}, "Bolt-Z", 3600.0, 0.0},
      {{CameraId{"Cine-R"}, 1.0002, kShootStart - 1'800'000}, "Cine-R", -1800.0, 200.0},
      {{CameraId{"Dash-9"}, 0.99995, kShootStart - 12'345}, "Dash-9", -12.345, -50.0},
  };
  Timeline& timeline = *state.timeline.value_if_available();
  for (std::size_t i = 1; i < truths.size(); ++i)
    // Over six hours, stamped to the millisecond: enough to measure each rate.
    for (const double seconds : {0.123, 10'800.456, 21'600.789 + 60.0 * static_cast<double>(i)})
      timeline.entries.insert(testing::clock_link(phone, truths[i].device, seconds));
  settle();
  gui.click("Clocks", build);
  settle();

  EXPECT_EQ(gui.row_of("Device"),
            (Row{"Device", "Renamed", "Links", "Sound", "Offset (s)", "Drift (ppm)", "RMS (ms)", "Worst (ms)",
                 "Video offset (s)", "Solved"}));
  for (const Truth& truth : truths) {
    const Row row = gui.row_of(truth.label);
    ASSERT_GE(row.size(), 10u) << truth.label;
    EXPECT_EQ(row[1], "Rename") << truth.label;
    EXPECT_EQ(row[2], truth.label == "2" ? "12" : "3") << truth.label;
    EXPECT_EQ(row[3], "0") << "no sound links";
    // "figure ± error", the truth within about two errors; the reference has no error.
    const auto error_of = [](const std::string& cell) {
      const std::size_t sign = cell.find("\u00b1");
      return sign == std::string::npos ? 0.0 : std::stod(cell.substr(sign + 2));
    };
    EXPECT_EQ(row[4].find("\u00b1") == std::string::npos, truth.label == "2") << row[4];
    EXPECT_NEAR(std::stod(row[4]), truth.offset_s, 2.5 * error_of(row[4]) + 1e-3) << truth.label;
    EXPECT_NEAR(std::stod(row[5]), truth.drift_ppm, 2.5 * error_of(row[5]) + 1e-3) << truth.label;
    EXPECT_LT(error_of(row[5]), 5.0) << truth.label << ": six hours of precise codes measure the rate";
    EXPECT_EQ(row[8], "-") << "no camera recorded both kinds";
    EXPECT_EQ(row[9], truth.label == "2" ? "yes (reference)" : "yes") << truth.label;
  }
  EXPECT_TRUE(gui.shows("Offset change since the start of the shoot (ms) against shoot time (s)"));
}

// A device renamed from its row in the clocks section: the name typed in the dialog reaches the
// timeline through a task, and the row shows it.
TEST_F(WindowReportsTest, ADeviceRenamedFromTheClocksSectionShowsItsNewName) {
  const testing::SimulatedDevice phone{ClientId{2}, 1.0, 1'709'632'800'000};
  const testing::SimulatedDevice camera{CameraId{"Bolt-Z"}, 1.0, 1'709'632'800'000};
  // Two links to the phone are enough to give the camera a row in the table.
  for (const double seconds : {0.0, 300.0})
    state.timeline.value_if_available()->entries.insert(testing::clock_link(phone, camera, seconds));
  settle();
  gui.click("Clocks", build);
  settle();
  // The phone's row has a Rename button too, so the text alone is ambiguous. The right button is
  // the one whose top lies within half a text line of the device's label.
  const float row_top = gui.at("Bolt-Z").min.y;
  const auto button = std::ranges::find_if(gui.runs(), [&](const testing::TextRun& run) {
    return run.text == "Rename" && std::abs(run.min.y - row_top) < ImGui::GetTextLineHeight() / 2;
  });
  // Must hold before the iterator is dereferenced for the click.
  ASSERT_NE(button, gui.runs().end());
  gui.click_at(button->centre(), build);
  settle();
  ASSERT_TRUE(gui.shows("New name of device Bolt-Z for all its files in the next sort"));
  ImGui::GetIO().AddInputCharactersUTF8("B cam");  // replaces the name it starts with, selected
  settle();
  gui.click("Rename", build);  // the dialog's own button, in front
  settle();

  // Confirming the dialog only queues a task; the rename takes effect once the task runner has run
  // it below.
  ASSERT_EQ(state.tasks.size(), 1u);
  Task& rename = *state.tasks.front();
  EXPECT_EQ(rename.get_name(), "rename device Bolt-Z");
  update_tasks(state);
  ASSERT_TRUE(testing::run_until_finished(state, rename));
  testing::tick(state);
  settle();
  // The row is still found by the device's own name. The new name is an extra text at index 2,
  // where a row without a rename shows its link count.
  EXPECT_EQ(gui.row_of("Bolt-Z").at(2), "B cam");
}

// The journal's runs, of this session and earlier ones, under the session's history; only the
// newest run an undo can take offers it, and only after the user confirms.
TEST_F(WindowReportsTest, TheHistoryListsTheJournalsRunsAndUndoesTheNewestAfterAConfirmation) {
  auto journal = open_project_journal();
  ASSERT_TRUE(journal) << journal.error().detailed_text();
  const auto run = [&](const char* kind, const char* outcome, const char* detail) {
    const std::int64_t id = journal->begin_run(store::run_kind_named(kind).value()).value();
    if (*outcome) {
      EXPECT_TRUE(journal->end_run(id, store::run_outcome_named(outcome).value(), detail));
    }
    return id;
  };
  const std::int64_t import = run("import", "finished", "copied 3 files");
  ASSERT_TRUE(journal->add_card({import, "/media/A001", "A001", "", "", "", "xxh64:1", 3}));
  run("import", "finished", "copied 2 picked files");  // files picked on their own: no card
  const std::int64_t sort = run("sort", "finished", "placed 3 files");
  run("sort", "undone", "placed 2 files");
  {
    // Killed: it never ended, and the process that ran it is gone (its journal with it).
    auto killed = open_project_journal();
    ASSERT_TRUE(killed);
    ASSERT_TRUE(killed->begin_run(store::RunKind::sort));
  }
  const std::int64_t newest_undoable = run("process", "finished", "processed 4 files") - 1;
  state.journal_runs.follow();  // the frame loop's half-second look
  state.journal_runs.wait();
  settle();
  gui.click("Runs", build);
  settle();

  EXPECT_TRUE(gui.shows("Runs in the journal (every session)"));
  EXPECT_EQ(gui.row_of("Run"), (Row{"Run", "Started", "Kind", "Outcome", "Files", "Details"}));
  const Row finished = gui.row_of("placed 3 files");
  ASSERT_GE(finished.size(), 5u);
  EXPECT_EQ(finished[0], std::to_string(sort));
  EXPECT_EQ(finished[3], "finished");
  EXPECT_EQ(gui.row_of("interrupted").at(2), "sort");
  const auto undo_buttons = std::ranges::count_if(gui.runs(), [](const auto& text) { return text.text == "Undo"; });
  EXPECT_EQ(undo_buttons, 1) << "only the newest run an undo can take";
  EXPECT_EQ(gui.row_of("Undo").at(0), std::to_string(newest_undoable)) << "the killed sort, newer than the undone one";

  gui.click("Undo", build);
  settle();
  const std::string question = fmt::format("Undo run {}?", newest_undoable);
  ASSERT_TRUE(gui.shows(question));
  gui.click("Cancel", build);
  settle();
  EXPECT_FALSE(gui.shows(question));
  const std::size_t tasks = state.tasks.size();
  EXPECT_EQ(tasks, 0u);

  gui.click("Undo", build);
  settle();
  gui.click("Undo", build);  // the confirmation's own button, in front
  settle();
  ASSERT_EQ(state.tasks.size(), 1u);
  EXPECT_EQ(state.tasks.front()->get_name(), fmt::format("undo run {}", newest_undoable));

  // Each import of a card asks whether the card may be formatted; no other run does.
  const auto format_buttons = std::ranges::count_if(gui.runs(), [](const auto& text) { return text.text == "Safe to format?"; });
  EXPECT_EQ(format_buttons, 1);
  EXPECT_EQ(gui.row_of("Safe to format?").at(0), std::to_string(import));
  gui.click("Safe to format?", build);
  settle();
  ASSERT_EQ(state.tasks.size(), 2u);
  EXPECT_EQ(state.tasks.back()->get_name(), fmt::format("safe to format? run {}", import));
}

// Every active window (tables with scrolling are windows too) scrolls only up and down, and every
// text lies inside the display.
void expect_no_sideways_scroll(const testing::GuiHarness& gui, float width) {
  for (ImGuiWindow* window : GImGui->Windows) {
    // The context also keeps windows that were not drawn in the latest frame, and their scroll
    // ranges would be out of date.
    if (!window->Active) continue;
    // A horizontal scroll range of zero means the contents fit the window's width.
    EXPECT_EQ(window->ScrollMax.x, 0.0f) << window->Name;
  }
  for (const testing::TextRun& run : gui.runs()) EXPECT_LE(run.max.x, width) << run.text;
}

class WindowLayoutTest : public WindowReportsTest, public ::testing::WithParamInterface<ImVec2> {
 protected:
  // GetParam is static and its value is set before the fixture is constructed, so it can be passed
  // to the base class here.
  WindowLayoutTest() : WindowReportsTest(GetParam()) {}
};

TEST_P(WindowLayoutTest, EveryColumnOfTheGridAndTheTaskTableIsReadableWithoutSidewaysScrolling) {
  const Path long_folder = "/media/shoots/2024/spring/location-bb/sorted-and-checked";
  for (ValueHolder<Path>* holder : {&state.input_folder, &state.unsorted_folder, &state.output_folder})
    *holder->value_if_available() = long_folder;
  run_to_end("scan card", FakeOutcome::ReturnError);
  // The id is shown modulo 999: 123456 % 999 = 579, the number expected in the grid below.
  ASSERT_TRUE(state.new_files.depopulate(123456));
  add_running("import media/metadata folders", 40, 50, 4, 3'000'000);
  // A long status puts the State column under pressure, the likeliest cause of sideways scrolling
  // in the task table.
  state.tasks.back()->get_progress().set_status("copying A_very_long_clip_name_from_the_second_card_0001.MOV");
  add_running("process new files", 30, 130, 10);
  settle();

  expect_no_sideways_scroll(gui, GetParam().x);
  // Long paths keep their end: three dots and the last 27 characters, here
  // "...ation-bb/sorted-and-checked".
  const std::string shortened = "..." + long_folder.string().substr(long_folder.string().size() - 27);
  EXPECT_EQ(gui.row_of("input folder"), (Row{"input folder", shortened}));
  EXPECT_EQ(gui.row_of("no. unprocessed files:"), (Row{"no. unprocessed files:", "0 files", "579"}));
  EXPECT_EQ(gui.row_of("Value"), (Row{"Value", "State", "Task ID"}));
  EXPECT_EQ(gui.row_of("Task"), (Row{"Task", "Progress", "Rate", "Elapsed", "Left", "State", "ID"}));
  const Row running = gui.row_of("process new files");
  // Refers to the task added last, so "process new files" has to stay the final add_running call.
  const std::string id = std::to_string(state.tasks.back()->get_id() % 999);
  // 30 of 130 is 23.1%, and the 100 files left take 10 s at 10 a second. There are six texts for
  // seven columns because this task has no status, which leaves its State cell empty.
  EXPECT_EQ(running, (Row{"process new files", "23.1%", "10.0 files/s", "--:--", "00:10 left", id}));
  EXPECT_TRUE(gui.shows("FAILED"));
}

INSTANTIATE_TEST_SUITE_P(DefaultAndMaximised, WindowLayoutTest, ::testing::Values(ImVec2(1000, 600), ImVec2(1920, 1080)),
                         [](const ::testing::TestParamInfo<ImVec2>& size) {
                           // Gives names such as 1000x600. GoogleTest accepts only letters, digits
                           // and underscores in them, so the sizes must be whole numbers that
                           // print without a decimal point.
                           return fmt::format("{}x{}", size.param.x, size.param.y);
                         });

}  // namespace
}  // namespace orvane
