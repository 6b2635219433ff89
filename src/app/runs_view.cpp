/*
 * Draws the journal's runs as a table and turns the clicks in its rows into queued tasks. A button
 * in a row only stores that run's id in the RunsView, which the table shares with
 * undo_confirmation. That function takes a card check out of the view and queues it at once, but
 * keeps an undo there, behind a modal question, until the user answers. Both therefore need the
 * same RunsView, and undo_confirmation has to be called in every frame while a question is open.
 */
#include "app/runs_view.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>

#include "app/theme.hpp"
#include "app/widgets.hpp"
#include "base/text.hpp"
#include "engine/history/run_history.hpp"
#include "engine/journal/project_journal.hpp"
#include "store/journal.hpp"
#include "tasks/state.hpp"
#include "tasks/safe_to_format_task.hpp"
#include "tasks/undo_run_task.hpp"

namespace orvane {
namespace {

// Serves as both title and popup ID, so the open test, OpenPopup and BeginPopupModal must all be
// given this same string.
constexpr const char* kUndoRun = "Undo Run";
// Asks whether the import's cards may be formatted.
constexpr const char* kSafeToFormat = "Safe to format?";

void journal_run_row(RunsView& view, const store::RunRecord& run, bool undoable, bool read_cards) {
  ImGui::TableNextRow();
  const store::RunOutcome state = run_state(run);
  const bool failed = state == store::RunOutcome::failed || state == store::RunOutcome::interrupted;
  // Replaces this row's alternating shade, so it has to follow TableNextRow.
  if (failed) ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg0, ImGui::GetColorU32(with_alpha(palette().red, 0.15f)));
  text_cell(fmt::format("{}", run.id));
  text_cell(run_time_text(run.started_ms));
  text_cell(std::string(store::run_kind_name(run.kind)));
  ImGui::TableNextColumn();
  const std::string_view name = store::run_outcome_name(state);
  // A string_view need not end in a null character, so its length is passed along with it.
  ImGui::TextColored(failed                                  ? palette().red
                     : state == store::RunOutcome::finished ? palette().green
                                                            : palette().peach,
                     "%.*s", static_cast<int>(name.size()), name.data());
  text_cell(fmt::format("{}", run.files));
  wrapped_cell(lossy_utf8(run.detail));
  ImGui::TableNextColumn();
  // Button labels repeat from row to row; the run's id keeps their ImGui IDs apart.
  ImGui::PushID(static_cast<int>(run.id));
  if (undoable && ImGui::SmallButton("Undo")) view.undo_asked = run.id;
  // A run still in progress gets no card check button. SameLine is needed only when an Undo button
  // precedes it in the cell.
  if (read_cards && !run.running) {
    if (undoable) ImGui::SameLine();
    if (ImGui::SmallButton(kSafeToFormat)) view.format_asked = run.id;
  }
  ImGui::PopID();
}

}  // namespace

void journal_runs_table(const State& state, RunsView& view) {
  if (const auto damaged = damaged_journal_notice()) ImGui::TextColored(palette().red, "%s", damaged->c_str());
  if (const auto& why = state.journal_runs.unavailable()) {
    ImGui::TextDisabled("History of earlier runs and undo are unavailable: %s", why->c_str());
    return;
  }
  const auto& runs = state.journal_runs.runs();
  if (runs.empty()) {
    ImGui::TextDisabled("The journal holds no run yet.");
    return;
  }
  const auto undoable = state.journal_runs.newest_undoable();
  const float c = char_width();
  if (!ImGui::BeginTable("journal", 7, kTableFlags | ImGuiTableFlags_ScrollY)) return;
  ImGui::TableSetupScrollFreeze(0, 1);
  ImGui::TableSetupColumn("Run", ImGuiTableColumnFlags_WidthFixed, 4.0f * c);
  ImGui::TableSetupColumn("Started", ImGuiTableColumnFlags_WidthFixed, 16.0f * c);
  ImGui::TableSetupColumn("Kind", ImGuiTableColumnFlags_WidthFixed, 7.0f * c);
  ImGui::TableSetupColumn("Outcome", ImGuiTableColumnFlags_WidthFixed, 13.0f * c);
  ImGui::TableSetupColumn("Files", ImGuiTableColumnFlags_WidthFixed, 6.0f * c);
  ImGui::TableSetupColumn("Details", ImGuiTableColumnFlags_WidthStretch, 1.0f);
  ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 24.0f * c);
  ImGui::TableHeadersRow();
  // An empty `undoable` equals no id, so no row then gets an Undo button.
  for (const store::RunRecord& run : runs)
    journal_run_row(view, run, undoable == run.id, state.journal_runs.read_cards(run.id));
  ImGui::EndTable();
}

void undo_confirmation(State& state, RunsView& view) {
  // Taking the id and clearing it in one step queues one task per click. It stands before the
  // early return below because a card check needs no pending undo.
  if (const auto run = std::exchange(view.format_asked, std::nullopt))
    add_unless_listed(state, std::make_unique<SafeToFormatTask>(*run));
  const std::optional<std::int64_t> asked = view.undo_asked;
  if (!asked) return;
  // Opened here rather than at the row's button, since ImGui derives popup IDs from the ID stack
  // and the row pushes its own.
  if (!ImGui::IsPopupOpen(kUndoRun)) ImGui::OpenPopup(kUndoRun);
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal(kUndoRun, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImGui::Text("Undo run %lld?", static_cast<long long>(*asked));
  ImGui::TextUnformatted(
      "A sort's files go back to the processing folder; an import's working copies are removed\n"
      "where their originals are still there. Backups, and files changed since, stay where they are.");
  const bool confirmed = ImGui::Button("Undo");
  ImGui::SameLine();
  // Either answer, or Escape, clears the stored id; left set, it would open the popup again in the
  // next frame.
  if (confirmed || ImGui::Button("Cancel") || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
    if (confirmed) add_unless_listed(state, std::make_unique<UndoRunTask>(*asked));
    view.undo_asked.reset();
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

}  // namespace orvane
