#pragma once
// The table of listed tasks: each one's progress, rate, elapsed time, time left and state.

#include <optional>
#include <string>

#include "tasks/state.hpp"
#include "tasks/task.hpp"

namespace orvane {

// The table of listed tasks, `height` tall; how tall its rows are in all (their names and
// statuses wrap), for the next frame to give it; nothing when the table was not drawn.
std::optional<float> task_table(const State& state, float height);

// The task table's narrowest readable width: its fixed columns whole, and room for a task name
// and a status beside them.
float task_table_min_width();

// A task's elapsed time as the task table shows it: whole minutes and seconds, each at least two
// digits ("01:01", "125:07"); "--:--" for a task whose progress has no start time.
std::string elapsed_text(std::optional<Clock::duration> elapsed);

}  // namespace orvane
