// The one loop every run makes its steps through: a file follows its lead or stays with it, the
// journal holds each step (and each new folder) before it is made, and a step it cannot hold stops
// the run with every later file where it was.

#include "engine/steps/file_steps.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/file_faults.hpp"
#include "support/test_support.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::FileCall;
using testing::FileFault;
using testing::FileFaults;
using testing::TempDir;

// Records what the loop tells it, in order; refuses the step numbered `refuse`.
class ListeningJournal final : public StepJournal {
 public:
  explicit ListeningJournal(std::optional<std::size_t> refuse = std::nullopt) : refuse_(refuse) {}

  void planned(const std::vector<FileStep>& steps, std::string entries) override {
    said.push_back("planned " + std::to_string(steps.size()) + " " + entries);
  }
  Status making(std::size_t index) override {
    if (refuse_ == index) return fail("the journal's disk is full");
    said.push_back("making " + std::to_string(index));
    return {};
  }
  Status creating_folders(const std::vector<fs::path>& folders) override {
    for (const fs::path& folder : folders) said.push_back("folder " + folder.filename().string());
    return {};
  }
  void made(std::size_t index, const std::vector<fs::path>& where) override {
    said.push_back("made " + std::to_string(index) + " " + where.front().filename().string());
  }

  std::vector<std::string> said;

 private:
  std::optional<std::size_t> refuse_;
};

struct Card {
  TempDir dir;
  fs::path from = dir.path() / "from";
  fs::path to = dir.path() / "to";

  Card() {
    for (const char* name : {"A.MP4", "A.XML", "B.MP4", "B.XML", "C.MP4"}) testing::write_file(from / name, name);
    fs::create_directories(to);
  }

  // A.XML follows A.MP4, B.XML follows B.MP4; every file goes into `folder` below `to`.
  std::vector<FileStep> steps(const fs::path& folder = {}) const {
    return {{from / "A.MP4", to / folder / "A.MP4"},
            {from / "A.XML", to / folder / "A.XML", 0},
            {from / "B.MP4", to / folder / "B.MP4"},
            {from / "B.XML", to / folder / "B.XML", 2},
            {from / "C.MP4", to / folder / "C.MP4"}};
  }
};

TEST(ApplySteps, AFileThatCannotMoveKeepsItsFollowersAndTheRunGoesOn) {
  Card card;
  ListeningJournal journal;
  TaskProgress progress;
  AppliedSteps applied;
  {
    // B.MP4's move fails.
    FileFaults faults({FileFault{.call = FileCall::RenameNoReplace, .error_number = EIO, .named = "B.MP4"}});
    applied = apply_steps(card.steps(), "notes", &journal, StepFolders{}, progress);
  }
  using enum StepOutcome;
  EXPECT_EQ(applied.outcomes, (std::vector<StepOutcome>{made, made, failed, left_behind, made}));
  ASSERT_EQ(applied.failures.size(), 1u);
  EXPECT_EQ(applied.failures[0].index, 2u);
  EXPECT_FALSE(applied.stopped);
  EXPECT_EQ(applied.made_count(), 3u);
  EXPECT_EQ(applied.places[4], card.to / "C.MP4");
  EXPECT_TRUE(fs::exists(card.from / "B.MP4") && fs::exists(card.from / "B.XML")) << "both stay, together";
  EXPECT_EQ(journal.said, (std::vector<std::string>{"planned 5 notes", "making 0", "made 0 A.MP4", "making 1",
                                                    "made 1 A.XML", "making 2", "making 4", "made 4 C.MP4"}));
  EXPECT_EQ(progress.position(), 5u) << "every step counts, made or not";
  EXPECT_EQ(progress.files_handled(), 3u);
}

TEST(ApplySteps, AStepTheJournalCannotHoldStopsTheRunThereAndLaterFilesStay) {
  Card card;
  ListeningJournal journal(2);
  TaskProgress progress;
  const AppliedSteps applied = apply_steps(card.steps(), {}, &journal, StepFolders{}, progress);
  using enum StepOutcome;
  EXPECT_EQ(applied.outcomes, (std::vector<StepOutcome>{made, made, not_tried, not_tried, not_tried}));
  ASSERT_TRUE(applied.stopped);
  EXPECT_EQ(applied.stopped->index, 2u);
  EXPECT_EQ(applied.stopped->error.message(), "the journal's disk is full");
  for (const char* name : {"B.MP4", "B.XML", "C.MP4"}) EXPECT_TRUE(fs::exists(card.from / name)) << name;
}

TEST(ApplySteps, NewFoldersAreHeldByTheJournalBeforeTheyAreMadeAndOnlyBelowTheirTop) {
  Card card;
  ListeningJournal journal;
  TaskProgress progress;
  const AppliedSteps applied =
      apply_steps(card.steps("Day 1/Scene 2"), {}, &journal, StepFolders{{card.to}}, progress);
  EXPECT_EQ(applied.made_count(), 5u);
  EXPECT_EQ(std::vector<std::string>(journal.said.begin(), journal.said.begin() + 5),
            (std::vector<std::string>{"planned 5 ", "making 0", "folder Day 1", "folder Scene 2", "made 0 A.MP4"}))
      << "outermost first, once each, before the first file goes in";
  EXPECT_TRUE(fs::exists(card.to / "Day 1/Scene 2/C.MP4"));

  // Without a top, the run makes no folder: a destination folder that is missing keeps its file.
  Card flat;
  const AppliedSteps kept = apply_steps(flat.steps("missing"), {}, nullptr, StepFolders{}, progress);
  EXPECT_EQ(kept.made_count(), 0u);
  EXPECT_FALSE(fs::exists(flat.to / "missing"));
}

}  // namespace
}  // namespace orvane
