/*
 * Draws the session's ended tasks as a scrolling table, one row per outcome, in the order the
 * history gives them. history_table sets up the columns and history_row fills them in that same
 * order, leaving the last, with the error's causes, to history_detail_cell. It only reads the
 * state, so it can be redrawn in every frame.
 */
#include "app/history_view.hpp"

#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "app/theme.hpp"
#include "app/widgets.hpp"
#include "base/text.hpp"
#include "tasks/task.hpp"
#include "tasks/task_history.hpp"

namespace orvane {
namespace {

void history_detail_cell(const TaskOutcome& row) {
  ImGui::TableNextColumn();
  // 0 wraps at the column's right edge, so long messages make the row taller.
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(row.detail.c_str(), row.detail.c_str() + row.detail.size());
  for (const std::string& cause : row.causes) {
    const std::string text = "caused by: " + cause;
    ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
  }
  ImGui::PopTextWrapPos();
}

void history_row(const TaskOutcome& row) {
  ImGui::TableNextRow();
  const Palette& p = palette();
  const bool failed = row.outcome == Outcome::Failed;
  if (failed) ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg0, ImGui::GetColorU32(with_alpha(p.red, 0.15f)));
  text_cell(time_of_day_text(row.ended_at));
  wrapped_cell(row.task_name);
  ImGui::TableNextColumn();
  // Any outcome other than Failed and NotStarted is green.
  const ImVec4 colour = failed                                  ? p.red
                        : row.outcome == Outcome::NotStarted    ? p.peach
                                                                : p.green;
  std::string word = outcome_word(row.outcome);
  // Three repeats add " x3" to the word; a single one adds nothing.
  if (row.repeats > 1) word += fmt::format(" x{}", row.repeats);
  ImGui::TextColored(colour, "%s", word.c_str());
  text_cell(duration_text(row.duration));
  // A task without a count leaves the cell empty, which keeps it apart from one that handled 0
  // files.
  text_cell(row.files_handled ? fmt::format("{}", *row.files_handled) : std::string());
  history_detail_cell(row);
}

}  // namespace

void history_table(const State& state) {
  const auto& rows = state.history.newest_first();
  if (rows.empty()) {
    ImGui::TextDisabled("No task has ended yet.");
    return;
  }
  const float c = char_width();
  if (!ImGui::BeginTable("history", 6, kTableFlags | ImGuiTableFlags_ScrollY)) return;
  // Keeps the header row in view while the rows scroll.
  ImGui::TableSetupScrollFreeze(0, 1);
  ImGui::TableSetupColumn("Ended", ImGuiTableColumnFlags_WidthFixed, 8.0f * c);
  ImGui::TableSetupColumn("Task", ImGuiTableColumnFlags_WidthStretch, 1.0f);
  ImGui::TableSetupColumn("Outcome", ImGuiTableColumnFlags_WidthFixed, 12.0f * c);
  ImGui::TableSetupColumn("Took", ImGuiTableColumnFlags_WidthFixed, 10.0f * c);
  ImGui::TableSetupColumn("Files", ImGuiTableColumnFlags_WidthFixed, 6.0f * c);
  ImGui::TableSetupColumn("Details", ImGuiTableColumnFlags_WidthStretch, 2.0f);
  ImGui::TableHeadersRow();
  for (const TaskOutcome& row : rows) history_row(row);
  ImGui::EndTable();
}

}  // namespace orvane
