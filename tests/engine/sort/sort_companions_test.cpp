// Companion files in the sort: they follow their media file into its folder under their own names,
// in the plan, in the moves, in the journal and in the undo, and are never recovered as media.

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/sort/sort_files.hpp"
#include "engine/sort/sort_record.hpp"
#include "engine/steps/step_record.hpp"
#include "engine/timeline/processed_name.hpp"
#include "support/file_faults.hpp"
#include "support/shoot_fixtures.hpp"
#include "support/test_support.hpp"
#include "tasks/state.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::clock_link;
using testing::fact_at;
using testing::files_below;
using testing::processed_name;
using testing::SimulatedDevice;
using testing::TempDir;
using testing::write_file;

// Both clocks are counted from the same start of the shoot. The phone keeps true time, while the
// camera runs 200 ppm fast, so 900 s of shoot are about 900.18 s to it.
const SimulatedDevice kPhone{ClientId{1}, 1.0, 1709560200000};
const SimulatedDevice kCamera{CameraId{"cam"}, 1.0002, 4'000'000};

// Unsorted files of one camera under their processed names, in two scenes: media files with
// entries, companion files without, a clip whose entry was lost and a companion file alone.
struct CompanionShoot {
  // Declared first because the two paths below are initialized from it, and members are built in
  // order of declaration.
  TempDir dir;
  fs::path unsorted = dir.path() / "UNSORTED";
  fs::path output = dir.path() / "PROCESSED";
  Timeline timeline;
  // Every path as it was first written. A sort or an undo does not update it, so a second sort is
  // handed the same list, even with files that have since moved.
  std::vector<fs::path> listing;
  SharedCommandPool pool = SharedCommandPool().for_owner(31);

  // Everything in the shoot lies between the two clock links at 0 and 900 s. Scene One holds from
  // 6 s and Two from 45 s, so the files at 10 s land in One and those at 50, 60 and 70 s in Two.
  CompanionShoot() {
    // This assignment replaces the whole set, so it must come before the add calls, which insert
    // the media entries.
    timeline.entries = {clock_link(kPhone, kCamera, 0), clock_link(kPhone, kCamera, 900),
                        fact_at(kPhone, 5, EnableSceneName{true}), fact_at(kPhone, 6, SceneName{"One"}),
                        fact_at(kPhone, 45, SceneName{"Two"})};
    add(10, "C0001.MP4", true);
    // Companions carry the same time as their media file. These two are listed XML first, yet the
    // plan test expects THM first, so the order of the listing is not what decides.
    add(10, "C0001M01.XML", false);
    add(10, "C0001.THM", false);
    add(50, "GX010002.MP4", false);  // its entry was lost
    add(50, "GL010002.LRV", false);
    add(60, "LONE.SRT", false);  // its clip never came
    add(70, "DSC_1.JPG", true);
    add(70, "DSC_1.JPG.xmp", false);
  }

  // Writes the file and lists it in both cases; `entry` decides only whether the timeline knows of
  // it. The contents spell out the name, which lets kSorted tell which file landed where.
  void add(double seconds, const std::string& name, bool entry) {
    const fs::path file = unsorted / processed_name(kCamera, seconds, name);
    write_file(file, name + " contents\n");
    listing.push_back(file);
    if (entry) timeline.entries.insert(TimelineEntry{kCamera.at(seconds), MediaCreated{file}});
  }

  // Looks in the listing and not on disk, so it still gives a file's unsorted path after the file
  // has moved away. Tests use that to check whether it stayed or to put something in its place.
  fs::path source(const std::string& name) const {
    for (const fs::path& file : listing)
      if (recovered_file_name(file) == name) return file;
    throw std::runtime_error("no file " + name);
  }

  // Sorts shoot.timeline itself, so a later call starts from what this one left. With a journal
  // the sort becomes a run of its own, marked finished only if sort_files succeeds; a failure
  // returns before that.
  Status sort(store::Journal* journal = nullptr, TaskProgress* progress = nullptr) {
    TaskProgress own_progress;
    if (!progress) progress = &own_progress;
    // With these levels off, the expected paths hold only the production and scene folders.
    const SaveLocationOptions options{.file_type = false, .date = false, .device = false};
    if (!journal) return sort_files(timeline, output, *progress, options, pool, listing);
    auto run = journal->begin_run(store::RunKind::sort);
    if (!run) return fail(run.error().error);
    StepRecord record(*journal, *run, "the sort");
    auto sorted = sort_files(timeline, output, *progress, options, pool, listing, &record);
    if (!sorted) return sorted;
    return record.finish(store::RunOutcome::finished, progress->outcome_text());
  }
};

// Where the shoot lands, each file holding its own name as made above.
const std::map<std::string, std::string> kSorted = {
    {"undefined production/001 Scene - One/C0001.MP4", "C0001.MP4 contents\n"},
    {"undefined production/001 Scene - One/C0001M01.XML", "C0001M01.XML contents\n"},
    {"undefined production/001 Scene - One/C0001.THM", "C0001.THM contents\n"},
    {"undefined production/002 Scene - Two/GX010002.MP4", "GX010002.MP4 contents\n"},
    {"undefined production/002 Scene - Two/GL010002.LRV", "GL010002.LRV contents\n"},
    {"undefined production/002 Scene - Two/LONE.SRT", "LONE.SRT contents\n"},
    {"undefined production/002 Scene - Two/DSC_1.JPG", "DSC_1.JPG contents\n"},
    {"undefined production/002 Scene - Two/DSC_1.JPG.xmp", "DSC_1.JPG.xmp contents\n"},
};

// Each comparison adds 0 or 1, so clock links and scene codes are not counted.
std::size_t media_entries(const Timeline& timeline) {
  std::size_t count = 0;
  for (const auto& entry : timeline.entries) count += std::holds_alternative<MediaCreated>(entry.val);
  return count;
}

TEST(SortCompanions, ThePlanPutsEachCompanionRightAfterItsMediaInTheSameFolder) {
  CompanionShoot shoot;
  // Planning may change the timeline it is given, so it works on a copy.
  Timeline copy = shoot.timeline;
  auto plan = plan_sort(copy, shoot.output, SaveLocationOptions{.file_type = false, .date = false, .device = false},
                        shoot.pool, shoot.listing);
  ASSERT_TRUE(plan) << plan.error().detailed_text();

  EXPECT_EQ(plan->recovered, 2u) << "the clip whose entry was lost and the lone companion file; no other companion";
  std::vector<std::string> moves;
  for (const FileStep& move : plan->moves) {
    std::string line = recovered_file_name(move.source).native();
    // `follows` is an index into plan->moves, and at() throws if it points outside the list. A
    // file without it is placed in its own right, as LONE.SRT is.
    if (move.follows) {
      const FileStep& media = plan->moves.at(*move.follows);
      EXPECT_EQ(move.destination.parent_path(), media.destination.parent_path()) << line;
      line += " with " + recovered_file_name(media.source).native();
    }
    EXPECT_EQ(move.destination.filename(), recovered_file_name(move.source)) << line;
    moves.push_back(line);
  }
  EXPECT_EQ(moves, (std::vector<std::string>{"C0001.MP4", "C0001.THM with C0001.MP4", "C0001M01.XML with C0001.MP4",
                                             "GX010002.MP4", "GL010002.LRV with GX010002.MP4", "LONE.SRT",
                                             "DSC_1.JPG", "DSC_1.JPG.xmp with DSC_1.JPG"}));
  // Clock links are not counted: the three codes are EnableSceneName and the two SceneNames.
  // LONE.SRT counts among the four media files since it has none to follow, giving 3 + 4 + 4 = 11.
  EXPECT_EQ(plan->progress_total, 7u + 4u) << "the three codes, the four media files and the four companion files";
}

TEST(SortCompanions, UndoBringsCompanionsBackWithoutEntriesAndTheSameSortGivesTheSameTree) {
  CompanionShoot shoot;
  TempDir data;
  auto journal = store::Journal::open(data.path());
  ASSERT_TRUE(journal) << journal.error().detailed_text();
  // Keyed by relative path with contents as values, so the comparison after the undo covers names,
  // places and bytes at once.
  const auto unsorted_before = files_below(shoot.unsorted);
  TaskProgress progress;
  ASSERT_TRUE(shoot.sort(&*journal, &progress));
  EXPECT_EQ(files_below(shoot.output), kSorted);
  EXPECT_EQ(progress.outcome_text(), "sorted 8 files; 2 of them recovered from their names");
  // Run 1 is the first run of this new journal.
  auto files = journal->files(1);
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 8u) << "a row for every file, companions included";
  for (const store::FileRecord& file : *files) {
    const std::string name = recovered_file_name(file.source).native();
    // LONE.SRT is left out on purpose: with no media file to follow it was recovered as media, so
    // its row must hold an entry.
    const bool companion = name == "C0001M01.XML" || name == "C0001.THM" || name == "GL010002.LRV" || name == "DSC_1.JPG.xmp";
    EXPECT_EQ(file.entry.empty(), companion) << name << " is given an entry back by an undo only when it is media";
  }

  auto undone = undo_sort(*journal, 1, shoot.timeline);

  ASSERT_TRUE(undone) << undone.error().detailed_text();
  EXPECT_TRUE(undone->left.empty()) << undone->left.front();
  EXPECT_EQ(undone->moved_back, 8u);
  EXPECT_EQ(files_below(shoot.unsorted), unsorted_before);
  EXPECT_FALSE(fs::exists(shoot.output));
  // The shoot began with two media entries. The undo also leaves entries for GX010002.MP4 and
  // LONE.SRT, which the first sort had recovered from their names.
  EXPECT_EQ(media_entries(shoot.timeline), 4u) << "the four media files have entries, their companions none";

  // The scenes must come out again although a sort uses up the scene codes, so this also checks
  // that the undo leaves the timeline fit to place files by scene.
  ASSERT_TRUE(shoot.sort(&*journal));
  EXPECT_EQ(files_below(shoot.output), kSorted);
  EXPECT_TRUE(files_below(shoot.unsorted).empty());
}

TEST(SortCompanions, UndoNeverOverwritesACompanionsWayBack) {
  CompanionShoot shoot;
  TempDir data;
  auto journal = store::Journal::open(data.path());
  ASSERT_TRUE(journal);
  ASSERT_TRUE(shoot.sort(&*journal));
  const fs::path way_back = shoot.source("C0001M01.XML");
  // The sort has emptied this path, so the write makes a new file there. Its text differs from the
  // companion's, which shows below that neither replaced the other.
  write_file(way_back, "a new file where the companion came from");

  auto undone = undo_sort(*journal, 1, shoot.timeline);

  ASSERT_TRUE(undone);
  ASSERT_EQ(undone->left.size(), 1u);
  EXPECT_NE(undone->left[0].find("C0001M01.XML: its way back"), std::string::npos) << undone->left[0];
  EXPECT_EQ(testing::read_file(way_back), "a new file where the companion came from");
  EXPECT_EQ(testing::read_file(shoot.output / "undefined production/001 Scene - One/C0001M01.XML"),
            "C0001M01.XML contents\n");
  // One blocked companion does not hold back its group: C0001.MP4 and C0001.THM are among the
  // seven that return.
  EXPECT_EQ(undone->moved_back, 7u);
}

TEST(SortCompanions, CompanionsStayWithAMediaFileThatCannotBeMoved) {
  CompanionShoot shoot;
  TaskProgress progress;
  {
    // The fault lasts only as long as this block, so the second sort below runs without it.
    const testing::FileFaults faults({{testing::FileCall::RenameNoReplace, 1, EIO}});  // the first move: C0001.MP4
    // A file that cannot be moved does not fail the sort; it is only told in the outcome text.
    ASSERT_TRUE(shoot.sort(nullptr, &progress));
  }
  // One failed rename accounts for three files, because the two companions are not moved without
  // their clip: 8 - 3 = 5. The search allows for more text after this part.
  EXPECT_NE(progress.outcome_text().find("sorted 5 files; 2 of them recovered from their names; 3 could not be moved"),
            std::string::npos)
      << progress.outcome_text();
  EXPECT_EQ(files_below(shoot.unsorted).size(), 3u);
  for (const char* name : {"C0001.MP4", "C0001M01.XML", "C0001.THM"})
    EXPECT_TRUE(fs::exists(shoot.source(name))) << name;
  // The other three media files were placed and their entries used up, which leaves the entry the
  // next sort needs for C0001.MP4.
  EXPECT_EQ(media_entries(shoot.timeline), 1u) << "the clip's entry is back; its companions never had one";

  // The scene codes were used up by the first sort: the group goes to the production folder, together.
  ASSERT_TRUE(shoot.sort());
  for (const char* name : {"C0001.MP4", "C0001M01.XML", "C0001.THM"})
    EXPECT_TRUE(fs::exists(shoot.output / "undefined production" / name)) << name;
  // The second sort was given the full listing again, including five files already placed, and
  // must still succeed and leave nothing behind.
  EXPECT_TRUE(files_below(shoot.unsorted).empty());
}

}  // namespace
}  // namespace orvane
