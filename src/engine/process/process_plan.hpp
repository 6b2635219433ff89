#pragma once
// Processing's moves into the unsorted folder: a plan of steps worked out without touching a file,
// made by the one loop of the runs (engine/steps).

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/task_progress.hpp"
#include "engine/steps/file_steps.hpp"
#include "engine/timeline/companion_files.hpp"
#include "engine/timeline/timeline.hpp"
#include "tools/exiftool.hpp"

namespace orvane {

// Every step of a processing run, each media file's companion files right after it.
struct ProcessingPlan {
  std::vector<FileStep> steps;
  std::vector<std::optional<DeviceTime>> times;  // each step's media file's; none for a companion file
};

// Where each datable, identifiable media file goes, under the name its device and time give it,
// each companion file right after it, with the same name's prefix. The rest stays.
ProcessingPlan plan_processing(const std::vector<MediaGroup>& groups,
                               const std::filesystem::path& unsorted_folder, ExifTool& exiftool);

struct MoveCounts {
  std::size_t moved = 0;
  std::string first_failure;               // the first file that could not be moved, and why
  std::optional<std::string> not_flushed;  // why the moved names may not survive a power cut
};

// Makes the plan's steps (apply_steps), a companion file's only when its media file moved, adding
// each media file's entry to `timeline` where it went. A file that cannot be moved stays where it
// is and is tried again next time; a step the journal cannot hold stops the run there.
MoveCounts apply_processing_plan(Timeline& timeline, const ProcessingPlan& plan, StepJournal* journal,
                                 TaskProgress& progress);

}  // namespace orvane
