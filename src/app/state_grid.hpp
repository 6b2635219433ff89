#pragma once
// The side panel's tables: the state grid (the working and backup folders, the file counts and the
// timeline, each with the task that holds it) and the command pool's table.

#include "tasks/state.hpp"

namespace orvane {

// The folders and counts, each with the ID of the task that has borrowed it.
void state_grid(const State& state);

// The command pool's processes of each command, by task, busy and idle; refreshes its figures first.
void pool_table(State& state);

// The state grid's widest row.
float state_grid_width();

}  // namespace orvane
