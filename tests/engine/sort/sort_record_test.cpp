/*
 * Exercises sorting a folder of files under a journal and then undoing that sort, on real files in
 * temporary folders. A fixture builds the unsorted folder with its timeline, the sort writes its
 * steps to a journal, and the undo works from run 1 of that journal, so each test opens a journal
 * in a fresh folder before sorting. The cases cover a complete undo followed by the same sort, an
 * undo that has to leave files behind, and a sort broken off by an exception. A last test checks
 * the text form of entry times by itself.
 */
#include "engine/sort/sort_record.hpp"
#include "engine/steps/step_record.hpp"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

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

const SimulatedDevice kPhone{ClientId{1}, 1.0, 1709560200000};
const SimulatedDevice kCamera{CameraId{"cam"}, 1.0002, 4'000'000};

// A shoot in an unsorted folder: same-named files, a scene change, a file whose entry was lost
// (recovered from its name) and one that does not carry a processed name.
struct Shoot {
  // Has to stay the first member: the two paths below are built from it during initialisation, and
  // the folder object is destroyed after them.
  TempDir dir;
  fs::path unsorted = dir.path() / "UNSORTED";
  fs::path output = dir.path() / "PROCESSED";
  Timeline timeline;
  std::vector<fs::path> listing;

  Shoot() {
    // By the figures passed to the helpers, the second scene name at 45 falls between the files at
    // 40 and 50, so one sort has files on both sides of the change.
    timeline.entries = {clock_link(kPhone, kCamera, 0), clock_link(kPhone, kCamera, 900),
                        fact_at(kPhone, 5, EnableSceneName{true}), fact_at(kPhone, 6, SceneName{"One"}),
                        fact_at(kPhone, 45, SceneName{"Two"})};
    for (int i = 0; i < 8; ++i) {
      // Odd numbers share the name same.txt and differ only in time and contents, for example
      // "file 1" at 10 and "file 3" at 30, so a sort that let one replace another would lose
      // contents.
      const fs::path file = unsorted / processed_name(kCamera, 10.0 * i, i % 2 ? "same.txt" : fmt::format("f{}.txt", i));
      write_file(file, fmt::format("file {}\n", i));
      // File 3 is on disk without an entry, which leaves its processed name as the source for its
      // time.
      if (i != 3) timeline.entries.insert(TimelineEntry{kCamera.at(10.0 * i), MediaCreated{file}});
    }
    write_file(unsorted / "plain.txt", "plain\n");
    // The opposite case to file 3: the name says nothing about the time, so the entry at 75 has to
    // supply it.
    timeline.entries.insert(TimelineEntry{kCamera.at(75), MediaCreated{unsorted / "plain.txt"}});
    // Listed from disk, not from the timeline, so that file 3 is included: nine files against
    // eight media entries.
    for (const auto& [name, contents] : files_below(unsorted)) listing.push_back(unsorted / name);
  }

  // Sorts with the folder levels that need no ExifTool lookups of their own.
  Status sort(store::Journal& journal, StepJournal* journal_view = nullptr) {
    auto run = journal.begin_run(store::RunKind::sort);
    if (!run) return fail(run.error().error);
    StepRecord record(journal, *run, "the sort");
    TaskProgress progress;
    SaveLocationOptions options{.file_type = false, .date = false, .device = false};
    auto sorted = sort_files(timeline, output, progress, options, pool, listing,
                             journal_view ? journal_view : &record);
    if (!sorted) return sorted;
    return record.finish(store::RunOutcome::finished, progress.outcome_text());
  }

  SharedCommandPool pool = SharedCommandPool().for_owner(21);
};

// A multiset keeps duplicates, so an entry put back twice raises the size that the tests compare.
std::multiset<std::string> media_entries(const Timeline& timeline) {
  std::multiset<std::string> found;
  for (const auto& entry : timeline.entries)
    if (const auto* media = std::get_if<MediaCreated>(&entry.val))
      found.insert(entry_text(entry.time) + " " + media->value.string());
  return found;
}

TEST(SortHistory, UndoPutsEveryFileAndEntryBackAndTheSameSortGivesTheSameTree) {
  Shoot shoot;
  TempDir data;
  auto journal = store::Journal::open(data.path());
  ASSERT_TRUE(journal) << journal.error().detailed_text();
  const auto unsorted_before = files_below(shoot.unsorted);
  ASSERT_TRUE(shoot.sort(*journal));
  const auto sorted_tree = files_below(shoot.output);
  // Equal counts show that no same-named file replaced another on the way.
  ASSERT_EQ(sorted_tree.size(), unsorted_before.size());
  Timeline before_undo = shoot.timeline;

  auto undone = undo_sort(*journal, 1, shoot.timeline);

  ASSERT_TRUE(undone) << undone.error().detailed_text();
  // The streamed message is evaluated only when the check fails, and then the list has a front
  // element to print.
  EXPECT_TRUE(undone->left.empty()) << undone->left.front();
  EXPECT_EQ(undone->moved_back, unsorted_before.size());
  EXPECT_EQ(files_below(shoot.unsorted), unsorted_before);
  EXPECT_FALSE(fs::exists(shoot.output)) << "the folders the sort made are gone";
  // The fixture inserted eight media entries, and nine are expected here because the one recovered
  // for file 3 stays after the undo.
  EXPECT_EQ(media_entries(shoot.timeline).size(), unsorted_before.size()) << "the recovered file has its entry too";
  auto run = journal->run(1);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->outcome, store::RunOutcome::undone);
  EXPECT_EQ(run->undone, static_cast<std::int64_t>(unsorted_before.size()));

  // Sorts again from the timeline the undo left behind, so codes or entries restored wrongly would
  // show up as a different tree.
  ASSERT_TRUE(shoot.sort(*journal));
  EXPECT_EQ(files_below(shoot.output), sorted_tree);
}

TEST(SortHistory, UndoNeverOverwritesAndLeavesChangedFilesWhereTheyAre) {
  Shoot shoot;
  TempDir data;
  auto journal = store::Journal::open(data.path());
  ASSERT_TRUE(journal);
  // Made before the sort, so this folder and its file are not the sort's own and have to survive
  // the undo.
  fs::create_directories(shoot.output / "mine");
  write_file(shoot.output / "mine" / "keep.txt", "not the sort's");
  ASSERT_TRUE(shoot.sort(*journal));
  auto files = journal->files(1);
  ASSERT_TRUE(files);
  const store::FileRecord& taken = files->at(0);
  const store::FileRecord& changed = files->at(1);
  // Two separate obstacles: the first record's old place is occupied again, and the second
  // record's moved file no longer has the contents the sort left.
  write_file(taken.source, "a new file where the first one came from");
  write_file(changed.destination, "edited after the sort");

  auto undone = undo_sort(*journal, 1, shoot.timeline);

  ASSERT_TRUE(undone);
  // Of nine files seven go back. The second record is expected ahead of the first in this list, so
  // the order of the messages is part of the check.
  ASSERT_EQ(undone->left.size(), 2u);
  EXPECT_NE(undone->left[0].find("changed since the sort"), std::string::npos) << undone->left[0];
  EXPECT_NE(undone->left[1].find("is taken"), std::string::npos) << undone->left[1];
  EXPECT_EQ(testing::read_file(taken.source), "a new file where the first one came from");
  EXPECT_EQ(testing::read_file(taken.destination), "file 0\n");
  EXPECT_EQ(testing::read_file(changed.destination), "edited after the sort");
  EXPECT_EQ(files_below(shoot.output).size(), 3u) << "the two files left and the one that was there before";
  EXPECT_EQ(journal->run(1)->outcome, store::RunOutcome::partly_undone);

  // The codes the sort used up came back with the first undo; a second one, once the way is
  // clear, brings files only, not the codes a later sort may have used up meanwhile.
  fs::remove(taken.source);
  // Emptied so that whatever the timeline holds afterwards came from the second undo. The edited
  // file still stays behind, hence one file and one entry.
  shoot.timeline.entries.clear();
  auto second = undo_sort(*journal, 1, shoot.timeline);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->moved_back, 1u);
  ASSERT_EQ(shoot.timeline.entries.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<MediaCreated>(shoot.timeline.entries.begin()->val));
}

// Stands for a sort killed after some moves: the record is written ahead and never finished.
class KilledAfter final : public StepJournal {
 public:
  KilledAfter(StepRecord& record, std::size_t moves) : record_(record), moves_(moves) {}
  void planned(const std::vector<FileStep>& steps, std::string entries) override {
    record_.planned(steps, std::move(entries));
  }
  Status making(std::size_t index) override { return record_.making(index); }
  Status creating_folders(const std::vector<fs::path>& folders) override { return record_.creating_folders(folders); }
  void made(std::size_t index, const std::vector<fs::path>& where) override {
    record_.made(index, where);
    // Thrown after the move is recorded, so journal and disk agree. Indexes start at zero: with 5
    // moves it fires at index 4.
    if (index + 1 == moves_) throw std::runtime_error("killed");
  }

 private:
  StepRecord& record_;
  std::size_t moves_;
};

TEST(SortHistory, AKilledSortIsShownInterruptedAndUndoneCompletely) {
  Shoot shoot;
  TempDir data;
  const auto unsorted_before = files_below(shoot.unsorted);
  {
    auto journal = store::Journal::open(data.path());
    ASSERT_TRUE(journal);
    auto run = journal->begin_run(store::RunKind::sort);
    ASSERT_TRUE(run);
    StepRecord record(*journal, *run, "the sort");
    KilledAfter killed(record, 5);
    TaskProgress progress;
    EXPECT_THROW((void)sort_files(shoot.timeline, shoot.output, progress, SaveLocationOptions{.file_type = false, .date = false, .device = false},
                                  shoot.pool, shoot.listing, &killed),
                 std::runtime_error);
  }
  ASSERT_EQ(files_below(shoot.output).size(), 5u);
  auto journal = store::Journal::open(data.path());
  ASSERT_TRUE(journal);
  auto run = journal->run(1);
  ASSERT_TRUE(run);
  EXPECT_FALSE(run->ended_ms) << "a run that never ended reads as interrupted";
  // All nine files count although five were moved, because the whole plan is recorded before the
  // first move.
  EXPECT_EQ(run->files, static_cast<std::int64_t>(unsorted_before.size()));
  // Starts empty, so the five entries found after the undo can only have come from the journal.
  Timeline timeline;

  auto undone = undo_sort(*journal, 1, timeline);

  ASSERT_TRUE(undone) << undone.error().detailed_text();
  EXPECT_EQ(undone->moved_back, 5u);
  EXPECT_TRUE(undone->left.empty());
  EXPECT_EQ(files_below(shoot.unsorted), unsorted_before);
  EXPECT_FALSE(fs::exists(shoot.output));
  EXPECT_EQ(media_entries(timeline).size(), 5u);
}

TEST(SortHistory, EntryTextsReadBack) {
  // The largest unsigned 64-bit time must survive, as must a camera name containing a colon and
  // spaces, the same characters that separate the parts of the text.
  for (const DeviceTime& time : {DeviceTime{0, ClientId{7}}, DeviceTime{18446744073709551615u, CameraId{"Sony ILCE:7 M3"}},
                                 DeviceTime{42, CameraId{""}}}) {
    auto back = entry_time(entry_text(time));
    ASSERT_TRUE(back) << entry_text(time);
    EXPECT_TRUE(*back == time) << entry_text(time);
  }
  // Refused in turn: empty text, a time without a device, a time that is not a number, an unknown
  // kind of device, and a client number that is too large.
  for (const char* bad : {"", "12", "x ClientId:1", "12 Phone:1", "12 ClientId:70000"})
    EXPECT_FALSE(entry_time(bad)) << bad;
}

}  // namespace
}  // namespace orvane
