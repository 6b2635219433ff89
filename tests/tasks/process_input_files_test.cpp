// Processing new input files end to end on real files: real codes in real JPEGs, real ExifTool.

#include <gtest/gtest.h>

#include "dialogs/dialogs.hpp"
#include "support/frame_loop.hpp"
#include "support/media_fixtures.hpp"
#include "support/test_support.hpp"
#include "tasks/process_input_files_task.hpp"

namespace orvane {
namespace {

using testing::write_file;

// Each test gets its own temporary folders, scripted dialogs and State; the real task is then
// driven through the frame loop, and both the disk and the timeline are checked.
class ProcessInputFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bind_main_thread();
    set_dialog_backend(dialogs);
    std::filesystem::create_directories(input);
    std::filesystem::create_directories(unsorted);
    // The holder is emptied before it is filled, and the same pair of calls replaces the list in
    // set_new_files.
    ASSERT_TRUE(state.unsorted_folder.depopulate(0));
    ASSERT_TRUE(state.unsorted_folder.populate(unsorted));
  }
  void TearDown() override { set_dialog_backend(nullptr); }

  void set_new_files(PathList files) {
    ASSERT_TRUE(state.new_files.depopulate(0));
    ASSERT_TRUE(state.new_files.populate(std::move(files)));
  }

  // Runs one task to the end. The first update_tasks starts it, and the progress is copied out at
  // that point because ref points into state.tasks and is not used once the loop runs on.
  TaskProgress process() {
    auto task = std::make_unique<ProcessInputFilesTask>();
    ProcessInputFilesTask& ref = *task;
    state.tasks.push_back(std::move(task));
    update_tasks(state);
    const TaskProgress progress = ref.get_progress();  // replaced at start
    EXPECT_TRUE(testing::run_until_idle(state));
    testing::tick(state);
    return progress;
  }

  // Camera metadata as ExifTool writes it.
  static void tag(const Path& file, const std::string& make, const std::string& taken) {
    // Without -overwrite_original ExifTool would keep a backup beside the picture, and the input
    // folder would not end up empty. The fixed model makes "Acme" the device "Acme-X1".
    testing::run_tool("exiftool", {"-q", "-overwrite_original", "-Make=" + make, "-Model=X1",
                                   "-DateTimeOriginal=" + taken, file.string()});
  }

  testing::IsolatedHome home;
  testing::TempDir dir;
  // Built from dir, so dir has to be declared first; state comes last and is destroyed while the
  // folders still exist.
  const Path input = dir.path() / "INPUT";
  const Path unsorted = dir.path() / "UNSORTED";
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  State state;
};

TEST_F(ProcessInputFilesTest, OneCodeInABatchStillMovesEveryDatedFile) {
  // The code reads as time 1000 on client 2; the second picture films none and can be dated only
  // by its tag.
  testing::write_code_picture(input / "IMG_1.JPG", "400x300", {{"1000-2", 20, 20, 4}});
  tag(input / "IMG_1.JPG", "Acme", "2023:05:06 07:08:09");
  testing::write_code_picture(input / "IMG_2.JPG", "400x300", {});
  tag(input / "IMG_2.JPG", "Acme", "2023:05:06 07:09:00");
  set_new_files({input / "IMG_1.JPG", input / "IMG_2.JPG"});

  const TaskProgress progress = process();
  EXPECT_FALSE(progress.error_text());
  EXPECT_TRUE(progress.elapsed());

  // The stamp is the tag read as UTC, in milliseconds: 2023-05-06 07:08:09 gives 1683356889000.
  const Path first = unsorted / "DEVICE_IDAcme-X1TIMESTAMP1683356889000-IMG_1.JPG";
  const Path second = unsorted / "DEVICE_IDAcme-X1TIMESTAMP1683356940000-IMG_2.JPG";
  EXPECT_TRUE(std::filesystem::exists(first));
  EXPECT_TRUE(std::filesystem::exists(second));
  EXPECT_TRUE(std::filesystem::is_empty(input));

  const EntrySet& entries = state.timeline.peek().entries;
  const DeviceId camera = CameraId{"Acme-X1"};
  // The entry names the file where it lies after the move, not its input path.
  EXPECT_TRUE(entries.contains(TimelineEntry{DeviceTime{1683356889000, camera}, MediaCreated{first}}));
  EXPECT_TRUE(entries.contains(TimelineEntry{DeviceTime{1683356940000, camera}, MediaCreated{second}}));
  EXPECT_TRUE(entries.contains(
      TimelineEntry{DeviceTime{1000, ClientId{2}}, ClockOffset{DeviceTime{1683356889000, camera}}}));
  // Two media entries and one clock link, as only IMG_1 has a code.
  EXPECT_EQ(entries.size(), 3u);
  EXPECT_TRUE(state.new_files.peek().empty());
  EXPECT_EQ(state.unsorted_files.peek().size(), 2u) << "the unsorted scan follows";
}

TEST_F(ProcessInputFilesTest, NothingFoundMovesNothing) {
  const TaskProgress progress = process();
  EXPECT_EQ(progress.error_text(), "no entries");
  EXPECT_EQ(progress.status_text(), "no entries were found");
  // Ending with an error must still leave the timeline available, here without entries.
  EXPECT_TRUE(state.timeline.available());
  EXPECT_TRUE(state.timeline.peek().entries.empty());
}

TEST_F(ProcessInputFilesTest, MissingExifToolIsExplainedOnce) {
  write_file(input / "a.txt", "2,1500,sceneName,Intro\n");
  set_new_files({input / "a.txt"});
  // Copied into a string because setenv may invalidate what getenv returned.
  const std::string path = std::getenv("PATH");
  // This folder holds only INPUT and UNSORTED, so no exiftool is found. PATH belongs to the whole
  // process and is restored right after the task's start.
  setenv("PATH", dir.path().c_str(), 1);
  auto task = std::make_unique<ProcessInputFilesTask>();
  ProcessInputFilesTask& ref = *task;
  state.tasks.push_back(std::move(task));
  update_tasks(state);
  setenv("PATH", path.c_str(), 1);
  // The task ends within its first update, so ref is read before the ticks below.
  EXPECT_TRUE(ref.is_finished());
  EXPECT_EQ(ref.get_progress().status_text(), "exif tool is not installed");
  ASSERT_EQ(dialogs->asked().size(), 1u);
  EXPECT_EQ(std::get<MessageBox>(dialogs->asked()[0]).title, "ExifTool Is Not Installed");
  testing::tick(state);
  testing::tick(state);
  // The list is available again and the file stays in the input folder.
  EXPECT_TRUE(state.new_files.available());
  EXPECT_TRUE(std::filesystem::exists(input / "a.txt"));
}

}  // namespace
}  // namespace orvane
