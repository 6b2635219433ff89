// Adding and removing backup folders: the list's rules, and the tasks with a scripted picker.

#include <gtest/gtest.h>

#include "dialogs/dialogs.hpp"
#include "support/frame_loop.hpp"
#include "support/test_support.hpp"
#include "tasks/backup_folders_task.hpp"

namespace orvane {
namespace {

// Checks the rules of the backup folder list first through the plain functions that return a
// changed list or an error, then through the add and remove tasks. The task tests queue a scripted
// picker reply, run one task until the state is idle, and read the list back from the shared
// State. A reply has to be queued before the task that will ask for it.
TEST(BackupFolderList, RefusesDuplicatesAndFoldersInsideOneAnother) {
  const PathList folders = {"/backup/a", "/mnt/b"};
  const struct {
    const char* picked;
    bool accepted;
  } cases[] = {{"/backup/c", true},  {"/backup", false},     {"/backup/a", false}, {"/backup/a/", false},
               {"/backup/a/x", false}, {"/mnt/b/../b", false}, {"/mnt/bb", true}};
  // "/backup" is refused because it would contain "/backup/a", and "/mnt/b/../b" because it names
  // "/mnt/b" again. "/mnt/bb" only shares leading letters with "/mnt/b", so folders must be
  // compared by whole path components, not as text.
  for (const auto& c : cases) {
    const auto added = with_backup_folder(folders, c.picked);
    EXPECT_EQ(added.has_value(), c.accepted) << c.picked;
    if (added) {
      EXPECT_EQ(added->back(), Path(c.picked));
    }
  }
  EXPECT_EQ(without_backup_folder(folders, "/backup/a/").value(), PathList{"/mnt/b"});
  EXPECT_EQ(without_backup_folder(folders, "/backup").error().message(), "/backup is not a backup folder");
}

class BackupFolderTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bind_main_thread();
    set_dialog_backend(dialogs);
  }
  void TearDown() override { set_dialog_backend(nullptr); }

  TaskProgress run(std::unique_ptr<Task> task) {
    // Taken before the move, after which `task` is null. The callers read the error from this copy
    // once the task has run, so it has to reflect progress made later.
    const TaskProgress progress = task->get_progress();
    state.tasks.push_back(std::move(task));
    EXPECT_TRUE(testing::run_until_idle(state));
    testing::tick(state);
    return progress;
  }

  testing::IsolatedHome home;
  testing::TempDir dir;
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  State state;
};

TEST_F(BackupFolderTaskTest, PickedFoldersAreAddedAndRemovedAndAClosedPickerChangesNothing) {
  const Path first = dir.path() / "first";
  const Path second = dir.path() / "second";
  dialogs->add_reply(PickedPaths(PathList{first}));
  ASSERT_FALSE(run(std::make_unique<AddBackupFolderTask>()).error_text());
  dialogs->add_reply(PickedPaths(PathList{second}));
  ASSERT_FALSE(run(std::make_unique<AddBackupFolderTask>()).error_text());
  EXPECT_EQ(state.backup_folders.peek(), (PathList{first, second}));
  // Index 1 is the second add's picker: it opens at `first`, which the first add had already put
  // in the list.
  const auto picker = std::get<Picker>(dialogs->asked()[1]);
  EXPECT_EQ(picker.title, "add backup folder");
  EXPECT_EQ(picker.start_folder, first);

  dialogs->add_reply(PickedPaths());
  EXPECT_EQ(run(std::make_unique<RemoveBackupFolderTask>()).error_text(), "no folder was picked");
  EXPECT_EQ(state.backup_folders.peek(), (PathList{first, second}));
  dialogs->add_reply(PickedPaths(PathList{first}));
  ASSERT_FALSE(run(std::make_unique<RemoveBackupFolderTask>()).error_text());
  EXPECT_EQ(state.backup_folders.peek(), PathList{second});
}

}  // namespace
}  // namespace orvane
