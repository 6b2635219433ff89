// A disk that fills up during an import, processing or a sort: a clear error naming the file,
// every original kept, and no partial file under a real name. The disk is made full through the
// file-call seam, so the tests run the same for root.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>

#include "desktop/task_builders.hpp"
#include "dialogs/dialogs.hpp"
#include "io/file_system.hpp"
#include "support/file_faults.hpp"
#include "support/frame_loop.hpp"
#include "support/media_fixtures.hpp"
#include "support/shoot_fixtures.hpp"
#include "support/test_support.hpp"
#include "tasks/import_media_task.hpp"
#include "tasks/init_task.hpp"
#include "tasks/process_unsorted_files.hpp"
#include "tasks/update_input_file_list_task.hpp"

namespace orvane {
namespace {

using testing::FileCall;
using testing::files_below;
using testing::write_file;

class FullDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    bind_main_thread();
    set_dialog_backend(dialogs);
    run(std::make_unique<InitTask>());
  }
  void TearDown() override { set_dialog_backend(nullptr); }

  // Runs one task (and what it chains) and returns its progress record, taken once it has started
  // (a task may start a record of its own).
  TaskProgress run(std::unique_ptr<Task> task) {
    const Task& started = *task;
    state.tasks.push_back(std::move(task));
    testing::tick(state);
    const TaskProgress progress = started.get_progress();
    EXPECT_TRUE(testing::run_until_idle(state, std::chrono::seconds(120)));
    testing::tick(state);
    return progress;
  }

  // Files of a card: two photos of clock codes (so that the clocks can be solved), a settings text
  // and files of 200 KB; each name with its contents.
  std::map<std::string, std::string> write_card(const Path& folder) {
    testing::write_clock_code_photos(folder);
    write_file(folder / "notes.txt", "2," + std::to_string(testing::kCodePhotosStart) + ",productionName,Film\n");
    for (int i = 0; i < 4; ++i) write_file(folder / ("DATA_" + std::to_string(i) + ".BIN"), std::string(200000, static_cast<char>('a' + i)));
    return files_below(folder);
  }

  // Every file below `folder` holds the whole contents of the card file of its name (a working
  // copy of a photo, with the tag of its original's location the import added).
  static void expect_only_whole_files(const Path& folder, const std::map<std::string, std::string>& card) {
    for (const auto& [relative, contents] : files_below(folder)) {
      const std::string name = Path(relative).filename().string();
      EXPECT_FALSE(is_temporary_name(name)) << relative << " left behind";
      const std::string original = Path(name).stem().string().find("TIMESTAMP") != std::string::npos
                                       ? name.substr(name.find('-', name.find("TIMESTAMP")) + 1)
                                       : name;
      ASSERT_TRUE(card.contains(original)) << relative;
      EXPECT_TRUE(testing::without_xmp_segments(contents) == card.at(original)) << relative << " is partial";
    }
  }

  testing::IsolatedHome home;
  testing::TempDir dir;
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  State state;
  const Path input = home.data_dir() / "INPUT";
  const Path unsorted = home.data_dir() / "UNSORTED";
  const Path output = home.data_dir() / "PROCESSED";
};

TEST_F(FullDiskTest, AnImportKeepsEveryOriginalItCouldNotCopy) {
  const auto card = write_card(dir.path() / "card");
  dialogs->add_reply(PickedPaths(PathList{dir.path() / "card"}));
  dialogs->add_reply(DialogAnswer::No);
  TaskProgress progress;
  {
    // Room for a few writes, then none.
    const testing::FileFaults full({{.call = FileCall::Write, .nth = 5, .error_number = ENOSPC, .every_later_call = true}});
    progress = run(std::make_unique<ImportMediaTask>(false));
  }
  ASSERT_TRUE(progress.error_text());
  const auto left = files_below(dir.path() / "card");
  EXPECT_FALSE(left.empty()) << "some copies failed";
  // Which copies fit before the disk filled depends on the order the workers took them.
  const std::string failed = fmt::format("failed to copy {} of {} files", left.size(), card.size());
  const bool none_copied = left.size() == card.size();
  EXPECT_TRUE(progress.error_text()->starts_with(none_copied ? failed : "finished with problems: " + failed))
      << *progress.error_text();
  for (const auto& [relative, contents] : left) EXPECT_TRUE(contents == card.at(Path(relative).filename().string()));
  expect_only_whole_files(input, card);
  EXPECT_EQ(left.size() + files_below(input).size(), card.size()) << "every file at its source or its copy";
}

TEST_F(FullDiskTest, ProcessingLeavesWhatItCannotMoveInTheInputFolder) {
  const auto card = write_card(input / "card");
  run(std::make_unique<UpdateInputFileListTask>());
  TaskProgress progress;
  {
    const testing::FileFaults full({{.call = FileCall::RenameNoReplace, .nth = 3, .error_number = ENOSPC, .every_later_call = true}});
    progress = run(build_process_new_files_task());
  }
  EXPECT_NE(progress.outcome_text().find("No space left on device"), std::string::npos) << progress.outcome_text();
  EXPECT_NE(progress.outcome_text().find("stay in the input folder"), std::string::npos) << progress.outcome_text();
  expect_only_whole_files(input, card);
  expect_only_whole_files(unsorted, card);
  EXPECT_EQ(files_below(input).size() + files_below(unsorted).size(), card.size());
}

TEST_F(FullDiskTest, ASortKeepsWhatItCannotMoveForTheNextSort) {
  const auto card = write_card(input / "card");
  run(std::make_unique<UpdateInputFileListTask>());
  run(build_process_new_files_task());
  ASSERT_EQ(files_below(unsorted).size(), card.size());
  TaskProgress progress;
  {
    const testing::FileFaults full({{.call = FileCall::RenameNoReplace, .nth = 2, .error_number = ENOSPC, .every_later_call = true}});
    progress = run(std::make_unique<ProcessUnsortedFilesTask>());
  }
  ASSERT_FALSE(progress.error_text()) << *progress.error_text();
  EXPECT_NE(progress.outcome_text().find("could not be moved"), std::string::npos) << progress.outcome_text();
  EXPECT_NE(progress.outcome_text().find("No space left on device"), std::string::npos) << progress.outcome_text();
  expect_only_whole_files(output, card);
  EXPECT_EQ(files_below(unsorted).size() + files_below(output).size(), card.size());

  run(std::make_unique<ProcessUnsortedFilesTask>());  // room again
  EXPECT_TRUE(files_below(unsorted).empty()) << "the kept files are placed by the next sort";
  expect_only_whole_files(output, card);
  EXPECT_EQ(files_below(output).size(), card.size());
}

}  // namespace
}  // namespace orvane
