#pragma once
// The application's one window, built again from the state in every frame with Dear ImGui: the
// layout of its views. The look it is drawn in (set_up_look) and the task table's elapsed time
// (elapsed_text) are declared with their views, in the headers included here.

#include <cstdint>

#include "app/clocks_view.hpp"
#include "app/runs_view.hpp"
#include "app/task_table.hpp"
#include "app/theme.hpp"
#include "tasks/task.hpp"

struct ImDrawData;

namespace orvane {

// What the window's views keep between frames of their own: nothing of it is the application's.
struct WindowViews {
  ClocksView clocks;
  RunsView runs;
};

// Builds this frame's window from `state` and `views`, between ImGui's NewFrame and Render. Its
// buttons and the task menu (the state's ready-made tasks) queue tasks.
void render_state(State& state, WindowViews& views);

// A fingerprint of everything `data` draws: equal fingerprints, equal pictures. It lets the window
// skip rendering a frame that would repeat the picture on screen.
std::uint64_t picture_fingerprint(const ImDrawData& data);

}  // namespace orvane
