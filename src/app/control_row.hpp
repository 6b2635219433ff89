#pragma once
// The row of controls across the top of the window: the task menu, the buttons that queue the
// main tasks, and the backups menu.

#include <cstddef>
#include <optional>

#include "tasks/task.hpp"
#include "tasks/task.hpp"

namespace orvane {

// The menu of the state's ready-made tasks and the buttons that queue tasks; returns the position
// of the menu entry chosen.
std::optional<std::size_t> control_row(State& state);

// Queues the chosen ready-made task and replaces the menu's tasks by new ones.
void take_menu_choice(State& state, std::size_t chosen);

}  // namespace orvane
