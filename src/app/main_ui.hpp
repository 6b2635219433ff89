#pragma once
// The application's one window, built again from the state in every frame with Dear ImGui.

#include <cstdint>
#include <optional>
#include <string>

#include "tasks/state.hpp"

struct ImDrawData;

namespace orvane {

// How the display maps the window: window coordinates per logical point (1 where the platform lays
// windows out in points, the monitor's content scale where it lays them out in pixels), and
// framebuffer pixels per window coordinate.
struct DisplayScale {
  float coordinates_per_point = 1.0f;
  float pixels_per_coordinate = 1.0f;
};

// Gives the current ImGui context the window's font, colour theme and sizes, everything 1.3 times
// its toolkit size; once, before the font atlas is built. Nothing changes them afterwards, so they
// need no re-applying in later frames.
void set_up_look(const DisplayScale& display);

// Builds this frame's window from `state`, between ImGui's NewFrame and Render. Its buttons and
// menu queue tasks; `user_accessible_tasks` holds the ready-made tasks of the task menu and is
// replaced by new ones after each choice.
void render_state(State& state, TaskList& user_accessible_tasks);

// A fingerprint of everything `data` draws: equal fingerprints, equal pictures. It lets the window
// skip rendering a frame that would repeat the picture on screen.
std::uint64_t picture_fingerprint(const ImDrawData& data);

// A task's elapsed time as the task table shows it: whole minutes and seconds, each at least two
// digits ("01:01", "125:07"); "--:--" for a task whose progress has no start time.
std::string elapsed_text(std::optional<Clock::duration> elapsed);

}  // namespace orvane
