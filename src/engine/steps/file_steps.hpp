#pragma once
// The one shape of a run that puts files in place: a plan of steps worked out without touching a
// file, a journal that holds each step before it is made, and one loop that makes the steps in
// order, creates the folders they need, keeps a companion file with its media file and flushes
// the new names to the disk at the end. Processing and the sort move their files this way; the
// import copies each file to the input folder and every backup folder this way.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/task_progress.hpp"

namespace orvane {

// One file's step: from where it is to where the run puts it.
struct FileStep {
  std::filesystem::path source;
  // The whole path, with the first name free when planned; empty for a step that makes no new
  // place (an import's file of which every copy stands from an earlier import).
  std::filesystem::path destination;
  // The step this one goes with (a companion file's is its media file's): it is made only when
  // that one was.
  std::optional<std::size_t> follows = std::nullopt;
  // The journal's text of the timeline entry an undo gives back (entry_text); empty for a file
  // that has none of its own.
  std::string entry = {};
  // Further places the same bytes go at once, each a copy of its own (an import's backups).
  std::vector<std::filesystem::path> also = {};
  bool operator==(const FileStep&) const = default;

  // `destination` where there is one, then `also`.
  std::vector<std::filesystem::path> places() const;
};

// Where a run's steps are held: all of them before the first is made, each again just before
// it is made, and where its file went once it was.
class StepJournal {
 public:
  virtual ~StepJournal() = default;
  // Before the first step: every step of the plan, and the run's other state (the codes'
  // entries an undo gives back).
  virtual void planned(const std::vector<FileStep>& steps, std::string entries) = 0;
  // Before step `index` is made: returns once the record holds it, and fails when it cannot: the
  // file must then stay where it is.
  virtual Status making(std::size_t index) = 0;
  // Before the step that needs them, the folders it creates, outermost first: returns once the
  // record holds them, and fails when it cannot: they must then not be made.
  virtual Status creating_folders(const std::vector<std::filesystem::path>& folders) = 0;
  // After step `index`: where its file is now, a path a place it went.
  virtual void made(std::size_t index, const std::vector<std::filesystem::path>& where) = 0;
};

// How a run makes each of its steps: a move without replacing (processing, the sort), or an
// import's verified copies.
class StepAction {
 public:
  virtual ~StepAction() = default;
  // Makes step `index`, whose places' folders exist, and counts its file in `progress`: where
  // its file is now, a path a place it went (a place taken since the plan gets the next free
  // name), or why it was not made, in which case its source stays as it is.
  virtual Result<std::vector<std::filesystem::path>> make(std::size_t index, const FileStep& step,
                                                          TaskProgress& progress) = 0;
  // Whether a made step's file left its source's folder.
  virtual bool takes_the_source() const = 0;
  // How many steps may be made at once: more than one only for steps none of which follows another.
  virtual int in_flight() const { return 1; }
};

// Moves each file to its destination without ever replacing a file.
class MoveSteps final : public StepAction {
 public:
  Result<std::vector<std::filesystem::path>> make(std::size_t index, const FileStep& step,
                                                  TaskProgress& progress) override;
  bool takes_the_source() const override { return true; }
};

enum class StepOutcome {
  made,
  failed,       // the file stays where it is; `AppliedSteps::failures` says why
  left_behind,  // the step it follows was not made, so the file stays with that one's
  not_tried,    // the run stopped before it
};

struct StepFailure {
  std::size_t index = 0;
  Error error;
};

struct AppliedSteps {
  std::vector<StepOutcome> outcomes;          // one a step
  std::vector<std::filesystem::path> places;  // where each made step's file is now, its first place; else empty
  std::vector<StepFailure> failures;          // in the order of the steps
  // The step the run stopped at, and why it and every later one were not made: the journal could
  // not hold it, or its folder could not be made.
  std::optional<StepFailure> stopped;
  // Why the new names may not survive a power cut: the error and its causes, "message (cause, ...)".
  std::optional<std::string> not_flushed;

  std::size_t made_count() const;
};

// The folders the steps' places lie below (the sort's output folder; the import's input and
// backup folders). A made place's folder, and each above it up to its top, is flushed; a place
// below none of them has its own folder flushed alone.
struct StepFolders {
  std::vector<std::filesystem::path> tops;
  // Whether the loop makes a place's missing folders below its top, each held by the journal
  // first, a folder that cannot be made stopping the run. Else every place's folder exists, or
  // the action makes it (an import, whose copy without a folder fails alone).
  bool make_missing = true;
};

// Writes the plan into `journal` (when there is one) and makes its steps by `action`, in order
// or `action.in_flight()` at a time. A step that cannot be made leaves its file where it is and
// the run goes on; a step the journal cannot hold, or whose folder cannot be made, stops the run
// there. Each step advances `progress` by one. Every folder a file left or entered, and the
// parent of every folder made, is flushed to the disk before this returns.
AppliedSteps apply_steps(const std::vector<FileStep>& steps, std::string entries, StepJournal* journal,
                         const StepFolders& folders, TaskProgress& progress, StepAction& action);
// The same, moving every file.
AppliedSteps apply_steps(const std::vector<FileStep>& steps, std::string entries, StepJournal* journal,
                         const StepFolders& folders, TaskProgress& progress);

}  // namespace orvane
