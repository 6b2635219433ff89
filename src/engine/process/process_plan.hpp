#pragma once
// Processing's moves into the unsorted folder, in the sort's shape: a plan worked out without
// touching a file, a journal that holds each move ahead of it, and the moves applied in order.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/task_progress.hpp"
#include "engine/timeline/companion_files.hpp"
#include "engine/timeline/timeline.hpp"
#include "tools/exiftool.hpp"

namespace orvane {

// One file of a group on its way to the unsorted folder.
struct UnsortedMove {
  std::filesystem::path source;
  std::filesystem::path destination;
  std::optional<DeviceTime> time;  // the media file's; none for a companion file
  std::size_t media = 0;           // the move of its group's media file (its own, for a media file)
};

// Where the moves of a processing run are written ahead of them and marked once made.
class ProcessJournal {
 public:
  virtual ~ProcessJournal() = default;
  // Before the first move: every move of the plan.
  virtual void planned(const std::vector<UnsortedMove>& plan) = 0;
  // Before move `index` of the plan is made: returns once the record holds it, and fails when it
  // cannot: the file must then stay where it is.
  virtual Status moving(std::size_t index) = 0;
  // After move `index` of the plan: where the file is now.
  virtual void moved(std::size_t index, const std::filesystem::path& destination) = 0;
};

// Where each datable, identifiable media file goes, under the name its device and time give it,
// each companion file right after it, with the same name's prefix. The rest stays.
std::vector<UnsortedMove> plan_processing(const std::vector<MediaGroup>& groups,
                                          const std::filesystem::path& unsorted_folder, ExifTool& exiftool);

struct MoveCounts {
  std::size_t moved = 0;
  std::string first_failure;               // the first file that could not be moved, and why
  std::optional<std::string> not_flushed;  // why the moved names may not survive a power cut
};

// Writes the plan into `journal` (when there is one) and makes its moves, a companion file's only
// when its media file moved, adding each media file's entry to `timeline` where it went. A file
// that cannot be moved stays where it is and is tried again next time. The new names are flushed
// to the disk before this returns.
MoveCounts apply_processing_plan(Timeline& timeline, const std::vector<UnsortedMove>& plan, ProcessJournal* journal,
                                 TaskProgress& progress);

}  // namespace orvane
