#include "app/main_ui.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include <imgui.h>

#include "app/bottom_bar.hpp"
#include "app/clocks_view.hpp"
#include "app/control_row.hpp"
#include "app/history_view.hpp"
#include "app/runs_view.hpp"
#include "app/slate_view.hpp"
#include "app/sorting_dialog.hpp"
#include "app/state_grid.hpp"
#include "app/task_table.hpp"
#include "app/theme.hpp"
#include "tasks/task.hpp"
#include "tasks/task_history.hpp"

namespace orvane {
namespace {

constexpr const char* kHistoryTab = "History";
// Where the window remembers the newest failure it has drawn attention to.
constexpr const char* kSeenFailureKey = "seen failure";

// The newest failure's sequence number, 0 when nothing has failed.
std::uint64_t newest_failure(const TaskHistory& history) {
  for (const TaskOutcome& row : history.newest_first())
    if (row.outcome == Outcome::Failed) return row.sequence;
  return 0;
}

// The session's history, the journal's runs and the clock report, as tabs below the task table,
// each list filling its tab. A new failure brings the history to the front, so no failure goes
// unseen.
void report_tabs(State& state, WindowViews& views) {
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID seen_key = ImGui::GetID(kSeenFailureKey);
  const auto failure = static_cast<int>(newest_failure(state.history) & 0x7fffffff);
  const bool new_failure = failure != storage->GetInt(seen_key, 0);
  storage->SetInt(seen_key, failure);
  if (!ImGui::BeginTabBar("reports")) return;
  if (ImGui::BeginTabItem(kHistoryTab, nullptr, new_failure ? ImGuiTabItemFlags_SetSelected : 0)) {
    history_table(state);
    ImGui::EndTabItem();
  }
  if (ImGui::BeginTabItem("Runs")) {
    ImGui::TextUnformatted("Runs in the journal (every session)");
    journal_runs_table(state, views.runs);
    ImGui::EndTabItem();
  }
  if (ImGui::BeginTabItem("Clocks")) {
    ImGui::BeginChild("clocks section");
    clocks_section(state, views.clocks);
    ImGui::EndChild();
    ImGui::EndTabItem();
  }
  if (ImGui::BeginTabItem("Slate")) {
    window_slate().draw();
    ImGui::EndTabItem();
  }
  ImGui::EndTabBar();
}

// The task table above the report tabs: as tall as its rows were in the last frame (the header
// alone while no task is listed), up to 40% of the height, beyond which it scrolls; the tabs take
// the rest.
void central_area(State& state, WindowViews& views, float height) {
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID rows_key = ImGui::GetID("task rows height");
  const float rows = storage->GetFloat(rows_key, ImGui::GetFrameHeightWithSpacing());
  const float task_height = std::min(rows + 2.0f, std::max(0.4f * height, 2.0f * ImGui::GetFrameHeightWithSpacing()));
  if (const auto drawn = task_table(state, task_height)) storage->SetFloat(rows_key, *drawn);
  ImGui::BeginChild("reports", ImVec2(0.0f, std::max(height - task_height - ImGui::GetStyle().ItemSpacing.y, 0.0f)));
  report_tabs(state, views);
  ImGui::EndChild();
}

void side_panel_contents(State& state) {
  state_grid(state);
  ImGui::Dummy(ImVec2(0.0f, 6.0f * kUiScale));
  ImGui::Separator();
  pool_table(state);
}

// The state grid and pool table on the left, the central area beside them, split by a border
// the user can drag. A wider window widens the central area.
void side_by_side(State& state, WindowViews& views, float height, float side_width) {
  if (!ImGui::BeginTable("panels", 2, ImGuiTableFlags_Resizable | ImGuiTableFlags_BordersInnerV)) return;
  ImGui::TableSetupColumn("side panel", ImGuiTableColumnFlags_WidthFixed, side_width);
  ImGui::TableSetupColumn("central area", ImGuiTableColumnFlags_WidthStretch);
  ImGui::TableNextColumn();
  // A panel dragged narrower than its grid scrolls sideways rather than cut its rows.
  ImGui::BeginChild("side panel", ImVec2(0.0f, height), false, ImGuiWindowFlags_HorizontalScrollbar);
  side_panel_contents(state);
  ImGui::EndChild();
  ImGui::TableNextColumn();
  central_area(state, views, height);
  ImGui::EndTable();
}

// A window too narrow for both side by side: the state grid and the pool table across the top,
// the central area below, each at the window's whole width.
void stacked(State& state, WindowViews& views, float height) {
  const float top = ImGui::GetCursorPosY();
  const ImGuiStyle& style = ImGui::GetStyle();
  const float grid_height = 8.0f * (ImGui::GetTextLineHeight() + 2.0f * style.CellPadding.y + 1.0f) +
                            style.ScrollbarSize;
  if (ImGui::BeginTable("panels", 2, ImGuiTableFlags_BordersInnerV)) {
    ImGui::TableSetupColumn("state", ImGuiTableColumnFlags_WidthFixed, state_grid_width());
    ImGui::TableSetupColumn("command pool", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableNextColumn();
    state_grid(state);
    ImGui::TableNextColumn();
    ImGui::BeginChild("command pool", ImVec2(0.0f, grid_height), false, ImGuiWindowFlags_HorizontalScrollbar);
    pool_table(state);
    ImGui::EndChild();
    ImGui::EndTable();
  }
  central_area(state, views, std::max(height - (ImGui::GetCursorPosY() - top), 0.0f));
}

void panels(State& state, WindowViews& views, float height) {
  const float side_width = state_grid_width();
  if (ImGui::GetContentRegionAvail().x >= side_width + task_table_min_width())
    side_by_side(state, views, height, side_width);
  else
    stacked(state, views, height);
}

}  // namespace

std::uint64_t picture_fingerprint(const ImDrawData& data) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  auto mix = [&hash](const void* bytes, std::size_t size) {
    const auto* byte = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ byte[i]) * 1099511628211ull;
  };
  mix(&data.DisplaySize, sizeof data.DisplaySize);
  mix(&data.FramebufferScale, sizeof data.FramebufferScale);
  for (int i = 0; i < data.CmdListsCount; ++i) {
    const ImDrawList& list = *data.CmdLists[i];
    mix(list.VtxBuffer.Data, static_cast<std::size_t>(list.VtxBuffer.size_in_bytes()));
    mix(list.IdxBuffer.Data, static_cast<std::size_t>(list.IdxBuffer.size_in_bytes()));
    for (const ImDrawCmd& command : list.CmdBuffer) {
      mix(&command.ClipRect, sizeof command.ClipRect);
      mix(&command.TextureId, sizeof command.TextureId);
      mix(&command.VtxOffset, sizeof command.VtxOffset);
      mix(&command.IdxOffset, sizeof command.IdxOffset);
      mix(&command.ElemCount, sizeof command.ElemCount);
    }
  }
  return hash;
}

void render_state(State& state, WindowViews& views) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->WorkPos);
  ImGui::SetNextWindowSize(viewport->WorkSize);
  constexpr ImGuiWindowFlags kWholeWindow = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                            ImGuiWindowFlags_NoSavedSettings |
                                            ImGuiWindowFlags_NoBringToFrontOnFocus;
  // Edge to edge, without the frame of a window inside the window.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::Begin("Orvane File Sorter", nullptr, kWholeWindow);
  ImGui::PopStyleVar(2);
  const float bottom_bar_height = bottom_bar();
  if (const auto chosen = control_row(state)) take_menu_choice(state, *chosen);
  ImGui::Separator();
  panels(state, views, ImGui::GetContentRegionAvail().y - bottom_bar_height);
  sorting_options_dialog(state);
  undo_confirmation(state, views.runs);
  device_rename_dialog(state, views.clocks);
  ImGui::End();
}

}  // namespace orvane
