/*
 * Draws one row for each task that is not silent, in a table that scrolls below a fixed header. A
 * row takes one of three forms, finished, running or waiting, and each form fills the same
 * columns. The table also measures the full height of its rows and returns it, so that the caller
 * can size it in the next frame.
 */
#include "app/task_table.hpp"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "app/theme.hpp"
#include "app/widgets.hpp"
#include "core/progress_meter.hpp"
#include "tasks/task.hpp"
#include "tasks/task.hpp"

namespace orvane {
namespace {

// Takes 0 to 100 and clamps only the bar: 150 fills it just as 100 does, while `text` is shown as
// given. The width of -FLT_MIN stretches the bar to the cell's right edge.
void progress_cell(double percent, const std::string& text) {
  ImGui::TableNextColumn();
  ImGui::ProgressBar(static_cast<float>(std::clamp(percent / 100.0, 0.0, 1.0)), ImVec2(-FLT_MIN, 0.0f),
                     text.c_str());
}

// Each branch must fill exactly five cells, empty ones included, or the ID after them would land
// in the wrong column. `rate` may be empty for a running task, which leaves its rate and time left
// blank.
void task_row(const Task& task, const std::optional<RateEstimate>& rate) {
  const TaskProgress progress = task.get_progress();
  ImGui::TableNextRow();
  wrapped_cell(task.get_name());
  if (task.is_finished()) {
    progress_cell(100.0, "100%");
    text_cell("");
    text_cell("");
    text_cell("");
    text_cell("Finished");
  } else if (task.is_running()) {
    progress_cell(progress.percent(), fmt::format("{:.1f}%", progress.percent()));
    wrapped_cell(rate ? rate_text(*rate) : std::string());
    text_cell(elapsed_text(progress.elapsed()));
    text_cell(rate ? time_left_text(*rate) : std::string());
    wrapped_cell(progress.status_text());
  } else {
    progress_cell(0.0, "0%");
    text_cell("");
    text_cell("--:--");
    text_cell("");
    text_cell("Waiting");
    if (const std::string status = progress.status_text(); !status.empty()) {
      // Keeps the status in the State cell, beside "Waiting", instead of starting a new line.
      ImGui::SameLine();
      ImGui::TextDisabled("%s", status.c_str());
    }
  }
  text_cell(fmt::format("{}", task.get_id() % 999));
}

}  // namespace

// The first five numbers are the fixed column widths set in task_table and must follow them; the
// two 24s are for Task and State. That makes 92 characters, plus padding for 7 columns and the
// scrollbar.
float task_table_min_width() {
  const float cell_padding = 2.0f * ImGui::GetStyle().CellPadding.x;
  return (9.0f + 13.0f + 7.0f + 11.0f + 4.0f + 2.0f * 24.0f) * char_width() + 7.0f * cell_padding +
         ImGui::GetStyle().ScrollbarSize;
}

// The stretching columns share what the fixed ones leave; long names and statuses wrap rather
// than push the table sideways.
std::optional<float> task_table(const State& state, float height) {
  const float c = char_width();
  if (!ImGui::BeginTable("tasks", 7, kTableFlags | ImGuiTableFlags_ScrollY, ImVec2(0.0f, height))) return std::nullopt;
  ImGui::TableSetupScrollFreeze(0, 1);
  ImGui::TableSetupColumn("Task", ImGuiTableColumnFlags_WidthStretch, 1.0f);
  ImGui::TableSetupColumn("Progress", ImGuiTableColumnFlags_WidthFixed, 9.0f * c);
  ImGui::TableSetupColumn("Rate", ImGuiTableColumnFlags_WidthFixed, 13.0f * c);
  ImGui::TableSetupColumn("Elapsed", ImGuiTableColumnFlags_WidthFixed, 7.0f * c);
  ImGui::TableSetupColumn("Left", ImGuiTableColumnFlags_WidthFixed, 11.0f * c);
  ImGui::TableSetupColumn("State", ImGuiTableColumnFlags_WidthStretch, 1.0f);
  ImGui::TableSetupColumn("ID", ImGuiTableColumnFlags_WidthFixed, 4.0f * c);
  ImGui::TableHeadersRow();
  for (const auto& task : state.tasks)
    if (!task->silent()) task_row(*task, rate_of(state, *task));
  ImGui::TableNextRow();  // ends the last row: the cursor is now below every row
  // Has to be read before EndTable, while the scrolling table is still the current window. The
  // position counts from the top of the content, so scrolling does not change it.
  const float rows = ImGui::GetCursorPosY();
  ImGui::EndTable();
  return rows;
}

// Fractions of a second are dropped and minutes never roll over into hours: 3725.9 seconds gives
// "62:05".
std::string elapsed_text(std::optional<Clock::duration> elapsed) {
  if (!elapsed) return "--:--";
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*elapsed).count();
  return fmt::format("{:02}:{:02}", seconds / 60, seconds % 60);
}

}  // namespace orvane
