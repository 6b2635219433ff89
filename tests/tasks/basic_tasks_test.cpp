// The set-up, scan, reset and folder tasks, driven through the task runner as the frame loop does.

#include <gtest/gtest.h>

#include "desktop/restart.hpp"
#include "desktop/task_builders.hpp"
#include "dialogs/dialogs.hpp"
#include "engine/journal/project_journal.hpp"
#include "platform/platform.hpp"
#include "support/frame_loop.hpp"
#include "support/shoot_fixtures.hpp"
#include "support/test_support.hpp"
#include "tasks/change_input_folder.hpp"
#include "tasks/change_output_folder.hpp"
#include "tasks/init_task.hpp"
#include "tasks/reset_data_task.hpp"
#include "tasks/update_input_file_list_task.hpp"
#include "tasks/update_unsorted_file_list.hpp"

namespace orvane {
namespace {

using testing::read_file;
using testing::tick;
using testing::write_file;

// Tests here arrange a State, queue a task into it and turn the frame loop by hand, then compare
// the values left in the State and the JSON files saved under the data folder with what the task
// should leave. A finished task stays in the list until a later update sweeps it out, and that
// sweep is also where follow-up tasks appear. Folder pickers get scripted answers, so no window
// opens. The menu test at the end stands apart: it needs no State and looks only at the list of
// tasks offered to the user.
class BasicTasksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bind_main_thread();
    set_dialog_backend(dialogs);
  }
  // The backend is set through a free function and not held by the fixture, so it is withdrawn
  // here, while the members still exist. This runs after a failed ASSERT too.
  void TearDown() override { set_dialog_backend(nullptr); }

  // Hands the task to the State and returns a reference to it. The reference holds only while the
  // list keeps the task: read it after run_until_finished, but not after a later update or
  // run_until_idle, which may have swept the task away.
  template <class T, class... Args>
  T& queue(Args&&... args) {
    auto task = std::make_unique<T>(std::forward<Args>(args)...);
    // Taken before the move, which leaves `task` empty.
    T& ref = *task;
    state.tasks.push_back(std::move(task));
    return ref;
  }

  std::string saved(const std::string& label) { return read_file(home.data_dir() / (label + ".json")); }

  // Declared first, so the environment points at the temporary folder before the dialogs and the
  // State are built, and the folder outlives them both.
  testing::IsolatedHome home;
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  State state;
};

TEST_F(BasicTasksTest, SetupCreatesTheDefaultFoldersThenScansTheInput) {
  InitTask& init = queue<InitTask>();
  EXPECT_TRUE(init.silent());
  update_tasks(state);
  // wait_until only polls and never turns the loop, so the task has to get to step 3 of 4 from the
  // single update above. The last step is left to the turns made by run_until_finished.
  ASSERT_TRUE(testing::wait_until([&] { return init.get_progress().position() == 3; }));
  EXPECT_EQ(init.get_progress().total_count(), 4u);
  ASSERT_TRUE(testing::run_until_finished(state, init));
  EXPECT_FALSE(init.get_progress().error_text());

  const auto data = home.data_dir();
  for (const char* folder : {"INPUT", "UNSORTED", "PROCESSED"}) EXPECT_TRUE(std::filesystem::is_directory(data / folder));
  EXPECT_EQ(state.input_folder.peek(), data / "INPUT");
  EXPECT_EQ(state.output_folder.peek(), data / "PROCESSED");
  // A folder is saved as a bare JSON string, hence the quotes around the path.
  EXPECT_EQ(saved("unsorted_folder"), "\"" + (data / "UNSORTED").native() + "\"");

  update_tasks(state);  // sweep: the input scan and the saved timeline follow, once each
  ASSERT_EQ(state.tasks.size(), 2u);
  EXPECT_EQ(state.tasks[0]->get_name(), "discover input files");
  EXPECT_EQ(state.tasks[1]->get_name(), "read the saved timeline");
  // Asked while the first input scan is still queued; once the list has run empty there would be
  // no duplicate to refuse.
  EXPECT_FALSE(add_task_without_duplicate(state, std::make_unique<UpdateInputFileListTask>()));
  ASSERT_TRUE(testing::run_until_idle(state));
  EXPECT_EQ(saved("new_files"), "[]");
}

// The temporary files a killed sort left: a whole copy whose source is gone is the file itself
// and takes its name; the others go, but only once no run that may be writing them lives. A copy
// keeps its source's modification time, however old, so that never tells. A move across disks
// killed after its copy took its name and before its source went is finished.
TEST_F(BasicTasksTest, SetupSweepsTemporaryFilesOfKilledRunsOnlyAndCompletesTheirMoves) {
  const Path data = home.data_dir(), out = data / "PROCESSED" / "Show", unsorted = data / "UNSORTED";
  write_file(out / ".last.mov.part-00000000000000aa", "the only copy");
  write_file(out / ".kept.mov.part-00000000000000bb", "a copy of a file still there");
  write_file(unsorted / "kept.mov", "a copy of a file still there");
  // Its source is missing, as with last.mov, but the journal below gets no record of it. That is
  // the difference between the two: last.mov is renamed into place, this one is deleted.
  write_file(out / ".other.mov.part-00000000000000cc", "half");
  write_file(unsorted / "both.mov", "copied across disks, source not removed yet");
  write_file(out / "both.mov", "copied across disks, source not removed yet");
  for (const char* name : {".last.mov.part-00000000000000aa", ".kept.mov.part-00000000000000bb"})
    std::filesystem::last_write_time(out / name, std::filesystem::file_time_type::clock::now() - std::chrono::hours(900));
  // Called only after the times above are set back, so the planned records carry the same old
  // modification times as the copies.
  const auto stamp = [&](const char* name) { return platform::stat_regular_file(out / name).value(); };
  {
    auto journal = open_project_journal();
    ASSERT_TRUE(journal);
    const std::int64_t killed = journal->begin_run(store::RunKind::sort).value();
    const auto planned = [&](std::int64_t seq, const char* name, const char* temporary) {
      // Size and time are read from the copy because last.mov has no source left to ask. For
      // both.mov the copy already has its final name, so that name is passed as the temporary one.
      const auto copy = stamp(temporary);
      return store::FileRecord{seq, (unsorted / name).native(), (out / name).native(), copy.size, copy.modified_ns, "",
                               store::FileState::planned};
    };
    ASSERT_TRUE(journal->add_files(killed, {planned(0, "last.mov", ".last.mov.part-00000000000000aa"),
                                            planned(1, "kept.mov", ".kept.mov.part-00000000000000bb"),
                                            planned(2, "both.mov", "both.mov")}));
  }  // never ended: killed
  // files_below includes hidden files, so the snapshot holds the three .part files as well as
  // both.mov.
  const auto before = testing::files_below(data / "PROCESSED");

  auto live_journal = open_project_journal();
  ASSERT_TRUE(live_journal);
  // This run is begun and not ended, and its journal stays open while setup runs, so it counts as
  // living. One living run holds back the whole sweep, even for files that belong to the killed
  // run.
  const std::int64_t live = live_journal->begin_run(store::RunKind::import).value();
  queue<InitTask>();
  ASSERT_TRUE(testing::run_until_idle(state));
  EXPECT_EQ(testing::files_below(data / "PROCESSED"), before) << "a run lives: its files may be in the making";

  ASSERT_TRUE(live_journal->end_run(live, store::RunOutcome::finished, ""));
  queue<InitTask>();
  ASSERT_TRUE(testing::run_until_idle(state));
  // Of the four files before, last.mov has lost its temporary name, both.mov is untouched, and the
  // temporary copies of kept.mov and other.mov are gone.
  EXPECT_EQ(testing::files_below(data / "PROCESSED"),
            (std::map<std::string, std::string>{{"Show/last.mov", "the only copy"},
                                                {"Show/both.mov", "copied across disks, source not removed yet"}}));
  EXPECT_EQ(read_file(unsorted / "kept.mov"), "a copy of a file still there");
  EXPECT_FALSE(std::filesystem::exists(unsorted / "both.mov")) << "the move the killed run was making is finished";
}

TEST_F(BasicTasksTest, SetupKeepsChosenFoldersAndRecreatesMissingOnes) {
  testing::TempDir dir;
  ASSERT_TRUE(state.input_folder.depopulate(0));
  // Two missing levels, so setup has to create the parent as well as the folder itself.
  ASSERT_TRUE(state.input_folder.populate(dir.path() / "gone/deeper"));
  queue<InitTask>();
  ASSERT_TRUE(testing::run_until_idle(state));
  EXPECT_EQ(state.input_folder.peek(), dir.path() / "gone/deeper");
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "gone/deeper"));
}

TEST_F(BasicTasksTest, SetupThatCannotCreateAFolderRestoresEveryFolder) {
  testing::TempDir dir;
  write_file(dir.path() / "file", "in the way");
  ASSERT_TRUE(state.output_folder.depopulate(0));
  // A path that runs through a regular file cannot be created by anyone, root included, so the
  // failure does not depend on who runs the test.
  ASSERT_TRUE(state.output_folder.populate(dir.path() / "file/out"));
  InitTask& init = queue<InitTask>();
  update_tasks(state);
  ASSERT_TRUE(testing::run_until_finished(state, init));
  EXPECT_EQ(init.get_progress().error_text(), "Not a directory");
  EXPECT_TRUE(std::filesystem::is_directory(home.data_dir() / "INPUT")) << "earlier folders stay created";
  // Two turns leave room for a follow-up scan to show up in the list, had one been queued.
  tick(state);
  tick(state);
  EXPECT_TRUE(state.tasks.empty()) << "no scan follows a failed setup";
  EXPECT_EQ(state.input_folder.peek(), Path()) << "the folders go back to their values before the task";
  EXPECT_TRUE(state.input_folder.available());
}

TEST_F(BasicTasksTest, ScansListRegularFilesOnly) {
  testing::TempDir dir;
  write_file(dir.path() / "a/b/c.jpg", "x");
  write_file(dir.path() / ".hidden", "x");
  std::filesystem::create_symlink(dir.path() / "a/b/c.jpg", dir.path() / "link.jpg");
  // Were this link followed, c.jpg would be found a second time under linked-folder.
  std::filesystem::create_directory_symlink(dir.path() / "a", dir.path() / "linked-folder");
  ASSERT_TRUE(state.unsorted_folder.depopulate(0));
  ASSERT_TRUE(state.unsorted_folder.populate(dir.path()));
  auto& scan = queue<UpdateUnsortedFileListTask>();
  EXPECT_TRUE(scan.silent());
  ASSERT_TRUE(testing::run_until_idle(state));
  PathList found = state.unsorted_files.peek();
  // The order in which a folder is walked is not fixed, so the list is sorted before it is
  // compared.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (PathList{dir.path() / ".hidden", dir.path() / "a/b/c.jpg"}));
  EXPECT_EQ(saved("unsorted_folder"), "\"" + dir.path().native() + "\"");

  // The folder disappears: the scan fails and the previous list stays.
  std::filesystem::remove_all(dir.path());
  auto& failing = queue<UpdateUnsortedFileListTask>();
  update_tasks(state);
  ASSERT_TRUE(testing::run_until_finished(state, failing));
  EXPECT_EQ(failing.get_progress().error_text(), "No such file or directory");
  ASSERT_TRUE(testing::run_until_idle(state));
  tick(state);
  EXPECT_EQ(state.unsorted_files.peek().size(), 2u);
}

TEST_F(BasicTasksTest, ScanListsNamesThatAreNotUtf8AndSavesThemReadably) {
  testing::TempDir dir;
  // The byte 0xFF occurs nowhere in valid UTF-8. The dot ends the hex escape, since it is not a
  // hex digit.
  write_file(dir.path() / "bad\xFF.jpg", "x");
  ASSERT_TRUE(state.input_folder.depopulate(0));
  ASSERT_TRUE(state.input_folder.populate(dir.path()));
  auto& scan = queue<UpdateInputFileListTask>();
  update_tasks(state);
  ASSERT_TRUE(testing::run_until_finished(state, scan));
  EXPECT_FALSE(scan.get_progress().error_text());
  EXPECT_EQ(scan.get_progress().status_text(), "finished");
  EXPECT_EQ(state.new_files.peek(), PathList{dir.path() / "bad\xFF.jpg"});
  // In memory the path keeps its raw byte and still names the file. The saved text has U+FFFD (EF
  // BF BD) in its place, so it can be read but no longer leads back to the file.
  EXPECT_EQ(saved("new_files"), "[\n  \"" + dir.path().native() + "/bad\xEF\xBF\xBD.jpg\"\n]");
}

TEST_F(BasicTasksTest, ResetReplacesOnlyTheTimeline) {
  ASSERT_TRUE(state.timeline.depopulate(0));
  Timeline learnt;
  learnt.entries.insert(TimelineEntry{DeviceTime{1, ClientId{1}}, SceneName{"A"}});
  ASSERT_TRUE(state.timeline.populate(std::move(learnt)));
  ASSERT_TRUE(state.new_files.depopulate(0));
  ASSERT_TRUE(state.new_files.populate(PathList{"/in/a.jpg"}));
  queue<ResetDataTask>();
  ASSERT_TRUE(testing::run_until_idle(state));
  EXPECT_TRUE(state.timeline.peek().entries.empty());
  // An empty timeline is still saved with all four of its keys.
  EXPECT_EQ(saved("timeline"),
            "{\n  \"entries\": [],\n  \"time_chains\": {},\n  \"chain_connections\": [],\n  \"metadata\": []\n}");
  EXPECT_EQ(state.new_files.peek(), PathList{"/in/a.jpg"});
}

TEST_F(BasicTasksTest, RestartWaitsWhileAValueIsLent) {
  // Not followed by populate, unlike in the other tests, so the folder is still lent when the task
  // runs. The task then finishes within one update, leaves a status text, and the test process
  // carries on.
  ASSERT_TRUE(state.input_folder.depopulate(12345));
  auto& restart = queue<RestartTask>();
  update_tasks(state);
  EXPECT_TRUE(restart.is_finished());
  EXPECT_EQ(restart.get_progress().status_text(), "waiting for all processes to be finished");
}

TEST_F(BasicTasksTest, FolderChangesTakeThePickedFolderOrKeepTheOldOne) {
  ASSERT_TRUE(state.input_folder.depopulate(0));
  ASSERT_TRUE(state.input_folder.populate("/old/in"));
  dialogs->add_reply(PickedPaths(std::vector<Path>{"/new/in"}));
  // Stands for a picker closed without a choice.
  dialogs->add_reply(PickedPaths(std::nullopt));
  // One after the other: the scripted answers are taken in the order the pickers are asked.
  const TaskProgress input_progress = queue<ChangeInputFolderTask>().get_progress();
  ASSERT_TRUE(testing::run_until_idle(state));
  // The progress is copied before the task runs, yet the error set later is read from this copy
  // below. Copies therefore share what the task reports, and stay readable after the task itself
  // is swept.
  const TaskProgress output_progress = queue<ChangeOutputFolderTask>().get_progress();
  ASSERT_TRUE(testing::run_until_idle(state));
  EXPECT_FALSE(input_progress.error_text());
  EXPECT_EQ(output_progress.error_text(), "no folder was picked to be output");
  EXPECT_EQ(state.input_folder.peek(), "/new/in");
  EXPECT_EQ(saved("input_folder"), "\"/new/in\"");
  const auto asked = dialogs->asked();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(std::get<Picker>(asked[0]).start_folder, Path("/old/in"));
  tick(state);
  // The cancelled change must give the folder back, not leave it lent, or later tasks could not
  // take it.
  EXPECT_TRUE(state.output_folder.available());
  EXPECT_EQ(state.output_folder.peek(), Path());
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

TEST(TaskMenu, OffersTheTenTasksInOrderWithFreshIds) {
  const TaskList first = user_accessible_tasks(), second = user_accessible_tasks();
  std::vector<std::string> names;
  for (const auto& task : first) names.push_back(task->get_name());
  // Compared as one list, so a task that is added, moved or renamed fails here.
  EXPECT_EQ(names, (std::vector<std::string>{"process new files", "sort processed files files",
                                             "import media/metdata files", "import media/metadata folders",
                                             "change input path", "change output path", "Install ExifTool",
                                             "Install ImageMagick", "discover unsorted files", "reset data"}));
  // Both lists are alive at once, so differing ids show that the second call built new tasks and
  // did not hand out the first ones again.
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_NE(first[i]->get_id(), second[i]->get_id());
}

}  // namespace
}  // namespace orvane
