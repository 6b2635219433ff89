#pragma once
// The way back from a sort's run in the journal (written by engine/steps' record) to the unsorted
// folder and the timeline.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "engine/journal/run_log.hpp"
#include "engine/journal/undo_rows.hpp"
#include "engine/sort/sort_files.hpp"
#include "engine/timeline/timeline.hpp"
#include "store/journal.hpp"

namespace orvane {

// Puts every file sort run `run` moved back to its name in the unsorted folder and its entry back
// into `timeline` (a companion file has none: it follows its media file again), newest move first, with the codes'
// entries the sort used up, then removes the folders the run created that are now
// empty. A file that changed since (size or modification time), or whose way back is taken,
// stays where it is and is named. A killed run's files are found where they are.
// The used-up entries come back with the first undo only.
Result<UndoOutcome> undo_sort(store::Journal& journal, std::int64_t run, Timeline& timeline);

}  // namespace orvane
