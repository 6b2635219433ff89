#pragma once
// The one shape of a run that puts files in place: a plan of steps worked out without touching a
// file, a journal that holds each step before it is made, and one loop that makes the steps in
// order, creates the folders they need, keeps a companion file with its media file and flushes
// the new names to the disk at the end. Processing and the sort move their files this way.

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
  std::filesystem::path destination;  // the whole path, with the first name free when planned
  // The step this one goes with (a companion file's is its media file's): it is made only when
  // that one was.
  std::optional<std::size_t> follows = std::nullopt;
  // The journal's text of the timeline entry an undo gives back (entry_text); empty for a file
  // that has none of its own.
  std::string entry = {};
  bool operator==(const FileStep&) const = default;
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
  // After step `index`: where its file is now.
  virtual void made(std::size_t index, const std::filesystem::path& where) = 0;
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
  std::vector<std::filesystem::path> places;  // where each made step's file is now; empty for the others
  std::vector<StepFailure> failures;          // in the order of the steps
  // The step the run stopped at, and why it and every later one were not made: the journal could
  // not hold it, or its folder could not be made.
  std::optional<StepFailure> stopped;
  // Why the new names may not survive a power cut: the error and its causes, "message (cause, ...)".
  std::optional<std::string> not_flushed;

  std::size_t made_count() const;
};

// Where the steps' folders may be made: below `folders_below` (the sort's output folder), each
// held by the journal first. Without it, every destination folder must already exist.
struct StepFolders {
  std::optional<std::filesystem::path> folders_below;
};

// Writes the plan into `journal` (when there is one) and makes its steps in order, each by a
// move that never replaces a file (a destination taken since the plan gets the next free name).
// A file that cannot be moved stays where it is and the run goes on; a step the journal cannot
// hold, or whose folder cannot be made, stops the run there. Each step advances `progress` by
// one, and each file moved counts one. Every folder a file left or entered is flushed to the
// disk before this returns.
AppliedSteps apply_steps(const std::vector<FileStep>& steps, std::string entries, StepJournal* journal,
                         const StepFolders& folders, TaskProgress& progress);

}  // namespace orvane
