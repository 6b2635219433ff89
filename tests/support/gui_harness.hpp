#pragma once
// Drives Dear ImGui without a window: a context with a display size and a built font atlas, frames
// with a fixed time step, mouse clicks, and the text each frame puts on screen, read back from the
// glyphs in its draw lists.

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>

#include "app/main_ui.hpp"

namespace orvane::testing {

// Text drawn in one piece: glyphs on one line at their font's own spacing.
struct TextRun {
  std::string text;
  ImVec2 min;
  ImVec2 max;
  int list = 0;  // the draw list (window) it was drawn into
  ImU32 colour = 0;  // of its first glyph
  ImVec2 centre() const { return ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2); }
};

class GuiHarness {
 public:
  explicit GuiHarness(ImVec2 display_size = ImVec2(1600, 1000)) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = display_size;
    set_up_look(DisplayScale{});
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  }
  ~GuiHarness() { ImGui::DestroyContext(); }
  GuiHarness(const GuiHarness&) = delete;
  GuiHarness& operator=(const GuiHarness&) = delete;

  // One frame of `build`; afterwards runs() holds the text it drew.
  void frame(const std::function<void()>& build) {
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    build();
    ImGui::Render();
    read_text();
  }

  // Clicks at the centre of the frontmost run reading `text`, pressing in one frame and releasing in
  // the next, as a hand on a mouse does.
  void click(std::string_view text, const std::function<void()>& build) { click_at(frontmost(text).centre(), build); }

  void click_at(ImVec2 position, const std::function<void()>& build) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = position;
    io.MouseDown[0] = true;
    frame(build);
    io.MouseDown[0] = false;
    frame(build);
  }

  // Rests the mouse on `text` for two frames: a tooltip measures itself in the first.
  void hover(std::string_view text, const std::function<void()>& build) {
    ImGui::GetIO().MousePos = frontmost(text).centre();
    frame(build);
    frame(build);
  }

  const std::vector<TextRun>& runs() const { return runs_; }

  bool shows(std::string_view text) const { return find(text) != nullptr; }

  // The first run reading `text`, top to bottom and left to right.
  const TextRun* find(std::string_view text) const {
    const auto found = std::ranges::find_if(runs_, [&](const TextRun& run) { return run.text == text; });
    return found == runs_.end() ? nullptr : &*found;
  }

  const TextRun& at(std::string_view text) const {
    if (const TextRun* run = find(text)) return *run;
    throw std::runtime_error("not on screen: " + std::string(text));
  }

  // The run reading `text` that the mouse would reach: the one in the last-drawn window (popups and
  // dialogs come after the windows below them).
  const TextRun& frontmost(std::string_view text) const {
    const TextRun* front = &at(text);
    for (const TextRun& run : runs_)
      if (run.text == text && run.list > front->list) front = &run;
    return *front;
  }

  // The runs of the same window as the first run reading `text` whose tops lie within half a line
  // of its top (a table row: texts in frames sit a little lower), left to right.
  std::vector<std::string> row_of(std::string_view text) const {
    const TextRun& anchor = at(text);
    const float half_line = ImGui::GetTextLineHeight() / 2;
    std::vector<std::string> row;
    for (const TextRun& run : runs_)
      if (run.list == anchor.list && std::abs(run.min.y - anchor.min.y) < half_line) row.push_back(run.text);
    return row;
  }

 private:
  struct PlacedGlyph {
    float pen_x;
    float top;
    const ImFontGlyph* glyph;
    ImU32 colour;
  };

  // A glyph is a quad whose first corner carries the glyph's top-left atlas coordinates and whose
  // third carries its bottom-right ones; the pen position and line top follow from its offsets.
  void read_text() {
    runs_.clear();
    const ImFont* font = ImGui::GetFont();
    std::map<std::pair<float, float>, const ImFontGlyph*> by_corner;
    for (const ImFontGlyph& glyph : font->Glyphs)
      if (glyph.Visible) by_corner.emplace(std::pair(glyph.U0, glyph.V0), &glyph);
    const float scale = ImGui::GetFontSize() / font->FontSize;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int list = 0; list < data->CmdListsCount; ++list) {
      const ImVector<ImDrawVert>& vertices = data->CmdLists[list]->VtxBuffer;
      std::map<float, std::vector<PlacedGlyph>> lines;
      for (int v = 0; v + 2 < vertices.Size; ++v) {
        const auto found = by_corner.find(std::pair(vertices[v].uv.x, vertices[v].uv.y));
        if (found == by_corner.end()) continue;
        const ImFontGlyph* glyph = found->second;
        if (vertices[v + 2].uv.x != glyph->U1 || vertices[v + 2].uv.y != glyph->V1) continue;
        const float top = vertices[v].pos.y - glyph->Y0 * scale;
        lines[std::round(top)].push_back(
            PlacedGlyph{vertices[v].pos.x - glyph->X0 * scale, top, glyph, vertices[v].col});
      }
      for (auto& [top, glyphs] : lines) split_runs(glyphs, list, scale);
    }
    std::ranges::sort(runs_, [](const TextRun& a, const TextRun& b) {
      return std::pair(a.min.y, a.min.x) < std::pair(b.min.y, b.min.x);
    });
  }

  // The default font's glyphs lie within the first 256 code points: one or two bytes of UTF-8.
  static void append_utf8(std::string& text, unsigned codepoint) {
    if (codepoint < 0x80) {
      text += static_cast<char>(codepoint);
      return;
    }
    text += static_cast<char>(0xC0 | (codepoint >> 6));
    text += static_cast<char>(0x80 | (codepoint & 0x3F));
  }

  // Glyphs that follow each other at their advance, or one space apart, are one run.
  void split_runs(std::vector<PlacedGlyph>& glyphs, int list, float scale) {
    std::ranges::sort(glyphs, {}, &PlacedGlyph::pen_x);
    const float space = ImGui::GetFont()->FindGlyph(' ')->AdvanceX * scale;
    const float height = ImGui::GetFontSize();
    float expected = -1e9f;
    for (const PlacedGlyph& placed : glyphs) {
      const float gap = placed.pen_x - expected;
      if (std::abs(gap - space) < 0.5f) {
        runs_.back().text += ' ';
      } else if (std::abs(gap) >= 0.5f) {
        runs_.push_back(TextRun{"", ImVec2(placed.pen_x, placed.top), ImVec2(placed.pen_x, placed.top + height), list,
                                placed.colour});
      }
      TextRun& run = runs_.back();
      append_utf8(run.text, placed.glyph->Codepoint);
      expected = placed.pen_x + placed.glyph->AdvanceX * scale;
      run.max.x = expected;
    }
  }

  std::vector<TextRun> runs_;
};

}  // namespace orvane::testing
