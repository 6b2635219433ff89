/*
 * Draws text cells, wrapped text and links with Dear ImGui, and appends tasks to the state's list.
 * The drawing functions work on the current ImGui window, and the cell ones on its current table,
 * so both must have been begun. Strings go in unformatted, so a percent sign in a path shows as it
 * is.
 */
#include "app/widgets.hpp"

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>

#include "app/theme.hpp"
#include "base/text.hpp"
#include "desktop/task_builders.hpp"
#include "tasks/task.hpp"
#include "tasks/task.hpp"

namespace orvane {

void add_unless_listed(State& state, std::unique_ptr<Task> task) {
  static_cast<void>(add_task_without_duplicate(state, std::move(task)));
}

void queue_sorting(State& state) { state.tasks.push_back(build_process_unsorted_files_task()); }

std::string files_text(std::size_t count) { return fmt::format("{} files", count); }

std::string display_text(const Path& path) { return lossy_utf8(path.string()); }

bool link(const std::string& text) {
  if (text.empty()) return false;  // nothing to click (a folder not set yet)
  const ImVec2 size = ImGui::CalcTextSize(text.c_str(), text.c_str() + text.size());
  // ImGui tells buttons apart by id, and this one is fixed, so several links in one window need id
  // scopes pushed by the caller. The hover and rectangle queries below refer to the last item, so
  // no other item may come between.
  const bool clicked = ImGui::InvisibleButton("link", size);
  const bool hovered = ImGui::IsItemHovered();
  const ImU32 colour = ImGui::GetColorU32(hovered ? palette().sapphire : palette().blue);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 min = ImGui::GetItemRectMin();
  draw->AddText(min, colour, text.c_str(), text.c_str() + text.size());
  if (hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const float underline = ImGui::GetItemRectMax().y - 1.0f;
    draw->AddLine(ImVec2(min.x, underline), ImVec2(min.x + size.x, underline), colour);
  }
  return clicked;
}

void text_cell(const std::string& text) {
  ImGui::TableNextColumn();
  ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
}

void wrapped_text(const std::string& text) {
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
  ImGui::PopTextWrapPos();
}

void wrapped_cell(const std::string& text) {
  ImGui::TableNextColumn();
  wrapped_text(text);
}

float char_width() { return ImGui::CalcTextSize("0").x; }

}  // namespace orvane
