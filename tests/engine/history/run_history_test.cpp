// Imports in the journal and their undo, through the task runner with scripted answers, the real
// ExifTool and the journal in an isolated data directory: the working copies go, the backups stay,
// and a copy that may be the last one left is never removed.

#include <gtest/gtest.h>

#include <map>

#include "dialogs/dialogs.hpp"
#include "engine/history/run_history.hpp"
#include "engine/journal/project_journal.hpp"
#include "platform/subprocess.hpp"
#include "support/exif_fixtures.hpp"
#include "support/file_faults.hpp"
#include "support/frame_loop.hpp"
#include "support/media_fixtures.hpp"
#include "support/shoot_fixtures.hpp"
#include "support/test_support.hpp"
#include "tasks/import_media_task.hpp"
#include "tasks/undo_run_task.hpp"

namespace orvane {
namespace {

using testing::files_below;
using testing::write_file;

class RunHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bind_main_thread();
    set_dialog_backend(dialogs);
    std::filesystem::create_directories(input);
    std::filesystem::create_directories(backup);
    ASSERT_TRUE(state.input_folder.depopulate(0));
    ASSERT_TRUE(state.input_folder.populate(input));
    ASSERT_TRUE(state.backup_folders.depopulate(0));
    ASSERT_TRUE(state.backup_folders.populate({backup}));
    write_file(card / "DCIM/100/C0001.MP4", std::string(7000, 'a'));
    write_file(card / "DCIM/100/C0002.MP4", std::string(5000, 'b'));
    write_file(card / "notes.txt", "scene 1");
  }
  void TearDown() override { set_dialog_backend(nullptr); }

  TaskProgress run(std::unique_ptr<Task> task) {
    const TaskProgress progress = task->get_progress();
    state.tasks.push_back(std::move(task));
    EXPECT_TRUE(testing::run_until_idle(state));
    testing::tick(state);
    return progress;
  }

  TaskProgress import(DialogAnswer keep) {
    dialogs->add_reply(PickedPaths(PathList{card}));
    dialogs->add_reply(keep);
    return run(std::make_unique<ImportMediaTask>(false));
  }

  std::vector<store::RunRecord> runs() {
    auto journal = open_project_journal();
    EXPECT_TRUE(journal) << journal.error().detailed_text();
    auto runs = journal->runs();
    EXPECT_TRUE(runs);
    return *runs;
  }

  testing::IsolatedHome home;
  testing::TempDir dir;
  const Path input = dir.path() / "INPUT";
  const Path backup = dir.path() / "BACKUP";
  const Path card = dir.path() / "A001";
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  State state;
};

// A photo's working copy, which took the tag of its original's location, goes as well.
TEST_F(RunHistoryTest, UndoOfAnImportRemovesItsWorkingCopiesAndKeepsOriginalsAndBackups) {
  testing::make_jpeg(card / "DCIM/100/P0001.JPG");
  const auto originals = files_below(card);
  ASSERT_FALSE(import(DialogAnswer::Yes).error_text());
  const auto backed_up = files_below(backup);
  ASSERT_EQ(files_below(input).size(), 4u);
  ASSERT_NE(testing::original_location_tag(input / "A001/DCIM/100/P0001.JPG"), "");

  const auto recorded = runs();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].kind, store::RunKind::import);
  EXPECT_EQ(run_state(recorded[0]), store::RunOutcome::finished);
  EXPECT_EQ(recorded[0].done, 8) << "four working copies and four backup copies";
  EXPECT_TRUE(can_undo(recorded[0]));

  const TaskProgress undone = run(std::make_unique<UndoRunTask>(recorded[0].id));
  ASSERT_FALSE(undone.error_text()) << *undone.error_text();
  EXPECT_EQ(undone.outcome_text(),
            fmt::format("undid run {}: 4 copies removed, 4 backup copies kept, 3 empty folders removed", recorded[0].id));
  EXPECT_TRUE(std::filesystem::is_empty(input)) << "the folders the import made go with the copies";
  EXPECT_EQ(files_below(card), originals);
  EXPECT_EQ(files_below(backup), backed_up);
  EXPECT_EQ(runs()[0].outcome, store::RunOutcome::undone);
  EXPECT_TRUE(state.new_files.peek().empty()) << "the input folder is listed anew";
}

// A copy edited since the import keeps the edit, even where the editor kept its time.
TEST_F(RunHistoryTest, UndoOfAnImportKeepsACopyEditedWithItsTimeKept) {
  testing::make_jpeg(card / "DCIM/100/P0001.JPG");
  ASSERT_FALSE(import(DialogAnswer::Yes).error_text());
  const Path photo = input / "A001/DCIM/100/P0001.JPG";
  const auto time = std::filesystem::last_write_time(photo);
  std::string edited = testing::read_file(photo);
  edited[edited.size() / 2] ^= 0x55;
  write_file(photo, edited);
  std::filesystem::last_write_time(photo, time);

  const TaskProgress undone = run(std::make_unique<UndoRunTask>(runs()[0].id));
  ASSERT_FALSE(undone.error_text());
  EXPECT_NE(undone.outcome_text().find("P0001.JPG: differs from its original"), std::string::npos) << undone.outcome_text();
  EXPECT_EQ(files_below(input), (std::map<std::string, std::string>{{"A001/DCIM/100/P0001.JPG", edited}}));
}

// After "remove originals" the copies are all that is left, a copy changed since the import is
// someone's work, and a copy processing moved on is no longer the import's: each one stays, named.
TEST_F(RunHistoryTest, UndoOfAnImportLeavesEveryCopyThatMayBeTheLastOne) {
  ASSERT_FALSE(import(DialogAnswer::No).error_text());
  ASSERT_TRUE(files_below(card).empty());
  const auto copies = files_below(input);

  const TaskProgress undone = run(std::make_unique<UndoRunTask>(runs()[0].id));
  ASSERT_FALSE(undone.error_text());
  EXPECT_EQ(files_below(input), copies);
  EXPECT_NE(undone.outcome_text().find("3 left where they are"), std::string::npos) << undone.outcome_text();
  EXPECT_NE(undone.outcome_text().find("C0001.MP4: its original"), std::string::npos) << undone.outcome_text();
  EXPECT_EQ(runs()[0].outcome, store::RunOutcome::partly_undone);

  // The originals come back; one copy is edited, one moved away: only the third may go.
  for (const auto& [relative, contents] : copies) {
    write_file(card.parent_path() / relative, contents);
    std::filesystem::last_write_time(card.parent_path() / relative, std::filesystem::last_write_time(input / relative));
  }
  write_file(input / "A001/DCIM/100/C0001.MP4", std::string(7000, 'x'));
  std::filesystem::rename(input / "A001/notes.txt", dir.path() / "notes.txt");
  const TaskProgress again = run(std::make_unique<UndoRunTask>(runs()[0].id));
  ASSERT_FALSE(again.error_text());
  EXPECT_EQ(files_below(input), (std::map<std::string, std::string>{{"A001/DCIM/100/C0001.MP4", std::string(7000, 'x')}}));
  EXPECT_NE(again.outcome_text().find("C0001.MP4: differs from its original"), std::string::npos);
  EXPECT_NE(again.outcome_text().find("notes.txt: no longer there"), std::string::npos);
}

TEST_F(RunHistoryTest, TheUndoTakesTheNewestRunThatIsNotUndoneYet) {
  ASSERT_FALSE(import(DialogAnswer::Yes).error_text());
  write_file(card / "DCIM/100/C0003.MP4", "c");
  ASSERT_FALSE(import(DialogAnswer::Yes).error_text());
  auto journal = open_project_journal();
  ASSERT_TRUE(journal);
  const auto recorded = runs();
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[0].done, 2) << "the second import copies only the new file, twice";
  auto newest = run_to_undo(*journal, 0);
  ASSERT_TRUE(newest);
  EXPECT_EQ(*newest, recorded[0].id);
  Timeline timeline;
  ASSERT_TRUE(undo_run(*journal, *newest, timeline));
  EXPECT_EQ(run_to_undo(*journal, 0).value_or(0), recorded[1].id);
  ASSERT_TRUE(undo_run(*journal, recorded[1].id, timeline));
  EXPECT_FALSE(run_to_undo(*journal, 0));
  EXPECT_TRUE(std::filesystem::is_empty(input));
}

// While an import removes originals, its run is running, in this process and to a second one:
// neither undoes it nor the import before it, whose copies it counts as already made. No
// original goes once its working copy is gone.
TEST_F(RunHistoryTest, NoUndoMeetsALiveImport) {
  ASSERT_FALSE(import(DialogAnswer::Yes).error_text());
  write_file(card / "DCIM/100/C0003.MP4", "c");
  const std::int64_t earlier = runs()[0].id;
  std::vector<std::string> seen;
  const auto try_undos = [&] {
    auto journal = open_project_journal();
    ASSERT_TRUE(journal);
    const store::RunRecord live = journal->runs().value().front();
    seen.emplace_back(store::run_outcome_name(run_state(live)));
    EXPECT_TRUE(live.running);
    EXPECT_FALSE(can_undo(live));
    Timeline timeline;
    for (const std::int64_t run : {live.id, earlier}) {
      auto undone = undo_run(*journal, run, timeline);
      seen.push_back(undone ? "undone" : undone.error().message());
    }
    auto newest = run_to_undo(*journal, 0);
    EXPECT_EQ(newest.value_or(0), earlier) << "never the live run";
    auto companion = platform::run_capture(ORVANE_CLI, {"undo"});
    ASSERT_TRUE(companion);
    seen.push_back(companion->status.success() ? "companion undid" : "companion refused");
  };
  {
    testing::FileFaults hook({{.call = testing::FileCall::Unlink, .before = try_undos}});
    ASSERT_FALSE(import(DialogAnswer::No).error_text());
  }

  const std::int64_t live = runs()[0].id;
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "running", fmt::format("run {} is still running", live),
                      fmt::format("run {} (import) is still running; undo run {} once it has ended", live, earlier),
                      "companion refused"}));
  EXPECT_TRUE(files_below(card).empty()) << "every original went, each with its copies verified";
  EXPECT_EQ(files_below(input).size(), 4u);
  EXPECT_EQ(run_state(runs()[0]), store::RunOutcome::finished);
  EXPECT_EQ(runs()[1].outcome, store::RunOutcome::finished);
}

// While an undo works, no run begins: not an import of this process, whose folders the undo
// holds, and not one of a second process, which sees the journal held for the undo.
TEST_F(RunHistoryTest, NoRunBeginsWhileAnUndoWorks) {
  ASSERT_FALSE(import(DialogAnswer::Yes).error_text());
  const std::int64_t undone = runs()[0].id;
  const Path second_card = dir.path() / "A002";
  write_file(second_card / "C0009.MP4", "late take");
  std::string companion_error;
  const auto try_import = [&] {
    auto companion = platform::run_capture(ORVANE_CLI, {"import", second_card.string(), "--input", input.string()});
    ASSERT_TRUE(companion);
    EXPECT_FALSE(companion->status.success());
    companion_error = companion->err;
  };
  {
    testing::FileFaults hook({{.call = testing::FileCall::Unlink, .before = try_import}});
    const TaskProgress progress = run(std::make_unique<UndoRunTask>(undone));
    ASSERT_FALSE(progress.error_text()) << *progress.error_text();
  }
  EXPECT_NE(companion_error.find("an undo is running; start again once it has ended"), std::string::npos)
      << companion_error;
  EXPECT_TRUE(std::filesystem::is_empty(input)) << "nothing of the second card was copied";
  EXPECT_EQ(runs()[0].id, undone) << "no run was recorded";
  EXPECT_EQ(runs()[0].outcome, store::RunOutcome::undone);

  ASSERT_TRUE(platform::run_capture(ORVANE_CLI, {"import", second_card.string(), "--input", input.string()})
                  .value()
                  .status.success())
      << "once the undo has ended, the import goes";
}

// An undone run is refused by name; a partly undone sort's second undo gives back only files.
TEST_F(RunHistoryTest, AnUndoneRunIsNotUndoneAgain) {
  ASSERT_FALSE(import(DialogAnswer::Yes).error_text());
  auto journal = open_project_journal();
  ASSERT_TRUE(journal);
  const std::int64_t run = runs()[0].id;
  Timeline timeline;
  ASSERT_TRUE(undo_run(*journal, run, timeline));
  auto again = undo_run(*journal, run, timeline);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), fmt::format("run {} was already undone", run));
  auto companion = platform::run_capture(ORVANE_CLI, {"undo", std::to_string(run)});
  ASSERT_TRUE(companion);
  EXPECT_FALSE(companion->status.success());
  EXPECT_NE(companion->err.find(fmt::format("run {} was already undone", run)), std::string::npos) << companion->err;
}

}  // namespace
}  // namespace orvane
