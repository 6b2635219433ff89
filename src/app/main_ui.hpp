#pragma once
// The application's one window, built again from the state in every frame with Dear ImGui: the
// layout of its views. The look it is drawn in (set_up_look) and the task table's elapsed time
// (elapsed_text) are declared with their views, in the headers included here.

#include <cstdint>

#include "app/task_table.hpp"
#include "app/theme.hpp"
#include "tasks/task.hpp"

struct ImDrawData;

namespace orvane {

// Builds this frame's window from `state`, between ImGui's NewFrame and Render. Its buttons and
// menu queue tasks; `user_accessible_tasks` holds the ready-made tasks of the task menu and is
// replaced by new ones after each choice.
void render_state(State& state, TaskList& user_accessible_tasks);

// A fingerprint of everything `data` draws: equal fingerprints, equal pictures. It lets the window
// skip rendering a frame that would repeat the picture on screen.
std::uint64_t picture_fingerprint(const ImDrawData& data);

}  // namespace orvane
