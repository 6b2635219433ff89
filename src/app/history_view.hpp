#pragma once
// The History tab: how each task of this session ended, newest first, failures in red.

#include "tasks/state.hpp"

namespace orvane {

// The session's ended tasks in a table that fills the tab; a line saying so while none has ended.
void history_table(const State& state);

}  // namespace orvane
