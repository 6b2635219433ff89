/*
 * Gives ImGui its look in one pass and holds the colour palette the views share. set_up_look()
 * adds the default font at its final size, resets the style, lets apply_theme() fill in colours
 * and corner radii from palette(), and scales the sizes last. It works on the current ImGui
 * context, so one must exist first. The palette is a single constant object, so a view can hold on
 * to the reference.
 */
#include "app/theme.hpp"

#include <cstdint>

#include <imgui.h>

namespace orvane {
namespace {

constexpr float kToolkitFontSize = 13.0f;  // the size the toolkit's own font and sizes are made for

// Takes 0xRRGGBB and returns opaque channels from 0 to 1: 0x1e66f5 gives 30/255, 102/255 and
// 245/255, about 0.12, 0.40 and 0.96.
ImVec4 rgb(std::uint32_t hex) {
  return ImVec4(static_cast<float>((hex >> 16) & 0xff) / 255.0f, static_cast<float>((hex >> 8) & 0xff) / 255.0f,
                static_cast<float>(hex & 0xff) / 255.0f, 1.0f);
}

// The light theme: dark text on the palette's base, surfaces for controls, blue for accents.
void apply_theme(ImGuiStyle& style) {
  const Palette& p = palette();
  ImVec4* c = style.Colors;
  c[ImGuiCol_Text] = p.text;
  c[ImGuiCol_TextDisabled] = p.overlay1;
  c[ImGuiCol_WindowBg] = p.base;
  // Fully transparent, so a child window shows the background of the window it sits in.
  c[ImGuiCol_ChildBg] = with_alpha(p.base, 0.0f);
  c[ImGuiCol_PopupBg] = p.base;
  c[ImGuiCol_Border] = p.surface1;
  c[ImGuiCol_BorderShadow] = with_alpha(p.crust, 0.0f);
  c[ImGuiCol_FrameBg] = p.surface0;
  c[ImGuiCol_FrameBgHovered] = p.surface1;
  c[ImGuiCol_FrameBgActive] = p.surface2;
  c[ImGuiCol_TitleBg] = p.mantle;
  c[ImGuiCol_TitleBgActive] = p.crust;
  c[ImGuiCol_TitleBgCollapsed] = p.mantle;
  c[ImGuiCol_MenuBarBg] = p.mantle;
  c[ImGuiCol_ScrollbarBg] = p.mantle;
  c[ImGuiCol_ScrollbarGrab] = p.surface1;
  c[ImGuiCol_ScrollbarGrabHovered] = p.surface2;
  c[ImGuiCol_ScrollbarGrabActive] = p.overlay0;
  c[ImGuiCol_CheckMark] = p.blue;
  c[ImGuiCol_SliderGrab] = p.blue;
  c[ImGuiCol_SliderGrabActive] = p.lavender;
  c[ImGuiCol_Button] = p.surface0;
  c[ImGuiCol_ButtonHovered] = p.surface1;
  c[ImGuiCol_ButtonActive] = p.surface2;
  c[ImGuiCol_Header] = p.surface0;
  c[ImGuiCol_HeaderHovered] = p.surface1;
  c[ImGuiCol_HeaderActive] = p.surface2;
  c[ImGuiCol_Separator] = p.surface1;
  c[ImGuiCol_SeparatorHovered] = p.lavender;
  c[ImGuiCol_SeparatorActive] = p.blue;
  c[ImGuiCol_ResizeGrip] = p.surface1;
  c[ImGuiCol_ResizeGripHovered] = p.lavender;
  c[ImGuiCol_ResizeGripActive] = p.blue;
  c[ImGuiCol_Tab] = p.surface0;
  c[ImGuiCol_TabHovered] = p.surface1;
  c[ImGuiCol_TabActive] = p.surface2;
  c[ImGuiCol_TabUnfocused] = p.mantle;
  c[ImGuiCol_TabUnfocusedActive] = p.surface0;
  c[ImGuiCol_PlotLines] = p.blue;
  c[ImGuiCol_PlotLinesHovered] = p.peach;
  // Progress bars carry their text on top of the fill: a light fill keeps the dark text readable.
  c[ImGuiCol_PlotHistogram] = with_alpha(p.blue, 0.35f);
  c[ImGuiCol_PlotHistogramHovered] = with_alpha(p.blue, 0.5f);
  c[ImGuiCol_TableHeaderBg] = p.crust;
  c[ImGuiCol_TableBorderStrong] = p.surface1;
  c[ImGuiCol_TableBorderLight] = p.surface0;
  // Plain rows let the window background through; only the alternate rows are tinted, which makes
  // the stripes.
  c[ImGuiCol_TableRowBg] = with_alpha(p.mantle, 0.0f);
  c[ImGuiCol_TableRowBgAlt] = with_alpha(p.mantle, 0.8f);
  c[ImGuiCol_TextSelectedBg] = with_alpha(p.blue, 0.35f);
  c[ImGuiCol_DragDropTarget] = p.peach;
  c[ImGuiCol_NavHighlight] = p.blue;
  c[ImGuiCol_NavWindowingHighlight] = p.lavender;
  c[ImGuiCol_NavWindowingDimBg] = with_alpha(p.overlay2, 0.2f);
  c[ImGuiCol_ModalWindowDimBg] = with_alpha(p.overlay2, 0.35f);
  // These radii are in unscaled toolkit units; set_up_look() multiplies them afterwards.
  style.WindowRounding = 6.0f;
  style.ChildRounding = 4.0f;
  style.FrameRounding = 4.0f;
  style.PopupRounding = 4.0f;
  style.GrabRounding = 4.0f;
}

}  // namespace

// Replaces the opacity rather than multiplying it, and works on a copy, so palette entries stay as
// they are.
ImVec4 with_alpha(ImVec4 colour, float alpha) {
  colour.w = alpha;
  return colour;
}

const Palette& palette() {
  // Filled by position: the values must keep the order of Palette's fields, since all have the
  // same type and a swap would still compile.
  static const Palette colours{
      rgb(0xdc8a78), rgb(0xdd7878), rgb(0xea76cb), rgb(0x8839ef), rgb(0xd20f39), rgb(0xe64553), rgb(0xfe640b),
      rgb(0xdf8e1d), rgb(0x40a02b), rgb(0x179299), rgb(0x04a5e5), rgb(0x209fb5), rgb(0x1e66f5), rgb(0x7287fd),
      rgb(0x4c4f69), rgb(0x5c5f77), rgb(0x6c6f85), rgb(0x7c7f93), rgb(0x8c8fa1), rgb(0x9ca0b0), rgb(0xacb0be),
      rgb(0xbcc0cc), rgb(0xccd0da), rgb(0xeff1f5), rgb(0xe6e9ef), rgb(0xdce0e8)};
  return colours;
}

void set_up_look(const DisplayScale& display) {
  ImGuiIO& io = ImGui::GetIO();
  ImFontConfig font;
  // Drawn at its final pixel size rather than magnified, so the text stays sharp.
  font.SizePixels = kToolkitFontSize * kUiScale * display.coordinates_per_point * display.pixels_per_coordinate;
  io.Fonts->AddFontDefault(&font);
  // Glyphs are made in framebuffer pixels but laid out in window coordinates, so the density is
  // divided out again. With 2 pixels per coordinate and 1 coordinate per point, the font is 33.8
  // pixels and displays 16.9 coordinates high.
  io.FontGlobalScale = 1.0f / display.pixels_per_coordinate;
  ImGuiStyle& style = ImGui::GetStyle();
  // ScaleAllSizes() multiplies whatever the style holds, so start from the toolkit's defaults.
  style = ImGuiStyle();
  apply_theme(style);
  // Must follow apply_theme(), or the radii would stay unscaled. Pixel density is left out because
  // layout is in window coordinates.
  style.ScaleAllSizes(kUiScale * display.coordinates_per_point);
}

}  // namespace orvane
