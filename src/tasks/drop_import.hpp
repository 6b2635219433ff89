#pragma once
// What a drop of files and folders onto the window starts: one import of exactly the dropped
// paths, asking the same keep-or-remove question as an import from the pickers.

#include <memory>

#include "tasks/task.hpp"

namespace orvane {

// The import of `dropped`: in the folders mode when any of them is a folder (everything below
// it is imported, and the dropped files beside it), else in the files mode.
std::unique_ptr<Task> import_for_drop(const PathList& dropped);

// Queues the import of `dropped`. Refused, with the reason left in the history as a task not
// started, while another import is listed (both would need the input folder) or when none of
// the paths exists.
Status queue_dropped_paths(State& state, const PathList& dropped);

}  // namespace orvane
