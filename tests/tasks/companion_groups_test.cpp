// Camera files with their companion files through processing, sorting and undo, with the real
// tools: every companion file lands next to its media file under its own name, none is ever read as
// media, a companion file alone is processed as any file, and an undo brings the groups back.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "desktop/task_builders.hpp"
#include "dialogs/dialogs.hpp"
#include "engine/history/run_history.hpp"
#include "engine/journal/project_journal.hpp"
#include "engine/sort/sort_record.hpp"
#include "engine/timeline/processed_name.hpp"
#include "support/exif_fixtures.hpp"
#include "support/frame_loop.hpp"
#include "support/media_fixtures.hpp"
#include "support/shoot_fixtures.hpp"
#include "support/test_support.hpp"
#include "tasks/init_task.hpp"
#include "tasks/process_unsorted_files.hpp"
#include "tasks/update_input_file_list_task.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// One media file of camera "Acme X1", its capture time and its companion files.
struct Group {
  const char* media;
  bool video;
  // Goes into the file's AllDates tag as it stands, so it has to keep ExifTool's form with colons
  // in the date.
  const char* taken;  // UTC, between the shoot's two clock codes
  std::vector<const char*> companions;
};

// The companion names relate to their media file in different ways: same stem (DSC_0001.xmp), full
// name plus an extension (DSC_0002.JPG.xmp), longer stem (C0001M01.XML), another second letter
// (GL014839.LRV beside GX014839.MP4). The expected tree and the media count are worked out from
// this table, so a new row changes both.
const Group kGroups[] = {
    {"C0001.MP4", true, "2024:03:05 10:00:10", {"C0001M01.XML"}},
    {"GX014839.MP4", true, "2024:03:05 10:00:15", {"GL014839.LRV", "GX014839.THM"}},
    {"GH010001.MP4", true, "2024:03:05 10:00:20", {"GL010001.LRV"}},
    {"DJI_0001.MP4", true, "2024:03:05 10:00:25", {"DJI_0001.LRF", "DJI_0001.SRT"}},
    {"MVI_1023.MOV", true, "2024:03:05 10:00:30", {"MVI_1023.THM"}},
    {"A001_C001.mov", true, "2024:03:05 10:00:35", {"A001_C001.sidecar"}},
    {"IMG_0001.JPG", false, "2024:03:05 10:00:40", {"IMG_0001.AAE"}},
    {"DSC_0001.JPG", false, "2024:03:05 10:00:45", {"DSC_0001.xmp"}},
    {"DSC_0002.JPG", false, "2024:03:05 10:00:46", {"DSC_0002.JPG.xmp"}},
};

// Written day first: captures of 2024:03:05 belong under 05-03-2024.
const std::string kDay = "undefined production/05-03-2024 +00_00/";

class CompanionGroupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bind_main_thread();
    set_dialog_backend(dialogs);
  }
  void TearDown() override { set_dialog_backend(nullptr); }

  // Runs one task, and what it chains, until the state is idle, so a test can look at the disk
  // right after. A timeout ends only this method, since ASSERT_TRUE returns from the function it
  // stands in.
  void run(std::unique_ptr<Task> task) {
    state.tasks.push_back(std::move(task));
    ASSERT_TRUE(testing::run_until_idle(state, std::chrono::seconds(120)));
    testing::tick(state);
  }

  // The card: the shoot's clock codes, every group, and a thumbnail without its clip. Companion
  // files hold text that no tool could date, except the GoPro thumbnail: a real picture of another
  // camera whose code names a production, which would show wherever it was read as media.
  void write_card(const fs::path& folder) {
    testing::write_clock_code_photos(folder);
    // Collected here and written in one call at the end, once every file named is in place under
    // its final name.
    std::vector<testing::TagWrite> tags;
    for (const Group& group : kGroups) {
      const fs::path media = folder / group.media;
      group.video ? testing::make_mp4(media) : testing::make_jpeg(media);
      tags.push_back({media, {"-Make=Acme", "-Model=X1", std::string("-AllDates=") + group.taken}});
      for (const char* companion : group.companions) testing::write_file(folder / companion, "no media\n");
    }
    const auto picture = [&](const char* name, const std::string& code, std::vector<std::string> assignments) {
      testing::write_code_picture(folder / "picture.jpg", "360x240", {{code, 20, 20, 3}});
      fs::rename(folder / "picture.jpg", folder / name);
      tags.push_back({folder / name, std::move(assignments)});
    };
    // The loop above has already written GX014839.THM as text; the rename replaces it with this
    // picture.
    picture("GX014839.THM", "2," + std::to_string(testing::kCodePhotosStart + 5000) + ",productionName,Leak",
            {"-Make=Other", "-Model=Y", "-AllDates=2024:03:05 10:00:15"});
    // No media file shares this stem, so the picture has to be read by itself. The test looks for
    // the number in its code as a clock reading in the timeline.
    picture("LONE.THM", std::to_string(testing::kCodePhotosStart + 50000) + "-2",
            {"-Make=Acme", "-Model=X1", "-AllDates=2024:03:05 10:00:50"});
    testing::write_tags(tags);
  }

  // Where every file of the card belongs.
  static std::set<std::string> expected_tree() {
    const std::string images = kDay + "image/Device id - Acme-X1/";
    const std::string videos = kDay + "video/Device id - Acme-X1/";
    std::set<std::string> files = {images + "CODE_1.JPG", images + "CODE_2.JPG", images + "LONE.THM"};
    // A companion goes where its media file goes, whatever its own type: IMG_0001.AAE under image,
    // C0001M01.XML under video.
    for (const Group& group : kGroups) {
      files.insert((group.video ? videos : images) + group.media);
      for (const char* companion : group.companions) files.insert((group.video ? videos : images) + companion);
    }
    return files;
  }

  static std::set<std::string> tree(const fs::path& folder) {
    std::set<std::string> files;
    for (const auto& [name, contents] : testing::files_below(folder)) files.insert(name);
    return files;
  }

  // Declared first, so UTC is in force before the home and the state are built and until both are
  // gone.
  testing::ScopedTimeZone zone{"UTC"};
  testing::IsolatedHome home;
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  State state;
};

TEST_F(CompanionGroupsTest, GroupsLandTogetherAreNeverAnalysedAndComeBackOnUndo) {
  run(std::make_unique<InitTask>());
  const fs::path data = home.data_dir();
  write_card(data / "INPUT" / "DCIM");
  run(std::make_unique<UpdateInputFileListTask>());
  run(build_process_new_files_task());

  EXPECT_TRUE(tree(data / "INPUT").empty());
  const auto unsorted = testing::files_below(data / "UNSORTED");
  // Gives what stands before the original name, any folder included:
  // DEVICE_IDAcme-X1TIMESTAMP1709632850000-LONE.THM loses its last 8 characters.
  const auto processed_as = [&](const std::string& name) -> std::string {
    for (const auto& [file, contents] : unsorted)
      if (recovered_file_name(file) == name) return file.substr(0, file.size() - name.size());
    return "(missing)";
  };
  for (const Group& group : kGroups)
    for (const char* companion : group.companions)
      EXPECT_EQ(processed_as(companion), processed_as(group.media)) << companion << " takes its media file's prefix";
  // 10:00:50 UTC on 5 March 2024 is 1709632850 seconds after the epoch, here in milliseconds.
  EXPECT_EQ(processed_as("LONE.THM"), "DEVICE_IDAcme-X1TIMESTAMP1709632850000-") << "dated by its own metadata";
  std::size_t media = 0;
  bool lone_code_read = false;
  for (const TimelineEntry& entry : state.timeline.peek().entries) {
    EXPECT_FALSE(std::holds_alternative<ProductionName>(entry.val)) << "the GoPro thumbnail was analysed";
    media += std::holds_alternative<MediaCreated>(entry.val);
    lone_code_read |= std::holds_alternative<ClockOffset>(entry.val) &&
                      entry.time.internal_clock == testing::kCodePhotosStart + 50000;
  }
  // Nine groups and three loose files make 12; a companion read as media would raise the count.
  EXPECT_EQ(media, std::size(kGroups) + 3) << "the groups' media files, the two code photos and the lone thumbnail";
  EXPECT_TRUE(lone_code_read) << "a thumbnail alone is analysed as before";

  // The processing's run holds every move it made, a media file's with its entry.
  auto journal = open_project_journal();
  ASSERT_TRUE(journal) << journal.error().detailed_text();
  auto runs = journal->runs();
  ASSERT_TRUE(runs);
  ASSERT_FALSE(runs->empty());
  EXPECT_EQ(runs->front().kind, store::RunKind::process);
  EXPECT_EQ(run_state(runs->front()), store::RunOutcome::finished);
  auto moves = journal->files(runs->front().id);
  ASSERT_TRUE(moves);
  std::set<std::string> destinations;
  for (const store::FileRecord& move : *moves) {
    EXPECT_EQ(move.state, store::FileState::done) << move.source;
    EXPECT_EQ(fs::path(move.source).parent_path(), data / "INPUT" / "DCIM");
    destinations.insert(fs::path(move.destination).lexically_relative(data / "UNSORTED").string());
    const std::string name = fs::path(move.source).filename().string();
    const bool companion = std::ranges::any_of(kGroups, [&](const Group& group) {
      return std::ranges::find(group.companions, name) != group.companions.end();
    });
    // The equality works both ways: a companion's move must have no entry, and every other file's
    // move must have one, the lone thumbnail's included.
    EXPECT_EQ(move.entry.empty(), companion) << name;
  }
  std::set<std::string> unsorted_names;
  for (const auto& [file, contents] : unsorted) unsorted_names.insert(file);
  // Equal sets rule out both a file in UNSORTED without a recorded move and a move whose file is
  // not there.
  EXPECT_EQ(destinations, unsorted_names);

  run(std::make_unique<ProcessUnsortedFilesTask>());
  const auto sorted = tree(data / "PROCESSED");
  EXPECT_EQ(sorted, expected_tree());
  EXPECT_TRUE(tree(data / "UNSORTED").empty());

  // The list read earlier dates from before the sort, so it is read again. The sort's run is
  // looked up by kind, which does not depend on the order of the runs.
  runs = journal->runs();
  ASSERT_TRUE(runs);
  const auto sort_run = std::ranges::find(*runs, store::RunKind::sort, &store::RunRecord::kind);
  ASSERT_NE(sort_run, runs->end());
  Timeline timeline = state.timeline.borrow(0);
  auto undone = undo_sort(*journal, sort_run->id, timeline);
  // The timeline goes back into the state before the undo's result is checked: a failed ASSERT
  // leaves the test at once, and the next sort needs the timeline in place.
  ASSERT_TRUE(state.timeline.populate(std::move(timeline)));
  ASSERT_TRUE(undone) << undone.error().detailed_text();
  // The message is built only when the check fails, so front() is called only on a list that has
  // an element.
  EXPECT_TRUE(undone->left.empty()) << undone->left.front();
  EXPECT_EQ(testing::files_below(data / "UNSORTED"), unsorted) << "every file back under its processed name";
  EXPECT_TRUE(tree(data / "PROCESSED").empty());

  // A second sort shows that the undo restored enough to reach the same tree again.
  run(std::make_unique<ProcessUnsortedFilesTask>());
  EXPECT_EQ(tree(data / "PROCESSED"), sorted);
}

}  // namespace
}  // namespace orvane
