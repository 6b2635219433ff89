#pragma once
// The sort: puts every file of the timeline on the common clock and moves it from the unsorted
// folder into the output tree
//   output / production / [date zone] / [file type] / [NNN Scene - scene] / [Take n] / [Device id - device] / name
// applying the production, scene, take and device names announced by codes in time order.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/task_progress.hpp"
#include "engine/clocks/clock_solve.hpp"
#include "engine/steps/file_steps.hpp"
#include "engine/timeline/timeline.hpp"
#include "io/json_writer.hpp"
#include "tools/command_pool.hpp"

namespace orvane {

// Which folder levels a sort adds, and whether the sorting-options dialog is open.
struct SaveLocationOptions {
  bool popup_open = false;
  bool file_type = true;
  bool date = true;
  bool scene = true;
  bool take = true;
  bool device = true;
  bool operator==(const SaveLocationOptions&) const = default;
};

void write_json(JsonWriter& writer, const SaveLocationOptions& options);

// Every move a sort will make, in the order of the common clock, each media file's companion files
// right after it.
struct SortPlan {
  // A companion file's step follows its media file's: it goes into the same folder under its own
  // name, and only when its media file went.
  std::vector<FileStep> moves;
  // Each step's MediaCreated entry, given back when its file stays (a companion's: its media file's).
  std::vector<TimelineEntry> entries;
  std::vector<TimelineEntry> notes;  // the codes' entries the sort uses up: what an undo gives back
  std::size_t recovered = 0;  // files whose entries came from their names
  std::size_t progress_total = 0;  // every parked entry placed, codes included, and every companion
  std::set<std::string> unsolved_devices;
  std::set<std::string> cut_names;  // folder names longer than a file system takes, as they were before the cut
  ClockSolution clocks{};           // the solve the plan placed the files by
  // Files that could lie on either side of a change of scene, take or production (PlacementNotes).
  std::vector<std::string> uncertain;
};

// Absorbs the timeline's clock links, solves the device clocks and works out where every file
// the timeline knows goes under `output_folder`, in the order of the common clock, without
// touching any file. Files of devices the solve could not place come last and get no date folder.
// Files of `unsorted_files` (the unsorted folder's listing) that carry a processed name but have
// no entry get one from their name first; companion files among them follow their media file.
// Leaves the timeline with its parked entries used up and its clock structures grown: a dry run
// plans on a copy. Fails when no ExifTool process can be had, when the solve fails, or with
// "Invalid timestamp".
// `priors` are earlier days' rates of its devices (runs/clock_memory).
Result<SortPlan> plan_sort(Timeline& timeline, const std::filesystem::path& output_folder,
                           const SaveLocationOptions& options, const SharedCommandPool& command_pool,
                           const std::vector<std::filesystem::path>& unsorted_files = {},
                           const RatePriors& priors = {});

// Makes the plan's steps in order (apply_steps), with the codes' entries in the journal's plan. A
// file that cannot be moved stays where it is and its entry goes back into the timeline, for the
// next sort, and the run goes on (its companion files stay with it, and a companion file that
// cannot be moved stays alone); no file ever replaces another (a destination taken since the plan
// gets the next free name). The outcome line says what was done. Fails part-way with "failed to
// create folder \"...\"", or when the journal cannot hold a step.
Status apply_sort_plan(Timeline& timeline, const SortPlan& plan, const std::filesystem::path& output_folder,
                       TaskProgress& progress, StepJournal* journal = nullptr);

// What a sort of the files a timeline knows now would leave in doubt.
struct PlacementNotes {
  // Files whose time, within about two of its standard deviations, could fall on the other side of
  // a change of scene, take or production than the one the sort puts them on, each as
  // "IMG_0042.JPG: Scene 3 or Scene 4, 0.8 s from the change".
  std::vector<std::string> uncertain;
  // Devices of files that no clock link reaches yet: a sort would place them last, undated.
  std::set<std::string> unplaced_devices;
};

// The notes for `timeline` (its links still among the entries included), solved with `priors`.
PlacementNotes placement_notes(const Timeline& timeline, const RatePriors& priors = {});

// "2 files lie near a change of scene, take or production, sorted by their best time: ...".
std::string uncertain_text(const std::vector<std::string>& uncertain);

// Plans, then applies the plan. A failed run's timeline is not to be kept.
Status sort_files(Timeline& timeline, const std::filesystem::path& output_folder, TaskProgress& progress,
                  const SaveLocationOptions& options, const SharedCommandPool& command_pool,
                  const std::vector<std::filesystem::path>& unsorted_files = {}, StepJournal* journal = nullptr);

}  // namespace orvane
