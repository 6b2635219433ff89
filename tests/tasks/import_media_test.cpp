// Importing picked folders and files into the input folder, through the task runner with
// scripted answers and the real ExifTool.

#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include <fmt/format.h>

#include "base/text.hpp"
#include "dialogs/dialogs.hpp"
#include "engine/journal/project_journal.hpp"
#include "io/hasher.hpp"
#include "support/exif_fixtures.hpp"
#include "support/file_faults.hpp"
#include "support/frame_loop.hpp"
#include "support/media_fixtures.hpp"
#include "support/shoot_fixtures.hpp"
#include "support/test_support.hpp"
#include "engine/import/import_files.hpp"
#include "tasks/import_media_task.hpp"

namespace orvane {
namespace {

using testing::read_file;
using testing::write_file;

TEST(ImportRelativePath, KeepsThePickedFolderNameAndPrefersTheShortest) {
  const PathList roots = {"/A/shoot", "/A/shoot/day1"};
  EXPECT_EQ(import_relative_path("/A/shoot/day2/x.mp4", roots), "shoot/day2/x.mp4");
  EXPECT_EQ(import_relative_path("/A/shoot/day1/x.mp4", roots), "day1/x.mp4");
  EXPECT_EQ(import_relative_path("/B/y.mp4", roots), "y.mp4") << "outside every root: its own name";
  EXPECT_EQ(import_relative_path("/x.mp4", {"/"}), "x.mp4") << "a volume's root has no parent";
  EXPECT_EQ(import_relative_path("/A/y.mp4", {}), "y.mp4");
  EXPECT_EQ(import_relative_path("/A/shoot/x/y.jpg", {"/A/shoot/"}), "shoot/x/y.jpg")
      << "a picked folder with a trailing separator keeps its own name";
  EXPECT_EQ(import_relative_path("/A/shoot/y.jpg", {"/A/shoot//"}), "shoot/y.jpg");
}

class ImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bind_main_thread();
    set_dialog_backend(dialogs);
    std::filesystem::create_directories(input);
    ASSERT_TRUE(state.input_folder.depopulate(0));
    ASSERT_TRUE(state.input_folder.populate(input));
  }
  void TearDown() override { set_dialog_backend(nullptr); }

  // Runs one import and returns its progress record.
  TaskProgress import(bool files_mode) {
    auto task = std::make_unique<ImportMediaTask>(files_mode);
    const TaskProgress progress = task->get_progress();
    state.tasks.push_back(std::move(task));
    EXPECT_TRUE(testing::run_until_idle(state));
    testing::tick(state);  // a failed import's folder comes back in the restore pass after its sweep
    return progress;
  }

  testing::IsolatedHome home;
  testing::TempDir dir;
  const Path input = dir.path() / "INPUT";
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  State state;
};

TEST_F(ImportTest, FoldersModeWithoutKeepingOriginalsMovesEverythingOnce) {
  const Path shoot = dir.path() / "card/shoot";
  write_file(shoot / "day1/x.mp4", std::string(2000, 'v'));
  write_file(shoot / "day2/notes.txt", "scene 1");
  dialogs->add_reply(PickedPaths(PathList{shoot, shoot / "day1"}));
  dialogs->add_reply(DialogAnswer::No);
  const TaskProgress progress = import(false);
  EXPECT_FALSE(progress.error_text());

  EXPECT_EQ(std::get<MessageBox>(dialogs->asked()[1]).message,
            "Ready to import 2 files (1.96 KB)\nKeep originals after import?")
      << "x.mp4 is found below both picked folders and counts once";
  EXPECT_EQ(read_file(input / "day1/x.mp4"), std::string(2000, 'v'));
  EXPECT_EQ(read_file(input / "shoot/day2/notes.txt"), "scene 1");
  EXPECT_FALSE(std::filesystem::exists(input / "day1/x (1).mp4")) << "a file listed twice is imported once";
  EXPECT_FALSE(std::filesystem::exists(shoot / "day1/x.mp4"));
  EXPECT_FALSE(std::filesystem::exists(shoot / "day2/notes.txt"));
  EXPECT_EQ(progress.position(), 2u);
  EXPECT_EQ(progress.total_count(), 2u);
  EXPECT_EQ(state.new_files.peek().size(), 2u) << "the input scan follows the import";
}

// The pickers open in the home folder, then where the last import picked from, the card reader's
// folder in which the next card shows up.
TEST_F(ImportTest, ThePickerOpensWhereTheLastImportPickedFrom) {
  write_file(dir.path() / "media/A001/notes.txt", "take 1");
  dialogs->add_reply(PickedPaths(PathList{dir.path() / "media/A001/"}));
  dialogs->add_reply(DialogAnswer::Yes);
  ASSERT_FALSE(import(false).error_text());
  dialogs->add_reply(PickedPaths(PathList{dir.path() / "media/A001/notes.txt"}));
  dialogs->add_reply(DialogAnswer::Yes);
  ASSERT_FALSE(import(true).error_text());
  ASSERT_EQ(dialogs->asked().size(), 4u);
  EXPECT_EQ(std::get<Picker>(dialogs->asked()[0]).start_folder, home.home());
  EXPECT_EQ(std::get<Picker>(dialogs->asked()[2]).start_folder, dir.path() / "media");
}

TEST_F(ImportTest, FilesModeKeepsBothFilesOfTheSameName) {
  write_file(dir.path() / "a/IMG.jpg", "from a");
  write_file(dir.path() / "b/IMG.jpg", "from b");
  dialogs->add_reply(PickedPaths(PathList{dir.path() / "a/IMG.jpg", dir.path() / "b/IMG.jpg"}));
  dialogs->add_reply(DialogAnswer::Yes);
  EXPECT_FALSE(import(true).error_text());
  const std::set<std::string> contents = {read_file(input / "IMG.jpg"), read_file(input / "IMG (1).jpg")};
  EXPECT_EQ(contents, (std::set<std::string>{"from a", "from b"}));
  EXPECT_EQ(read_file(dir.path() / "a/IMG.jpg"), "from a") << "Yes keeps the originals";
}

TEST_F(ImportTest, AnOriginalWhoseCopyFailedIsNeverRemoved) {
  write_file(dir.path() / "card/clip.mov", "only copy");
  // A file where the input folder should be: no copy can be made below it (root ignores permissions).
  write_file(dir.path() / "blocked", "file, not folder");
  ASSERT_TRUE(state.input_folder.depopulate(0));
  ASSERT_TRUE(state.input_folder.populate(dir.path() / "blocked"));
  dialogs->add_reply(PickedPaths(PathList{dir.path() / "card/clip.mov"}));
  dialogs->add_reply(DialogAnswer::No);
  const auto error = import(true).error_text().value_or("");
  EXPECT_EQ(error.substr(0, error.find('\n')), "failed to copy 1 of 1 files") << "a failed copy is reported";
  EXPECT_EQ(read_file(dir.path() / "card/clip.mov"), "only copy");
}

// The same card imported again, with the input folder picked too: a file whose copy is already
// there is not copied again (also a photo whose working copy took the tag of its original's
// location), and nothing in the input folder is imported into it.
TEST_F(ImportTest, WhatIsAlreadyThereIsNotImportedAgain) {
  const Path card = dir.path() / "card";
  write_file(card / "DCIM/notes.txt", "take 1");
  write_file(card / "DCIM/clip.mov", std::string(3000, 'c'));
  testing::make_jpeg(card / "DCIM/still.jpg");
  const std::string still = read_file(card / "DCIM/still.jpg");
  dialogs->add_reply(PickedPaths(PathList{card}));
  dialogs->add_reply(DialogAnswer::Yes);
  ASSERT_FALSE(import(false).error_text());
  write_file(card / "DCIM/new.jpg", "new");
  dialogs->add_reply(PickedPaths(PathList{card, input}));
  dialogs->add_reply(DialogAnswer::No);
  const TaskProgress again = import(false);
  EXPECT_FALSE(again.error_text());
  EXPECT_EQ(std::get<MessageBox>(dialogs->asked()[3]).message,
            fmt::format("Ready to import 4 files ({})\nKeep originals after import?", format_total_size(3010 + still.size())))
      << "the input folder's own files are not offered";
  auto copies = testing::files_below(input);
  EXPECT_EQ(testing::original_location_tag(input / "card/DCIM/still.jpg"), (card / "DCIM/still.jpg").string());
  for (auto& [name, contents] : copies) contents = testing::without_xmp_segments(contents);
  EXPECT_EQ(copies, (std::map<std::string, std::string>{{"card/DCIM/clip.mov", std::string(3000, 'c')},
                                                        {"card/DCIM/new.jpg", "new"},
                                                        {"card/DCIM/notes.txt", "take 1"},
                                                        {"card/DCIM/still.jpg", still}}));
  EXPECT_TRUE(testing::files_below(card).empty()) << "an original already imported counts as safely copied";
}

// A card formatted and filled again by a camera whose clock was reset: a new photo has the name,
// size and time of one imported before. Its tagged working copy from then is not taken for a copy
// of it, so the new original stays.
TEST_F(ImportTest, AnEarlierCopyOfOtherBytesUnderTheSameNameSizeAndTimeIsNoCopy) {
  const Path card = dir.path() / "card";
  std::filesystem::create_directories(card / "DCIM");
  testing::make_jpeg(card / "DCIM/P0001.JPG");
  const auto taken = std::filesystem::last_write_time(card / "DCIM/P0001.JPG");
  dialogs->add_reply(PickedPaths(PathList{card}));
  dialogs->add_reply(DialogAnswer::Yes);
  ASSERT_FALSE(import(false).error_text());
  ASSERT_NE(testing::original_location_tag(input / "card/DCIM/P0001.JPG"), "");

  std::string other = read_file(card / "DCIM/P0001.JPG");
  other[other.size() / 2] ^= 0x55;
  write_file(card / "DCIM/P0001.JPG", other);
  std::filesystem::last_write_time(card / "DCIM/P0001.JPG", taken);
  dialogs->add_reply(PickedPaths(PathList{card}));
  dialogs->add_reply(DialogAnswer::No);
  const TaskProgress again = import(false);
  ASSERT_TRUE(again.error_text());
  EXPECT_NE(again.error_text()->find("P0001.JPG no longer reads as its earlier copy"), std::string::npos)
      << *again.error_text();
  EXPECT_EQ(read_file(card / "DCIM/P0001.JPG"), other) << "the new photo has no copy: it stays";
}

// The journal knows what a tagged working copy holds before the copy takes its name: an import
// killed right after that still leaves a copy the next import takes for its own, not one it
// copies again as "(1)".
TEST_F(ImportTest, ATaggedCopyTakesItsNameOnlyOnceTheJournalKnowsWhatItHolds) {
  std::filesystem::create_directories(dir.path() / "card");
  testing::make_jpeg(dir.path() / "card/P0001.JPG");
  std::optional<std::string> known_when_placed;
  const auto recorded_hash = []() -> std::string {
    auto journal = open_project_journal();
    if (!journal) return "no journal";
    auto runs = journal->runs();
    if (!runs || runs->empty()) return "no run";
    auto files = journal->files(runs->front().id);
    return files && files->size() == 1 ? files->front().copy_hash : "no row";
  };
  {
    const testing::FileFaults faults({{.call = testing::FileCall::Rename,
                                       .before = [&] { known_when_placed = recorded_hash(); },
                                       .under = input.native()}});
    dialogs->add_reply(PickedPaths(PathList{dir.path() / "card"}));
    dialogs->add_reply(DialogAnswer::Yes);
    ASSERT_FALSE(import(false).error_text());
  }
  ASSERT_NE(testing::original_location_tag(input / "card/P0001.JPG"), "") << "the rename was the tag's";
  auto held = hash_file(input / "card/P0001.JPG", HashKind::Xxh64, true);
  ASSERT_TRUE(held);
  EXPECT_EQ(known_when_placed, "xxh64:" + *held);
}

// A picked file keeps its times through the import: a file dated by its modification time (no
// camera tags) keeps its date.
TEST_F(ImportTest, CopiesKeepTheirModificationTime) {
  for (const char* name : {"notes.txt", "still.jpg"}) write_file(dir.path() / "card" / name, "2020");
  testing::make_jpeg(dir.path() / "card/still.jpg");
  const auto dated = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 6);
  for (const char* name : {"notes.txt", "still.jpg"}) std::filesystem::last_write_time(dir.path() / "card" / name, dated);
  dialogs->add_reply(PickedPaths(PathList{dir.path() / "card/notes.txt", dir.path() / "card/still.jpg"}));
  dialogs->add_reply(DialogAnswer::Yes);
  ASSERT_FALSE(import(true).error_text());
  for (const char* name : {"notes.txt", "still.jpg"}) {
    EXPECT_EQ(std::filesystem::last_write_time(input / name), dated) << name;
    EXPECT_EQ(std::filesystem::last_write_time(dir.path() / "card" / name), dated) << name << ": the original too";
  }
}

TEST_F(ImportTest, CancelAndClosedPickersImportNothing) {
  write_file(dir.path() / "card/a.jpg", "x");
  dialogs->add_reply(PickedPaths(PathList{dir.path() / "card"}));
  dialogs->add_reply(DialogAnswer::Cancel);
  EXPECT_EQ(import(false).error_text(), "user cancelled import");
  EXPECT_EQ(import(false).error_text(), "user did not pick any folders");
  EXPECT_EQ(import(true).error_text(), "user did not pick any files");
  EXPECT_TRUE(std::filesystem::is_empty(input));
  EXPECT_TRUE(state.input_folder.available());
  EXPECT_EQ(state.input_folder.peek(), input);
}

TEST_F(ImportTest, AnEmptyFolderAsksAboutZeroFiles) {
  std::filesystem::create_directories(dir.path() / "empty");
  dialogs->add_reply(PickedPaths(PathList{dir.path() / "empty"}));
  dialogs->add_reply(DialogAnswer::Yes);
  EXPECT_FALSE(import(false).error_text());
  EXPECT_EQ(std::get<MessageBox>(dialogs->asked()[1]).message,
            "Ready to import 0 files (0.00 B)\nKeep originals after import?");
}

}  // namespace
}  // namespace orvane
