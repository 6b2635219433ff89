/*
 * Draws two tables from the application's state: the folders, file counts and timeline with the
 * task holding each, and the command pool's processes. The state grid's rows read their values
 * with peek and end in the same borrower cell, so a value stays visible while a task has it.
 * Folder links open the folder in the system's file manager. The width function measures the same
 * texts the grid draws and has to change along with them.
 */
#include "app/state_grid.hpp"

#include <cstddef>
#include <initializer_list>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "app/theme.hpp"
#include "app/widgets.hpp"
#include "base/text.hpp"
#include "core/val_hold.hpp"
#include "platform/platform.hpp"
#include "tasks/task.hpp"

namespace orvane {
namespace {

// Limits the folder links' text and also sizes the middle column in state_grid_width.
constexpr std::size_t kFolderTextLength = 30;

// Grids whose columns fit their contents.
constexpr ImGuiTableFlags kGridFlags = kTableFlags | ImGuiTableFlags_SizingFixedFit;

// Shows the id modulo 999, as the task table does, so the two can be matched by eye: task 1000
// reads 1 in both. The cell stays empty when nothing has borrowed the value.
template <class T>
void borrower_cell(const ValueHolder<T>& holder) {
  const auto borrower = holder.borrower();
  text_cell(borrower ? fmt::format("{}", *borrower % 999) : std::string());
}

// The link's text is shortened, but a click opens the full path. The label serves as ID scope, so
// two folders with the same text remain separate links.
void folder_row(const char* label, const ValueHolder<Path>& holder) {
  ImGui::TableNextRow();
  text_cell(label);
  ImGui::TableNextColumn();
  ImGui::PushID(label);
  // A file manager that cannot be started leaves nothing to do.
  if (link(truncate_front(display_text(holder.peek()), kFolderTextLength)))
    platform::open_with_default_handler(holder.peek().string());
  ImGui::PopID();
  borrower_cell(holder);
}

// The backup folders every import copies into: the one folder as a link, or how many there are
// with the whole list under the mouse.
void backup_row(const ValueHolder<PathList>& holder) {
  const PathList& folders = holder.peek();
  ImGui::TableNextRow();
  text_cell("backup folders");
  ImGui::TableNextColumn();
  if (folders.empty()) {
    ImGui::TextDisabled("none");
  } else if (folders.size() == 1) {
    ImGui::PushID("backup folders");
    if (link(truncate_front(display_text(folders.front()), kFolderTextLength)))
      platform::open_with_default_handler(folders.front().string());
    ImGui::PopID();
  } else {
    ImGui::TextUnformatted(fmt::format("{} folders", folders.size()).c_str());
    // Refers to the item drawn last, the folder count, so nothing may be drawn between the two.
    if (ImGui::IsItemHovered()) {
      std::string list;
      for (const Path& folder : folders) list += display_text(folder) + "\n";
      // Passed through "%s" because a folder's name may contain a percent sign.
      ImGui::SetTooltip("%s", list.c_str());
    }
  }
  borrower_cell(holder);
}

template <class T>
void count_row(const char* label, const ValueHolder<T>& holder, const std::string& count) {
  ImGui::TableNextRow();
  text_cell(label);
  text_cell(count);
  borrower_cell(holder);
}

// Columns must be declared before the first row, and there must be as many titles as the caller
// gave BeginTable: 3 for the state grid, 4 for the pool.
void header_row(std::initializer_list<const char*> titles) {
  for (const char* title : titles) ImGui::TableSetupColumn(title);
  ImGui::TableHeadersRow();
}

}  // namespace

void state_grid(const State& state) {
  if (!ImGui::BeginTable("state grid", 3, kGridFlags)) return;
  header_row({"Value", "State", "Task ID"});
  folder_row("input folder", state.input_folder);
  folder_row("processing folder", state.unsorted_folder);
  folder_row("output folder", state.output_folder);
  backup_row(state.backup_folders);
  count_row("no. unprocessed files:", state.new_files, files_text(state.new_files.peek().size()));
  count_row("no. processed, ready to be sorted files:", state.unsorted_files,
            files_text(state.unsorted_files.peek().size()));
  count_row("timeline:", state.timeline, fmt::format("{} timeline entries", state.timeline.peek().entries.size()));
  ImGui::EndTable();
}

void pool_table(State& state) {
  // Refreshed before BeginTable, so the figures are brought up to date even in a frame where the
  // table is not drawn.
  state.command_pool_ui.refresh();
  if (!ImGui::BeginTable("command pool", 4, kGridFlags)) return;
  header_row({"Command", "Task Id", "busy", "idle"});
  for (const auto& row : state.command_pool_ui.rows()) {
    ImGui::TableNextRow();
    text_cell(std::string(row.command));
    text_cell(row.task_id);
    text_cell(fmt::format("{}", row.counts.busy));
    text_cell(fmt::format("{}", row.counts.idle));
  }
  ImGui::EndTable();
}

// Adds up the longest label, 30 wide letters for a folder and the last column's title. The padding
// is 6 because each of the 3 columns has it on both sides.
float state_grid_width() {
  const ImGuiStyle& style = ImGui::GetStyle();
  return ImGui::CalcTextSize("no. processed, ready to be sorted files:").x +
         ImGui::CalcTextSize(std::string(kFolderTextLength, 'M').c_str()).x + ImGui::CalcTextSize("Task ID").x +
         6.0f * style.CellPadding.x + style.ScrollbarSize;
}

}  // namespace orvane
