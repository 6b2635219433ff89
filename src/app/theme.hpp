#pragma once
// The window's look: its font, its light colour theme and its sizes, and the palette and table
// style the views draw with.

#include <imgui.h>

namespace orvane {

// How the display maps the window: window coordinates per logical point (1 where the platform lays
// windows out in points, the monitor's content scale where it lays them out in pixels), and
// framebuffer pixels per window coordinate.
struct DisplayScale {
  float coordinates_per_point = 1.0f;
  float pixels_per_coordinate = 1.0f;
};

// Every size is this many times its toolkit size.
inline constexpr float kUiScale = 1.3f;

// The tables' borders and shaded alternate rows.
inline constexpr ImGuiTableFlags kTableFlags = ImGuiTableFlags_Borders | ImGuiTableFlags_RowBg;

// The theme's 26 colours, in the palette's order.
struct Palette {
  ImVec4 rosewater, flamingo, pink, mauve, red, maroon, peach, yellow, green, teal, sky, sapphire, blue, lavender,
      text, subtext1, subtext0, overlay2, overlay1, overlay0, surface2, surface1, surface0, base, mantle, crust;
};

// The theme's colours.
const Palette& palette();

// `colour` at opacity `alpha`.
ImVec4 with_alpha(ImVec4 colour, float alpha);

// Gives the current ImGui context the window's font, colour theme and sizes, everything 1.3 times
// its toolkit size; once, before the font atlas is built. Nothing changes them afterwards, so they
// need no re-applying in later frames.
void set_up_look(const DisplayScale& display);

}  // namespace orvane
