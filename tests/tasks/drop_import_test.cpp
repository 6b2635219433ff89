// Files and folders dropped onto the window: one import of exactly those paths, with the same
// keep-or-remove question, through the task runner with scripted answers and the real ExifTool.

#include "tasks/drop_import.hpp"

#include <gtest/gtest.h>

#include "dialogs/dialogs.hpp"
#include "support/frame_loop.hpp"
#include "support/test_support.hpp"
#include "tasks/import_media_task.hpp"

namespace orvane {
namespace {

using testing::read_file;
using testing::write_file;

// Drops paths onto a State and follows them to the input folder. A drop queues an import task,
// which the frame loop runs with a scripted answer to the keep-or-remove question; refused drops
// are checked through the returned error and the history. SetUp puts an input folder into the
// state and lays out two card folders and a folder of loose files, one of which is not dropped in
// any test. The answer is queued before the loop runs, because the task asks for it on the way.
class DropImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bind_main_thread();
    set_dialog_backend(dialogs);
    std::filesystem::create_directories(input);
    ASSERT_TRUE(state.input_folder.depopulate(0));
    ASSERT_TRUE(state.input_folder.populate(input));
    write_file(dir.path() / "card1/DCIM/a.jpg", "a");
    write_file(dir.path() / "card2/b.mov", "b");
    write_file(dir.path() / "loose/c.wav", "c");
    write_file(dir.path() / "loose/not dropped.wav", "d");
  }
  void TearDown() override { set_dialog_backend(nullptr); }

  std::vector<std::string> task_names() const {
    std::vector<std::string> names;
    for (const auto& task : state.tasks) names.push_back(task->get_name());
    return names;
  }

  testing::IsolatedHome home;
  testing::TempDir dir;
  // Built from `dir`, so it must stay declared after it.
  const Path input = dir.path() / "INPUT";
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  State state;
};

TEST_F(DropImportTest, TwoFoldersQueueOneImportOfBothThatAsksOnlyTheKeepQuestion) {
  ASSERT_TRUE(queue_dropped_paths(state, {dir.path() / "card1", dir.path() / "card2"}));
  EXPECT_EQ(task_names(), (std::vector<std::string>{"import media/metadata folders"}));
  dialogs->add_reply(DialogAnswer::Yes);  // the only reply: a picker would find none
  ASSERT_TRUE(testing::run_until_idle(state));

  ASSERT_EQ(dialogs->asked().size(), 1u);
  // Each file holds one byte, hence 2.00 B for the two.
  EXPECT_EQ(std::get<MessageBox>(dialogs->asked()[0]).message,
            "Ready to import 2 files (2.00 B)\nKeep originals after import?");
  // A dropped folder keeps its own name and its inner folders below the input folder.
  EXPECT_EQ(read_file(input / "card1/DCIM/a.jpg"), "a");
  EXPECT_EQ(read_file(input / "card2/b.mov"), "b");
  EXPECT_EQ(read_file(dir.path() / "card1/DCIM/a.jpg"), "a") << "kept";
  // The rows run from newest to oldest, so back() is the first task that ended: the import, not a
  // task that followed it.
  EXPECT_EQ(state.history.newest_first().back().outcome, Outcome::Succeeded);
  EXPECT_EQ(state.history.newest_first().back().files_handled, 2u);
}

TEST_F(DropImportTest, FilesAloneImportInTheFilesModeAndAMixedDropInTheFoldersMode) {
  struct Case {
    PathList dropped;
    bool files_mode;
  };
  // One folder among the dropped paths is enough to choose the folders mode, even when a file
  // comes first.
  const std::vector<Case> cases = {
      {{dir.path() / "loose/c.wav"}, true},
      {{dir.path() / "loose/c.wav", dir.path() / "card2"}, false},
  };
  for (const Case& drop : cases)
    EXPECT_EQ(import_for_drop(drop.dropped)->get_name(), ImportMediaTask(drop.files_mode).get_name());

  ASSERT_TRUE(queue_dropped_paths(state, {dir.path() / "loose/c.wav", dir.path() / "card2"}));
  dialogs->add_reply(DialogAnswer::No);
  ASSERT_TRUE(testing::run_until_idle(state));
  // A file dropped by itself lands directly in the input folder, without its parent folder
  // "loose".
  EXPECT_EQ(read_file(input / "c.wav"), "c");
  EXPECT_EQ(read_file(input / "card2/b.mov"), "b");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "loose/c.wav")) << "No removes the originals";
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "loose/not dropped.wav")) << "exactly the dropped paths";
  EXPECT_FALSE(std::filesystem::exists(input / "not dropped.wav"));
}

TEST_F(DropImportTest, ADropWhileAnImportIsListedOrOfNothingIsRefusedInTheHistory) {
  // Put in the list without being run: being listed is enough to have the drop refused.
  state.tasks.push_back(std::make_unique<ImportMediaTask>(true));
  auto refused = queue_dropped_paths(state, {dir.path() / "card1"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "an import is already under way: drop again when it has ended");
  EXPECT_EQ(state.tasks.size(), 1u);
  // Without this the next drop would be refused because of the listed import, and the missing path
  // would not be tested.
  state.tasks.clear();

  refused = queue_dropped_paths(state, {dir.path() / "no such card"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "none of the dropped paths exists");
  EXPECT_TRUE(state.tasks.empty());
  // Both refusals leave a row although no task was queued for them.
  ASSERT_EQ(state.history.newest_first().size(), 2u);
  for (const TaskOutcome& row : state.history.newest_first()) EXPECT_EQ(row.outcome, Outcome::NotStarted);
}

}  // namespace
}  // namespace orvane
