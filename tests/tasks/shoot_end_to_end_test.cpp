// One shoot through the whole application core, driven as the frame loop drives it: set-up,
// import of a card without keeping the originals, scan, processing and sorting.

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include <nlohmann/json.hpp>

#include "desktop/task_builders.hpp"
#include "dialogs/dialogs.hpp"
#include "support/exif_fixtures.hpp"
#include "support/frame_loop.hpp"
#include "support/media_fixtures.hpp"
#include "support/test_support.hpp"
#include "tasks/import_media_task.hpp"
#include "tasks/init_task.hpp"
#include "tasks/process_unsorted_files.hpp"
#include "tasks/update_input_file_list_task.hpp"

namespace orvane {
namespace {

using testing::read_file;

constexpr std::uint64_t kStart = 1709632800000;  // 05-03-2024 10:00:00 UTC

// Every regular file below `folder`, relative to it.
std::set<std::string> tree(const Path& folder) {
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files.insert(entry.path().lexically_relative(folder).native());
  return files;
}

class ShootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    bind_main_thread();
    set_dialog_backend(dialogs);
  }
  void TearDown() override { set_dialog_backend(nullptr); }

  // A card with four photos of one camera whose clock agrees with the code-showing device 2:
  // clock codes at 0 s and 60 s, a settings code at 30 s that names the production (from 20 s on)
  // and renames the camera (from 25 s on), a plain photo at 90 s.
  Path make_card() {
    const Path dcim = dir.path() / "card/DCIM";
    std::filesystem::create_directories(dcim);
    const auto photo = [&](const char* name, std::uint64_t ms, std::vector<testing::PlacedCode> codes) {
      testing::write_code_picture(dcim / name, "360x240", codes);
      testing::run_tool("exiftool", {"-q", "-overwrite_original", "-Make=Acme", "-Model=X1",
                                     "-DateTimeOriginal=" + testing::exif_date_time(ms), (dcim / name).string()});
    };
    photo("IMG_1.JPG", kStart, {{std::to_string(kStart) + "-2", 20, 20, 4}});
    photo("IMG_2.JPG", kStart + 30000,
          {{"2," + std::to_string(kStart + 20000) + ",productionName,Film\n2," + std::to_string(kStart + 25000) +
                ",renameDevice,B cam",
            20, 20, 3}});
    photo("IMG_3.JPG", kStart + 60000, {{std::to_string(kStart + 60000) + "-2", 20, 20, 4}});
    photo("IMG_4.JPG", kStart + 90000, {});
    return dir.path() / "card";
  }

  void run(std::unique_ptr<Task> task) { run_in(state, std::move(task)); }
  static void run_in(State& in, std::unique_ptr<Task> task) {
    in.tasks.push_back(std::move(task));
    ASSERT_TRUE(testing::run_until_idle(in, std::chrono::seconds(120)));
    testing::tick(in);
  }

  std::string saved(const std::string& label) { return read_file(home.data_dir() / (label + ".json")); }

  testing::IsolatedHome home;
  testing::TempDir dir;
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  State state;
};

TEST_F(ShootTest, ImportProcessAndSortWithDefaultOptions) {
  const Path card = make_card();
  run(std::make_unique<InitTask>());
  const Path data = home.data_dir();

  dialogs->add_reply(PickedPaths(PathList{card / "DCIM"}));
  dialogs->add_reply(DialogAnswer::No);
  run(std::make_unique<ImportMediaTask>(false));
  EXPECT_TRUE(tree(card).empty()) << "the originals go once their copies are in place";
  EXPECT_EQ(tree(data / "INPUT"), (std::set<std::string>{"DCIM/IMG_1.JPG", "DCIM/IMG_2.JPG", "DCIM/IMG_3.JPG",
                                                         "DCIM/IMG_4.JPG"}));
  EXPECT_EQ(state.new_files.peek().size(), 4u);

  run(build_process_new_files_task());
  EXPECT_TRUE(tree(data / "INPUT").empty());
  EXPECT_EQ(state.unsorted_files.peek().size(), 4u);
  EXPECT_EQ(saved("new_files"), "[]");

  run(std::make_unique<ProcessUnsortedFilesTask>());
  const std::string day = "05-03-2024 +00_00";
  EXPECT_EQ(tree(data / "PROCESSED"),
            (std::set<std::string>{"undefined production/" + day + "/image/Device id - Acme-X1/IMG_1.JPG",
                                   "Film/" + day + "/image/Device id - B cam/IMG_2.JPG",
                                   "Film/" + day + "/image/Device id - B cam/IMG_3.JPG",
                                   "Film/" + day + "/image/Device id - B cam/IMG_4.JPG"}));
  EXPECT_TRUE(tree(data / "UNSORTED").empty());

  const Timeline& timeline = state.timeline.peek();
  EXPECT_TRUE(timeline.entries.empty());
  EXPECT_TRUE(timeline.metadata.empty());
  EXPECT_EQ(timeline.chain_connections.size(), 2u) << "the clock links stay for the next sort";
  const auto document = nlohmann::json::parse(saved("timeline"));
  EXPECT_EQ(document["time_chains"]["ClientId:2"].size(), 2u);
  EXPECT_EQ(document["time_chains"]["CameraId:Acme-X1"].size(), 2u);
  EXPECT_EQ(saved("unsorted_files"), "[]");
  EXPECT_EQ(saved("save_location_options"),
            "{\n  \"popup_open\": false,\n  \"file_type\": true,\n  \"date\": true,\n  \"scene\": true,\n"
            "  \"take\": true,\n  \"device\": true\n}");
  EXPECT_EQ(saved("output_folder"), "\"" + (data / "PROCESSED").native() + "\"");
}

// A still without camera dates is dated by its file's modification time: that time survives the
// import (the copy keeps it, and tagging the original does not change it), processing and the sort.
TEST_F(ShootTest, AStillDatedByItsFileKeepsItsDate) {
  const Path dcim = dir.path() / "card/DCIM";
  std::filesystem::create_directories(dcim);
  for (const auto& [name, ms] : {std::pair{"IMG_1.JPG", kStart}, std::pair{"IMG_3.JPG", kStart + 60000}}) {
    testing::write_code_picture(dcim / name, "360x240", {{std::to_string(ms) + "-2", 20, 20, 4}});
    testing::run_tool("exiftool", {"-q", "-overwrite_original", "-Make=Acme", "-Model=X1",
                                   "-DateTimeOriginal=" + testing::exif_date_time(ms), (dcim / name).string()});
  }
  testing::write_code_picture(dcim / "OLD.JPG", "360x240", {});
  testing::run_tool("exiftool", {"-q", "-overwrite_original", "-Make=Acme", "-Model=X1", (dcim / "OLD.JPG").string()});
  const auto june_2020 = std::filesystem::file_time_type::clock::now() -
                         (std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(1591012800));
  std::filesystem::last_write_time(dcim / "OLD.JPG", june_2020);  // 2020-06-01 12:00 UTC
  run(std::make_unique<InitTask>());
  dialogs->add_reply(PickedPaths(PathList{dcim}));
  dialogs->add_reply(DialogAnswer::Yes);
  run(std::make_unique<ImportMediaTask>(false));
  run(build_process_new_files_task());
  run(std::make_unique<ProcessUnsortedFilesTask>());
  const auto sorted = tree(home.data_dir() / "PROCESSED");
  EXPECT_TRUE(sorted.contains("undefined production/01-06-2020 +00_00/image/Device id - Acme-X1/OLD.JPG"))
      << ::testing::PrintToString(sorted);
}

TEST_F(ShootTest, FailingStepsReportAndLoseNothing) {
  const Path card = make_card();
  run(std::make_unique<InitTask>());
  const Path data = home.data_dir();

  // The picker is closed: nothing happens to the card.
  auto import = std::make_unique<ImportMediaTask>(false);
  const TaskProgress import_progress = import->get_progress();
  run(std::move(import));
  EXPECT_EQ(import_progress.error_text(), "user did not pick any folders");
  EXPECT_EQ(tree(card).size(), 4u);
  EXPECT_TRUE(state.input_folder.available());

  // Two processing tasks at once: the second fails its start while the first holds the values.
  std::filesystem::copy(card / "DCIM", data / "INPUT", std::filesystem::copy_options::recursive);
  run(std::make_unique<UpdateInputFileListTask>());
  state.tasks.push_back(build_process_new_files_task());
  state.tasks.push_back(build_process_new_files_task());
  update_tasks(state);
  EXPECT_TRUE(state.tasks[0]->is_running());
  EXPECT_EQ(state.tasks[1]->get_progress().status_text(), "list of new files is being used");
  ASSERT_TRUE(testing::run_until_idle(state, std::chrono::seconds(120)));
  testing::tick(state);
  EXPECT_EQ(tree(data / "UNSORTED").size(), 4u);

  // ExifTool is missing: sorting cannot start and every file stays where it is.
  const std::string path = std::getenv("PATH");
  setenv("PATH", dir.path().c_str(), 1);
  state.tasks.push_back(std::make_unique<ProcessUnsortedFilesTask>());
  update_tasks(state);
  const TaskProgress sort_progress = state.tasks.back()->get_progress();  // a start replaces the record
  ASSERT_TRUE(testing::run_until_idle(state));
  setenv("PATH", path.c_str(), 1);
  testing::tick(state);
  EXPECT_TRUE(sort_progress.error_text().has_value());
  EXPECT_EQ(tree(data / "UNSORTED").size(), 4u);
  EXPECT_TRUE(tree(data / "PROCESSED").empty());
  EXPECT_TRUE(state.timeline.available());
  EXPECT_EQ(state.timeline.peek().entries.size(), 8u) << "the lost sort's work is undone: entries are back";
}

// The window starts from the project as the disk holds it: after the companion's processing, or
// after a restart that followed its own, it offers every waiting file for sorting, with the saved
// timeline, and its sort puts each file where the companion's sort would.
TEST_F(ShootTest, AWindowStartedAfterProcessingSortsEveryWaitingFile) {
  for (const bool by_companion : {true, false}) {
    SCOPED_TRACE(by_companion ? "processed by the companion" : "processed by the window before a restart");
    testing::IsolatedHome fresh_home;
    const Path card = make_card();
    const Path data = fresh_home.data_dir();
    if (by_companion) {
      testing::run_tool(ORVANE_CLI, {"import", (card / "DCIM").string()});
      testing::run_tool(ORVANE_CLI, {"process"});
    } else {
      State before;
      run_in(before, std::make_unique<InitTask>());
      dialogs->add_reply(PickedPaths(PathList{card / "DCIM"}));
      dialogs->add_reply(DialogAnswer::Yes);
      run_in(before, std::make_unique<ImportMediaTask>(false));
      run_in(before, build_process_new_files_task());
    }
    const std::string planned = testing::run_tool(ORVANE_CLI, {"sort", "--dry-run"});
    std::set<std::string> expected;
    for (std::size_t at = 0, end; at < planned.size(); at = end + 1) {
      end = planned.find('\n', at);
      const std::string line = planned.substr(at, end - at);
      if (const auto arrow = line.find(" -> "); arrow != std::string::npos)
        expected.insert(Path(line.substr(arrow + 4)).lexically_relative(data / "PROCESSED").native());
    }

    State window;
    run_in(window, std::make_unique<InitTask>());
    EXPECT_EQ(window.unsorted_files.peek().size(), 4u);
    EXPECT_EQ(window.timeline.peek().entries.size(), 8u) << "the files' and the codes' entries of the saved timeline";
    run_in(window, std::make_unique<ProcessUnsortedFilesTask>());
    EXPECT_EQ(expected.size(), 4u);
    EXPECT_EQ(tree(data / "PROCESSED"), expected);
    EXPECT_TRUE(tree(data / "UNSORTED").empty());
    std::filesystem::remove_all(card);
  }
}

}  // namespace
}  // namespace orvane
