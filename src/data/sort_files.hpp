#pragma once
// The sort: puts every file of the timeline on the common clock and moves it from the unsorted
// folder into the output tree
//   output / production / [date zone] / [file type] / [NNN Scene - scene] / [Take n] / [Device id - device] / name
// applying the production, scene, take and device names announced by codes in time order.

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/task.hpp"
#include "data/timeline.hpp"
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

// Absorbs the timeline's clock links, solves the device clocks and moves every file the timeline
// knows into its folder under `output_folder`, in the order of the common clock. Files of devices
// the solve could not place come last and get no date folder. A file that cannot be moved stays
// where it is with its entry, for the next sort, and the run goes on; no file ever replaces
// another. Files of `unsorted_files` (the unsorted folder's listing) that carry a processed name
// but have no entry get one from their name first. The outcome line says what was done.
// Leaves the timeline with its entries used up (but for files it could not move) and its clock
// structures grown. Fails before any
// file is touched when no ExifTool process can be had or the solve fails; fails part-way with
// "Invalid timestamp" or "failed to create folder \"...\"". A failed run's timeline is not to be kept.
Status sort_files(Timeline& timeline, const std::filesystem::path& output_folder, TaskProgress& progress,
                  const SaveLocationOptions& options, const SharedCommandPool& command_pool,
                  const std::vector<std::filesystem::path>& unsorted_files = {});

}  // namespace orvane
