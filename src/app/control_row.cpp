/*
 * Draws the top row of buttons and turns clicks into queued tasks or open popups. The row wraps to
 * the window's width, and the two menus are drawn after it, below the buttons that opened them. A
 * click in the task menu queues nothing by itself: control_row returns the entry's position, and
 * take_menu_choice must get it while state.ready_made_tasks is still the list that was drawn.
 */
#include "app/control_row.hpp"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>

#include "app/widgets.hpp"
#include "desktop/task_builders.hpp"
#include "engine/sort/sort_files.hpp"
#include "tasks/backup_folders_task.hpp"
#include "tasks/import_media_task.hpp"
#include "tasks/save_report_task.hpp"
#include "tasks/task.hpp"
#include "tasks/task.hpp"

namespace orvane {
namespace {

constexpr const char* kTaskMenu = "task menu";
constexpr const char* kBackupMenu = "backup menu";

// Appended without the duplicate check, as sorting is (queue_sorting says why).
void queue_processing(State& state) { state.tasks.push_back(build_process_new_files_task()); }

// Lays buttons out left to right, starting a new line for a button that would cross the right edge.
class WrappingRow {
 public:
  // Must run directly before its button is drawn, since it measures from the last item. The text
  // from "##" on is left out of the width, as it is not shown.
  void place(const std::string& label) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float width = ImGui::CalcTextSize(label.c_str(), nullptr, true).x + 2.0f * style.FramePadding.x;
    if (!first_) {
      const float right = ImGui::GetItemRectMax().x + style.ItemSpacing.x + width;
      // ImGui starts a new line unless SameLine is called. With the last button ending at 300, a
      // spacing of 8 and a width of 100, the new one would end at 408: it stays on the line if the
      // edge is at 410 and wraps if it is at 400.
      if (right <= ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x) ImGui::SameLine();
    }
    first_ = false;
  }

 private:
  bool first_ = true;
};

bool row_button(WrappingRow& row, const std::string& label) {
  row.place(label);
  return ImGui::Button(label.c_str());
}

// The task menu's entries, all as wide as the widest; returns the position of the one clicked.
std::optional<std::size_t> task_menu(const TaskList& entries) {
  ImGui::PushStyleVar(ImGuiStyleVar_ButtonTextAlign, ImVec2(0.0f, 0.5f));
  // The names are measured in a first pass, because the widest must be known before the first
  // button is drawn.
  std::vector<std::string> names;
  float width = 0.0f;
  for (const auto& task : entries) {
    names.push_back(task->get_name());
    width = std::max(width, ImGui::CalcTextSize(names.back().c_str()).x);
  }
  width += 2.0f * ImGui::GetStyle().FramePadding.x;
  std::optional<std::size_t> chosen;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The position as id keeps entries of the same name apart.
    ImGui::PushID(static_cast<int>(i));
    if (ImGui::Button(names[i].c_str(), ImVec2(width, 0.0f))) {
      chosen = i;
      ImGui::CloseCurrentPopup();
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("task description");
    ImGui::PopID();
  }
  ImGui::PopStyleVar();
  return chosen;
}

}  // namespace

std::optional<std::size_t> control_row(State& state) {
  WrappingRow row;
  if (row_button(row, "> Tasks")) ImGui::OpenPopup(kTaskMenu);
  // Read at once, as the item rectangle is that of the latest item and the next button replaces
  // it.
  const ImVec2 below_menu_button(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y);
  if (row_button(row, "Clear Data")) add_unless_listed(state, build_reset_data_task());
  if (row_button(row, "Import Media")) add_unless_listed(state, std::make_unique<ImportMediaTask>(false));
  // Fixed ids keep each button the same widget while its count changes.
  if (row_button(row, fmt::format("Process {} from input###process", files_text(state.new_files.peek().size()))))
    queue_processing(state);
  if (row_button(row, fmt::format("Sort {} processed files###sort", files_text(state.unsorted_files.peek().size())))) {
    if (SaveLocationOptions* options = state.save_location_options.value_if_available())
      options->popup_open = true;
    else
      queue_sorting(state);  // a running sort holds the options: the dialog has nothing to show
  }
  if (row_button(row, "Save Report...")) add_unless_listed(state, std::make_unique<SaveReportTask>());
  if (row_button(row, "> Backups")) ImGui::OpenPopup(kBackupMenu);
  const ImVec2 below_backups_button(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y);
  ImGui::SetNextWindowPos(below_backups_button);
  if (ImGui::BeginPopup(kBackupMenu)) {
    if (ImGui::Selectable("add backup folder")) add_unless_listed(state, std::make_unique<AddBackupFolderTask>());
    if (ImGui::Selectable("remove backup folder", false,
                          state.backup_folders.peek().empty() ? ImGuiSelectableFlags_Disabled : 0))
      add_unless_listed(state, std::make_unique<RemoveBackupFolderTask>());
    ImGui::EndPopup();
  }
  std::optional<std::size_t> chosen;
  ImGui::SetNextWindowPos(below_menu_button);
  if (ImGui::BeginPopup(kTaskMenu)) {
    chosen = task_menu(state.ready_made_tasks);
    ImGui::EndPopup();
  }
  return chosen;
}

// `chosen` is not checked and must be a position in the list. The task is moved out before the
// list is replaced, which destroys the entries left in it; the replacement also removes the null
// pointer that the move leaves, which task_menu would dereference.
void take_menu_choice(State& state, std::size_t chosen) {
  std::unique_ptr<Task> task = std::move(state.ready_made_tasks[chosen]);
  state.ready_made_tasks = user_accessible_tasks();
  state.tasks.push_back(std::move(task));
}

}  // namespace orvane
