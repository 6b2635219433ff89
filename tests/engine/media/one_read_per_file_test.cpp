// A file is read by ExifTool once in its whole life: its analysis asks, and the move and every
// later sort (also in a later run of the application) take that reply, until the file changes.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/media/file_metadata.hpp"
#include "engine/media/process_files.hpp"
#include "engine/sort/sort_files.hpp"
#include "engine/timeline/processed_name.hpp"
#include "io/file_system.hpp"
#include "support/exif_fixtures.hpp"
#include "support/media_fixtures.hpp"
#include "support/shoot_fixtures.hpp"
#include "support/test_support.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// Every request the waiting processes of the handle's owner have made.
std::uint64_t requests_made(const SharedCommandPool& pool) {
  return pool.with_lock([&](CommandPool& processes) {
    std::uint64_t requests = 0;
    for (const auto& slot : processes.exiftool)
      if (slot.owner == pool.owner() && slot.process) requests += slot.process->request_count();
    return requests;
  });
}

class OneReadPerFile : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::write_clock_code_photos(input);  // CODE_1.JPG and CODE_2.JPG of camera Acme X1
    for (const auto& [name, taken] : {std::pair{"IMG_3.JPG", "2024:03:05 10:00:20"}, {"IMG_4.JPG", "2024:03:05 10:00:40"}}) {
      testing::write_code_picture(input / name, "320x240", {});
      testing::run_tool("exiftool", {"-q", "-overwrite_original", "-Make=Acme", "-Model=X1",
                                     std::string("-DateTimeOriginal=") + taken, (input / name).string()});
    }
    fs::create_directories(unsorted);
  }

  // The analysis of every input file, then the move phase as processing makes it, with one of the
  // pool's processes; the files' places in the unsorted folder.
  std::vector<fs::path> process(const SharedCommandPool& pool) {
    std::vector<fs::path> inputs;
    for (const auto& entry : fs::directory_iterator(input)) inputs.push_back(entry.path());
    for (const auto& file : inputs) {
      auto entries = attempt_process_file(file, TaskProgress(), pool);
      EXPECT_TRUE(entries) << file;
      if (entries) timeline.entries.insert(entries->begin(), entries->end());
    }
    EXPECT_EQ(requests_made(pool), inputs.size());

    auto exiftool = get_exif_command(pool);
    EXPECT_TRUE(exiftool);
    const auto analysed = exiftool->request_count();
    std::vector<fs::path> moved;
    for (const auto& file : inputs) {
      auto created = get_creation_time_ms(file, *exiftool);
      auto device = get_device_id(file, *exiftool);
      EXPECT_TRUE(created && device) << file;
      auto place = move_file_no_replace(file, unsorted / processed_file_name(*device, *created, file));
      EXPECT_TRUE(place) << file;
      timeline.entries.insert(TimelineEntry{DeviceTime{*created, *device}, MediaCreated{*place}});
      moved.push_back(*place);
    }
    EXPECT_EQ(exiftool->request_count(), analysed) << "the move phase asked again";
    return_exif_command(pool, std::move(*exiftool));
    return moved;
  }

  testing::IsolatedHome home;  // its data directory holds the project database
  testing::TempDir dir;
  const fs::path input = dir.path() / "INPUT";
  const fs::path unsorted = dir.path() / "UNSORTED";
  const fs::path output = dir.path() / "OUTPUT";
  Timeline timeline;
};

TEST_F(OneReadPerFile, ASortInALaterRunReadsOnlyTheFilesChangedSinceTheirProcessing) {
  const SharedCommandPool processing = SharedCommandPool().for_owner(1);
  keep_replies_in_project_database(processing);
  const std::vector<fs::path> moved = process(processing);
  ASSERT_EQ(moved.size(), 4u);

  // IMG_4 is no picture any more: its reply from the processing no longer holds.
  const auto changed = std::ranges::find_if(moved, [](const fs::path& file) {
    return file.filename().string().ends_with("IMG_4.JPG");
  });
  ASSERT_NE(changed, moved.end());
  testing::write_file(*changed, "notes, no longer a picture\n");

  // A new pool, as a new run of the application has, on the same data directory.
  const SharedCommandPool sorting = SharedCommandPool().for_owner(2);
  keep_replies_in_project_database(sorting);
  TaskProgress progress;
  ASSERT_TRUE(sort_files(timeline, output, progress, SaveLocationOptions{}, sorting, moved));
  EXPECT_EQ(requests_made(sorting), 1u) << "one request for the changed file, none for the others";

  // Each file's type folder and former name: ".../image/Device id - Acme-X1/DEVICE_ID…-CODE_1.JPG".
  std::vector<std::string> types;
  for (const auto& [place, contents] : testing::files_below(output)) {
    const std::string name = fs::path(place).filename().string();
    types.push_back(fs::path(place).parent_path().parent_path().filename().string() + " " +
                    name.substr(name.rfind('-') + 1));
  }
  std::ranges::sort(types);
  EXPECT_EQ(types, (std::vector<std::string>{"image CODE_1.JPG", "image CODE_2.JPG", "image IMG_3.JPG", "text IMG_4.JPG"}));
}

TEST_F(OneReadPerFile, WithoutAProjectDatabaseTheRepliesLastAsLongAsThePool) {
  const SharedCommandPool pool;
  const std::vector<fs::path> moved = process(pool.for_owner(1));
  TaskProgress progress;
  ASSERT_TRUE(sort_files(timeline, output, progress, SaveLocationOptions{}, pool.for_owner(2), moved));
  EXPECT_EQ(requests_made(pool.for_owner(2)), 0u);
  EXPECT_EQ(testing::files_below(output).size(), 4u);
}

}  // namespace
}  // namespace orvane
