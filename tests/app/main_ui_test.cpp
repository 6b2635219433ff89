// The main window built headless: what it shows of the state, and what its buttons, menu and
// sorting-options dialog do to it.

#include "app/main_ui.hpp"
#include "app/slate_view.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/text.hpp"
#include "desktop/task_builders.hpp"
#include "engine/journal/project_journal.hpp"
#include "support/exif_fixtures.hpp"
#include "support/gui_harness.hpp"
#include "support/shoot_fixtures.hpp"
#include "support/test_support.hpp"

namespace orvane {
namespace {

using Row = std::vector<std::string>;

// A task whose phase and progress record a test sets directly; the window only reads them.
class ShownTask : public Task {
 public:
  // Fixed at construction; no method changes it afterwards.
  enum class Phase { Queued, Running, Finished };

  // `progress` and `finished` belong to Task, so they are set in the body; an initialiser list can
  // name only the class's own members and direct bases.
  ShownTask(std::string name, Phase phase, TaskProgress record = TaskProgress(), bool silent = false)
      : name_(std::move(name)), phase_(phase), silent_(silent) {
    progress = std::move(record);
    finished = phase == Phase::Finished;
  }

  bool is_running() const override { return phase_ == Phase::Running; }
  // Reports success without starting anything, so the phase the window shows stays the one the
  // test chose.
  Status attempt_run(State&) override { return {}; }
  std::string get_name() const override { return name_; }
  bool silent() const override { return silent_; }
  void cancel_task() override { finished = true; }
  Status attempt_collect(State&) override { return {}; }

 private:
  std::string name_;
  Phase phase_;
  bool silent_;
};

// The window shows ids modulo 999, so a test must shorten them the same way: id 1000 appears as
// "1".
std::string id_text(const Task& task) { return std::to_string(task.get_id() % 999); }

// Copies the ids out, so they can still be compared after the list has been rebuilt.
std::vector<std::uint64_t> ids(const TaskList& tasks) {
  std::vector<std::uint64_t> result;
  for (const auto& task : tasks) result.push_back(task->get_id());
  return result;
}

std::vector<std::string> names(const TaskList& tasks) {
  std::vector<std::string> result;
  for (const auto& task : tasks) result.push_back(task->get_name());
  return result;
}

// Drives the whole window without a display. A test changes `state`, draws frames through `build`,
// then reads the drawn text from `gui` or clicks on it. Clicks put tasks on `state.tasks`, where
// they stay unstarted because no test here runs the task loop.
class MainWindowTest : public ::testing::Test {
 protected:
  // Large by default so that nothing is cut off or scrolled away; SmallWindowTest passes smaller
  // sizes.
  explicit MainWindowTest(ImVec2 size = ImVec2(1600, 1000)) : gui(size) {}

  void frame() { gui.frame(build); }
  void click(std::string_view text) { gui.click(text, build); }
  // A few frames, so that windows that size themselves to their contents have appeared, each
  // view's gathering waited for (the clocks are solved off the frame thread).
  void settle() {
    // The wait sits inside the loop so that the next frame already draws the report gathered for
    // the one before.
    for (int i = 0; i < 3; ++i) {
      frame();
      views.clocks.report.wait();
    }
  }

  // Writes straight into the holder, whose value must be at home: call it before a test lends the
  // value out with `depopulate`.
  template <class T>
  void set(ValueHolder<T>& holder, T value) {
    *holder.value_if_available() = std::move(value);
  }

  // Needs the options at home, like `set`. While a sort holds them, read
  // `state.save_location_options.peek()` instead.
  SaveLocationOptions& options() { return *state.save_location_options.value_if_available(); }

  // Finds the button by its label with a count of 0, so it works only while no processed files are
  // listed; a test that lists some clicks its own label. The first settle draws the button, the
  // second lets the dialog reach its size.
  void open_sorting_options() {
    settle();
    click("Sort 0 files processed files");
    settle();
    ASSERT_TRUE(gui.shows("Files will be saved to:"));
  }

  testing::IsolatedHome home;
  State state;
  // The task menu offers the state's ready-made tasks.
  TaskList& menu = state.ready_made_tasks = user_accessible_tasks();
  WindowViews views;
  testing::GuiHarness gui;
  // Reads `state` and `views` through `this` at each call, so a change made between two frames
  // shows in the next one.
  std::function<void()> build = [this] { render_state(state, views); };
};

TEST_F(MainWindowTest, ShowsTheFoldersCountsAndBorrowersOfTheState) {
  set(state.input_folder, Path("/shoot/in"));
  set(state.unsorted_folder, Path("/shoot/unsorted"));
  const Path long_output = "/media/shoots/2024/spring/location-bb/sorted";  // 44 characters
  set(state.output_folder, long_output);
  set(state.new_files, PathList(12, "/shoot/in/a.mov"));
  Timeline timeline;
  timeline.entries.insert(TimelineEntry{DeviceTime{5, ClientId{1}}, SceneName{"opening"}});
  timeline.entries.insert(TimelineEntry{DeviceTime{9, ClientId{1}}, TakeNumber{2}});
  set(state.timeline, std::move(timeline));
  // Lending comes after `set`, which needs the value at home. The borrower's id 1000 is shown as
  // 1000 % 999 = 1, the third cell of the row checked below.
  ASSERT_TRUE(state.new_files.depopulate(1000));  // a task works on the list: its copy stays on show
  settle();

  EXPECT_TRUE(gui.shows("0.0.13"));
  EXPECT_TRUE(gui.shows("https://orvane.invalid"));
  for (const char* control : {"> Tasks", "Clear Data", "Import Media", "Process 12 files from input",
                              "Sort 0 files processed files"})
    EXPECT_TRUE(gui.shows(control)) << control;

  EXPECT_EQ(gui.row_of("Value"), (Row{"Value", "State", "Task ID"}));
  // Cells without text are left out of a row: nobody borrows this value, so there is no third
  // entry for the task id.
  EXPECT_EQ(gui.row_of("input folder"), (Row{"input folder", "/shoot/in"}));
  EXPECT_EQ(gui.row_of("processing folder"), (Row{"processing folder", "/shoot/unsorted"}));
  // Long paths keep their end, at most 30 characters in all: 44 - 17 = 27 characters after the
  // three dots, here "...4/spring/location-bb/sorted". The two shorter folders above appear whole.
  EXPECT_EQ(gui.row_of("output folder"), (Row{"output folder", "..." + long_output.string().substr(17)}));
  EXPECT_EQ(gui.row_of("no. unprocessed files:"), (Row{"no. unprocessed files:", "12 files", "1"}));
  EXPECT_EQ(gui.row_of("no. processed, ready to be sorted files:"),
            (Row{"no. processed, ready to be sorted files:", "0 files"}));
  EXPECT_EQ(gui.row_of("timeline:"), (Row{"timeline:", "2 timeline entries"}));
  EXPECT_EQ(gui.row_of("Command"), (Row{"Command", "Task Id", "busy", "idle"}));
  EXPECT_EQ(gui.row_of("Task"), (Row{"Task", "Progress", "Rate", "Elapsed", "Left", "State", "ID"}));
}

TEST_F(MainWindowTest, TaskTableShowsQueuedRunningAndFinishedTasksButNoSilentOnes) {
  TaskProgress halfway(2);
  halfway.set_position(1);
  halfway.set_status("copying");
  // Unlike `halfway`, this record has a start time, which is what puts a clock in the Elapsed
  // column.
  TaskProgress timed = TaskProgress::started_now(8);
  timed.set_position(3);
  timed.set_status("analysing");
  TaskProgress waiting;
  waiting.set_status("held back");
  // Returns the id as the table shows it, because ids are given out at run time and cannot be
  // written into the expected rows.
  auto add = [&](std::string name, ShownTask::Phase phase, TaskProgress record = TaskProgress(), bool silent = false) {
    state.tasks.push_back(std::make_unique<ShownTask>(std::move(name), phase, std::move(record), silent));
    return id_text(*state.tasks.back());
  };
  const std::string copying = add("change input path", ShownTask::Phase::Running, halfway);
  const std::string analysing = add("process new files", ShownTask::Phase::Running, timed);
  const std::string empty = add("reset data", ShownTask::Phase::Running);
  const std::string done = add("import media/metdata files", ShownTask::Phase::Finished);
  const std::string queued = add("sort processed files files", ShownTask::Phase::Queued, waiting);
  // Running but silent: only the last argument keeps it out of the table.
  add("discover input files", ShownTask::Phase::Running, TaskProgress(), true);
  settle();

  // 1 of 2 steps gives 50.0%; without a start time the elapsed cell is "--:--". The Rate and Left
  // columns draw no text here, so the row has fewer entries than the header.
  EXPECT_EQ(gui.row_of("change input path"), (Row{"change input path", "50.0%", "--:--", "copying", copying}));
  // 3 of 8 steps is 37.5%. The elapsed time is still "00:00" because the frames are drawn within a
  // second of the record's start.
  EXPECT_EQ(gui.row_of("process new files"), (Row{"process new files", "37.5%", "00:00", "analysing", analysing}));
  // An empty record counts as 0.0%, and its missing status text leaves no entry between the
  // elapsed time and the id.
  EXPECT_EQ(gui.row_of("reset data"), (Row{"reset data", "0.0%", "--:--", empty}));
  EXPECT_EQ(gui.row_of("import media/metdata files"),
            (Row{"import media/metdata files", "100%", "Finished", done}));
  // A queued task shows a bare "0%" and "Waiting", then its own status text as a further entry,
  // here the reason it is held back.
  EXPECT_EQ(gui.row_of("sort processed files files"),
            (Row{"sort processed files files", "0%", "--:--", "Waiting", "held back", queued}));
  EXPECT_FALSE(gui.shows("discover input files"));
}

TEST(ElapsedTextTest, IsMinutesAndSecondsWithoutACapOnMinutes) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  // Part seconds are cut off, not rounded: 59,999 ms is still "00:59". Minutes run on past an
  // hour: 125 × 60 + 7 = 7507 s gives "125:07". No value at all gives dashes, unlike a duration of
  // zero.
  const std::vector<std::pair<std::optional<Clock::duration>, std::string>> cases = {
      {std::nullopt, "--:--"},        {seconds(0), "00:00"},        {milliseconds(59'999), "00:59"},
      {seconds(61), "01:01"},         {seconds(600), "10:00"},      {seconds(99 * 60 + 59), "99:59"},
      {seconds(125 * 60 + 7), "125:07"},
  };
  for (const auto& [elapsed, text] : cases) EXPECT_EQ(elapsed_text(elapsed), text);
}

TEST_F(MainWindowTest, NoTasksOrOnlySilentOnesLeaveTheTaskTableWithItsHeader) {
  settle();
  // Compares the number of texts drawn in the whole window, so a silent task that left even one
  // cell behind would show up.
  const std::size_t with_none = gui.runs().size();
  for (const char* name : {"setup", "discover input files", "discover unsorted files"})
    state.tasks.push_back(std::make_unique<ShownTask>(name, ShownTask::Phase::Running, TaskProgress(), true));
  settle();
  EXPECT_EQ(gui.runs().size(), with_none);
}

TEST_F(MainWindowTest, AMenuChoiceQueuesThatTaskAndRebuildsTheMenuWithNewIds) {
  settle();
  // Collects ids over both rounds, so the second rebuilt menu is checked against the first one's
  // ids as well.
  std::set<std::uint64_t> seen_ids;
  for (int choice = 0; choice < 2; ++choice) {
    // Taken before the click, since `menu` follows the list that the choice rebuilds.
    const std::vector<std::uint64_t> before = ids(menu);
    seen_ids.insert(before.begin(), before.end());
    // The id of the last entry, which the next line pins to "reset data", the one clicked below.
    const std::uint64_t chosen_id = before.back();
    ASSERT_EQ(menu.back()->get_name(), "reset data");

    click("> Tasks");
    settle();
    // The description appears only while the mouse is over the entry, so it is checked between the
    // hover and the click.
    gui.hover("reset data", build);
    EXPECT_TRUE(gui.shows("task description"));
    click("reset data");

    ASSERT_EQ(state.tasks.size(), static_cast<std::size_t>(choice + 1)) << "the menu does not check for duplicates";
    EXPECT_EQ(state.tasks.back()->get_id(), chosen_id) << "the chosen instance itself is queued";
    // Compared by name: each call of `user_accessible_tasks` makes tasks with ids of their own.
    EXPECT_EQ(names(menu), names(user_accessible_tasks()));
    for (const std::uint64_t id : ids(menu)) EXPECT_FALSE(seen_ids.contains(id)) << "every entry is new";
    settle();
    EXPECT_FALSE(gui.shows("task description")) << "the menu closes";
  }
}

TEST_F(MainWindowTest, ClearAndImportQueueTheirTaskOnceWhileItIsListedProcessEveryTime) {
  settle();
  // Six clicks but four tasks: the second "Clear Data" and the second "Import Media" find their
  // task already listed, while both "Process" clicks count.
  for (const char* button : {"Clear Data", "Clear Data", "Import Media", "Import Media",
                             "Process 0 files from input", "Process 0 files from input"})
    click(button);
  EXPECT_EQ(names(state.tasks), (std::vector<std::string>{"reset data", "import media/metadata folders",
                                                          "process new files", "process new files"}));
  EXPECT_FALSE(state.tasks.front()->is_running()) << "started by the next tick, not by the window";
}

TEST_F(MainWindowTest, TheBackupsMenuAddsAndRemovesBackupFoldersAndTheGridListsThem) {
  settle();
  EXPECT_EQ(gui.row_of("backup folders"), (std::vector<std::string>{"backup folders", "none"}));
  click("> Backups");
  settle();
  // With no backup folder this click queues nothing and leaves the menu open, so the next entry
  // can be clicked without opening it again.
  click("remove backup folder");
  settle();
  EXPECT_TRUE(state.tasks.empty()) << "nothing to remove yet";
  click("add backup folder");
  settle();
  // The task is only queued, never run, so the folder list is still empty and the test fills it by
  // hand below.
  EXPECT_EQ(names(state.tasks), std::vector<std::string>{"add backup folder"});

  set(state.backup_folders, PathList{"/media/backup"});
  settle();
  // A single folder is shown by its path; from the second on the cell holds a count.
  EXPECT_EQ(gui.row_of("backup folders"), (std::vector<std::string>{"backup folders", "/media/backup"}));
  set(state.backup_folders, PathList{"/media/backup", "/media/second"});
  settle();
  EXPECT_EQ(gui.row_of("backup folders"), (std::vector<std::string>{"backup folders", "2 folders"}));
}

// The dialog shows the plan, or why there is none, as soon as it is worked out off the frame loop.
TEST_F(MainWindowTest, TheSortingDialogShowsWhatTheSortWouldDo) {
  open_sorting_options();
  EXPECT_TRUE(gui.shows("Nothing to sort yet: process media first."));
  // Added while the dialog is open: the dialog has to notice that the timeline changed and work
  // out a plan without being reopened.
  state.timeline.value_if_available()->entries.insert(
      TimelineEntry{DeviceTime{1000, CameraId{"cam"}}, MediaCreated{"/nowhere/clip.mov"}});
  // Accepts a plan or a refusal, since the point is that an answer replaces the "Nothing to sort
  // yet" text, not which one it is.
  const auto answered = [&] {
    return std::ranges::any_of(gui.runs(), [](const auto& run) {
      return run.text.starts_with("Planned: ") || run.text.starts_with("No plan: ");
    });
  };
  // Waits at most 300 × 50 ms = 15 s. A frame is drawn each round because the answer, worked out
  // on another thread, reaches the screen only with a new frame.
  for (int i = 0; i < 300 && !answered(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    frame();
  }
  EXPECT_TRUE(answered());
  EXPECT_FALSE(gui.shows("Nothing to sort yet: process media first."));
}

TEST_F(MainWindowTest, SortButtonOpensTheOptionsOrQueuesASortWhileASortHoldsThem) {
  settle();
  // Lends the options to a task with id 7, as a running sort does. The dialog has nothing to edit
  // then, so the click queues another sort.
  ASSERT_TRUE(state.save_location_options.depopulate(7));
  click("Sort 0 files processed files");
  settle();
  EXPECT_EQ(names(state.tasks), (std::vector<std::string>{"sort processed files files"}));
  // `peek` because the value is still lent out; `options()` needs it at home.
  EXPECT_FALSE(state.save_location_options.peek().popup_open);
  EXPECT_FALSE(gui.shows("Files will be saved to:"));

  state.tasks.clear();
  // Puts default options back, so the second half runs with them at home and the same click opens
  // the dialog.
  state.save_location_options.restore_if_dropped({});
  click("Sort 0 files processed files");
  settle();
  EXPECT_TRUE(state.tasks.empty());
  EXPECT_TRUE(options().popup_open);
  EXPECT_TRUE(gui.shows("Sorting Options"));
  EXPECT_TRUE(gui.shows("Files will be saved to:"));
}

TEST_F(MainWindowTest, PreviewAddsAPlaceholderForEveryChosenFolderLevel) {
  set(state.output_folder, Path("/out"));
  open_sorting_options();
  // With default options the five levels are all on; this is the order in which they nest.
  EXPECT_TRUE(gui.shows("/out/MEDIA_TYPE/DD-MM-YYYY/SCENE_NAME/TAKE_NUMBER/DEVICE_NAME/OG_FILE_NAME.file"));

  // Pairs each check box label with the field it switches, so that a box wired to the wrong field
  // fails under its own label.
  const std::vector<std::pair<const char*, bool SaveLocationOptions::*>> boxes = {
      {"Media Type", &SaveLocationOptions::file_type}, {"Date", &SaveLocationOptions::date},
      {"Scene", &SaveLocationOptions::scene},          {"Take No.", &SaveLocationOptions::take},
      {"Recording Device Name", &SaveLocationOptions::device}};
  for (const auto& [label, field] : boxes) {
    click(label);
    // The boxes start checked, so one click turns the field off.
    EXPECT_FALSE(options().*field) << label;
  }
  frame();
  EXPECT_TRUE(gui.shows("/out/OG_FILE_NAME.file"));
  // Clicks on the boxes fall inside the dialog, so unlike a click outside they leave it open.
  EXPECT_TRUE(options().popup_open);
}

TEST_F(MainWindowTest, PreviewWritesBackslashesAsSlashes) {
  set(state.output_folder, Path("D:\\shoots\\out"));
  // Switched off before the dialog opens, so SCENE_NAME is missing from the preview from its first
  // frame.
  options().scene = false;
  open_sorting_options();
  EXPECT_TRUE(gui.shows("D:/shoots/out/MEDIA_TYPE/DD-MM-YYYY/TAKE_NUMBER/DEVICE_NAME/OG_FILE_NAME.file"));
}

TEST_F(MainWindowTest, CancelClosesTheDialogAndKeepsCheckBoxChanges) {
  open_sorting_options();
  click("Date");
  click("Cancel");
  settle();
  EXPECT_FALSE(options().popup_open);
  // The box writes to the options at once; Cancel closes the dialog without putting the old value
  // back.
  EXPECT_FALSE(options().date);
  EXPECT_TRUE(options().file_type);
  EXPECT_FALSE(gui.shows("Files will be saved to:"));
  EXPECT_TRUE(state.tasks.empty());
}

TEST_F(MainWindowTest, AClickOutsideClosesTheDialog) {
  open_sorting_options();
  // The top left corner lies outside the dialog, wherever its size puts it.
  gui.click_at(ImVec2(2, 2), build);
  settle();
  EXPECT_FALSE(options().popup_open);
  EXPECT_FALSE(gui.shows("Files will be saved to:"));
}

TEST_F(MainWindowTest, StartSortingClosesTheDialogAndQueuesTheSort) {
  open_sorting_options();
  click("Start Sorting Processed Files");
  settle();
  EXPECT_FALSE(options().popup_open);
  EXPECT_FALSE(gui.shows("Files will be saved to:"));
  EXPECT_EQ(names(state.tasks), (std::vector<std::string>{"sort processed files files"}));
}

// The window at its own size and at the smallest it allows.
class SmallWindowTest : public MainWindowTest, public ::testing::WithParamInterface<ImVec2> {
 protected:
  // GoogleTest sets the parameter before it builds the fixture, and `GetParam` is static, so the
  // size can already be passed to the base class here.
  SmallWindowTest() : MainWindowTest(GetParam()) {}

  // Checks the four edges of the text against the window, so one that is drawn but partly cut off
  // by the border fails too.
  void expect_on_screen(std::string_view text) {
    const testing::TextRun& run = gui.frontmost(text);
    EXPECT_GE(run.min.y, 0.0f) << text;
    EXPECT_LE(run.max.y, GetParam().y) << text;
    EXPECT_GE(run.min.x, 0.0f) << text;
    EXPECT_LE(run.max.x, GetParam().x) << text;
  }
};

// However many folders the sort would make, the tree scrolls in its own area and the dialog's
// options and buttons stay on screen.
TEST_P(SmallWindowTest, TheSortingDialogKeepsItsButtonsOnScreenWhateverTheTree) {
  // A camera that filmed a phone's clock twice, then a clip a day for 200 days.
  const testing::SimulatedDevice phone{ClientId{1}, 1.0, 1'700'000'000'000}, camera{CameraId{"cam"}, 1.0, 5'000};
  Timeline timeline;
  // Two links, a minute apart, tie the camera's clock to the phone's, so that the camera's clips
  // can be given a date.
  for (const double seconds : {0.0, 60.0}) timeline.entries.insert(testing::clock_link(phone, camera, seconds));
  PathList processed;
  // 86,400 s is one day, so each clip falls on a date of its own and needs its own date folder.
  for (int day = 0; day < 200; ++day) {
    processed.push_back(Path("/shoot/unsorted") / testing::processed_name(camera, day * 86400.0, "clip.mov"));
    // The fact names the very path put on the list of processed files, so the plan can match each
    // file to its time.
    timeline.entries.insert(testing::fact_at(camera, day * 86400.0, MediaCreated{processed.back()}));
  }
  set(state.timeline, std::move(timeline));
  set(state.unsorted_files, processed);
  set(state.output_folder, Path("/shoot/out"));
  settle();
  click("Sort 200 files processed files");
  // Waits for the full count, since a plan for fewer files could otherwise end the loop early.
  const auto planned = [&] {
    return std::ranges::any_of(gui.runs(), [](const auto& run) { return run.text.starts_with("Planned: 200 files"); });
  };
  // At most 300 × 20 ms = 6 s for the plan, drawing a frame each round so that its result can
  // appear.
  for (int i = 0; i < 300 && !planned(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    frame();
  }
  // The tree has only just appeared; the dialog gets a few frames to find its size before
  // positions are measured.
  settle();
  // 401 = 1 + 2 × 200: one folder shared by all the clips and two more for each day, far more
  // lines than either window has room for.
  ASSERT_TRUE(gui.shows("Planned: 200 files in 401 folders"));
  for (const char* fixed : {"Media Type", "Recording Device Name", "Files will be saved to:",
                            "Start Sorting Processed Files", "Cancel"})
    expect_on_screen(fixed);
  // Being on screen is not enough: the click shows that the button can also be reached at this
  // size.
  click("Start Sorting Processed Files");
  settle();
  EXPECT_EQ(names(state.tasks), (std::vector<std::string>{"sort processed files files"}));
}

// Every tab and every other dialog of the window: the undo confirmation, the rename dialog and
// the backups menu keep their text and buttons on screen.
TEST_P(SmallWindowTest, EveryTabAndDialogFits) {
  const testing::SimulatedDevice phone{ClientId{1}, 1.0, 1'700'000'000'000}, camera{CameraId{"cam"}, 1.0, 5'000};
  Timeline timeline;
  // The links give the Clocks tab a device to list, without which there would be no "Rename" to
  // click below.
  for (const double seconds : {0.0, 60.0}) timeline.entries.insert(testing::clock_link(phone, camera, seconds));
  set(state.timeline, std::move(timeline));
  // A finished run in the journal gives the Runs tab an "Undo" button.
  auto journal = open_project_journal();
  ASSERT_TRUE(journal);
  const std::int64_t run = journal->begin_run(store::RunKind::import).value();
  ASSERT_TRUE(journal->end_run(run, store::RunOutcome::finished, "copied 3 files"));
  // No timer runs in this test, so the look at the journal is started by hand and waited for
  // before the first frame.
  state.journal_runs.follow();
  state.journal_runs.wait();
  settle();
  for (const char* tab : {"History", "Runs", "Clocks", "Slate"}) expect_on_screen(tab);

  click("> Backups");
  settle();
  for (const char* item : {"add backup folder", "remove backup folder"}) expect_on_screen(item);
  // Closes the menu before the tabs are used; while it is open, a click elsewhere may only close
  // it.
  gui.click_at(ImVec2(2, 2), build);
  settle();

  click("Clocks");
  settle();
  click("Rename");
  settle();
  ASSERT_TRUE(gui.shows("A rename code it filmed still takes over from where it was filmed."));
  // Texts in the same draw list as "Cancel" belong to the dialog, so its whole contents are
  // checked without naming each label, and the window behind it is left out.
  for (const testing::TextRun& text : gui.runs())
    if (text.list == gui.frontmost("Cancel").list) expect_on_screen(text.text);
  click("Cancel");
  settle();

  gui.hover("Runs", build);  // a hand moves onto the tab before it presses, the closed dialog's last frames behind it
  click("Runs");
  settle();
  click("Undo");
  settle();
  // The question names the journal's own run id, not the row's place in the list.
  ASSERT_TRUE(gui.shows(fmt::format("Undo run {}?", run)));
  for (const testing::TextRun& text : gui.runs())
    if (text.list == gui.frontmost("Cancel").list) expect_on_screen(text.text);
  click("Cancel");
  settle();

  gui.hover("Slate", build);
  click("Slate");
  settle();
  expect_on_screen("Device");
  EXPECT_TRUE(window_slate().on_screen()) << "the window draws every frame while the slate's clock runs";

  // Both dialogs were cancelled and the menu was closed without a choice, so nothing may have been
  // queued.
  EXPECT_TRUE(state.tasks.empty());
}

INSTANTIATE_TEST_SUITE_P(OwnAndSmallest, SmallWindowTest, ::testing::Values(ImVec2(1000, 600), ImVec2(800, 500)),
                         [](const ::testing::TestParamInfo<ImVec2>& size) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names. Whole sizes print without a decimal point, giving "1000x600".
                           return fmt::format("{}x{}", size.param.x, size.param.y);
                         });

TEST_F(MainWindowTest, OnlyAFrameThatDrawsSomethingElseHasAnotherFingerprint) {
  settle();
  // Kept as a number because ImGui reuses its draw data: the pointer cannot be held to compare
  // with a later frame.
  const std::uint64_t idle = picture_fingerprint(*ImGui::GetDrawData());
  frame();
  // Guards against anything that changes between frames by itself, which would make an idle window
  // look new each time.
  EXPECT_EQ(picture_fingerprint(*ImGui::GetDrawData()), idle);

  set(state.new_files, PathList(3, "/in/a.mov"));
  frame();
  const std::uint64_t counted = picture_fingerprint(*ImGui::GetDrawData());
  EXPECT_NE(counted, idle);
  // Nothing in the state changes here; the highlight alone has to alter the fingerprint.
  gui.hover("Clear Data", build);
  EXPECT_NE(picture_fingerprint(*ImGui::GetDrawData()), counted) << "the button lights up under the mouse";
}

TEST_F(MainWindowTest, LinksOpenTheWholeFolderAndTheWebSiteWithTheDefaultHandler) {
  // A stand-in for xdg-open that records what it was asked to open.
  testing::TempDir bin;
  const Path opened = bin.path() / "opened";
  // Appends instead of overwriting, since the script runs once for each link and the second run
  // must not wipe out the first one's line.
  testing::write_file(bin.path() / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened.string() + "'\n");
  // Gives the owner execute permission, without which the script could not be started as a
  // program.
  std::filesystem::permissions(bin.path() / "xdg-open", std::filesystem::perms::owner_all);
  // The folder goes first in PATH so that this script is found before an installed xdg-open; the
  // rest is kept for other programs.
  testing::ScopedPath path(bin.path().string() + ":" + std::getenv("PATH"));

  const Path folder = "/media/shoots/2024/spring/location-b/input";
  set(state.input_folder, folder);
  settle();
  // The path has 42 characters, so its link shows three dots and the last 27. The script must
  // still receive the whole folder, not the shortened label.
  click("..." + folder.string().substr(folder.string().size() - 27));
  click("https://orvane.invalid");
  // The two openers run side by side: either may write first.
  const std::set<std::string> expected = {folder.string(), "https://orvane.invalid"};
  auto opened_lines = [&] {
    std::set<std::string> lines;
    // The file appears only with the first opener's write; until then the answer is an empty set,
    // which lets the wait go on.
    if (!std::filesystem::exists(opened)) return lines;
    const std::string text = testing::read_file(opened);
    // The lines are views into `text`, so `emplace` copies them into strings that outlive it.
    for (const std::string_view line : split_lines(text)) lines.emplace(line);
    return lines;
  };
  // The openers are separate processes that may write after the clicks have returned, hence the
  // wait. On failure the message shows what was recorded.
  EXPECT_TRUE(testing::wait_until([&] { return opened_lines() == expected; }))
      << (std::filesystem::exists(opened) ? testing::read_file(opened) : "nothing opened");
}

}  // namespace
}  // namespace orvane
