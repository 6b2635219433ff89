#include "app/main_ui.hpp"
#include "app/slate_view.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>

#include "base/text.hpp"
#include "core/progress_meter.hpp"
#include "build_settings.hpp"
#include "platform/platform.hpp"
#include "dialogs/dialogs.hpp"
#include "tasks/import_media_task.hpp"
#include "tasks/backup_folders_task.hpp"
#include "tasks/run_history.hpp"
#include "tasks/save_report_task.hpp"
#include "tasks/rename_device_task.hpp"
#include "tasks/task_builders.hpp"
#include "tasks/undo_run_task.hpp"
#include "version.hpp"

namespace orvane {
namespace {

constexpr float kUiScale = 1.3f;
constexpr float kToolkitFontSize = 13.0f;  // the size the toolkit's own font and sizes are made for
constexpr std::size_t kFolderTextLength = 30;
constexpr const char* kTaskMenu = "task menu";
constexpr const char* kBackupMenu = "backup menu";
constexpr const char* kSortingOptions = "Sorting Options";

// The theme's 26 colours, in the palette's order.
struct Palette {
  ImVec4 rosewater, flamingo, pink, mauve, red, maroon, peach, yellow, green, teal, sky, sapphire, blue, lavender,
      text, subtext1, subtext0, overlay2, overlay1, overlay0, surface2, surface1, surface0, base, mantle, crust;
};

ImVec4 rgb(std::uint32_t hex) {
  return ImVec4(static_cast<float>((hex >> 16) & 0xff) / 255.0f, static_cast<float>((hex >> 8) & 0xff) / 255.0f,
                static_cast<float>(hex & 0xff) / 255.0f, 1.0f);
}

ImVec4 with_alpha(ImVec4 colour, float alpha) {
  colour.w = alpha;
  return colour;
}

const Palette& palette() {
  static const Palette colours{
      rgb(0xdc8a78), rgb(0xdd7878), rgb(0xea76cb), rgb(0x8839ef), rgb(0xd20f39), rgb(0xe64553), rgb(0xfe640b),
      rgb(0xdf8e1d), rgb(0x40a02b), rgb(0x179299), rgb(0x04a5e5), rgb(0x209fb5), rgb(0x1e66f5), rgb(0x7287fd),
      rgb(0x4c4f69), rgb(0x5c5f77), rgb(0x6c6f85), rgb(0x7c7f93), rgb(0x8c8fa1), rgb(0x9ca0b0), rgb(0xacb0be),
      rgb(0xbcc0cc), rgb(0xccd0da), rgb(0xeff1f5), rgb(0xe6e9ef), rgb(0xdce0e8)};
  return colours;
}

// The light theme: dark text on the palette's base, surfaces for controls, blue for accents.
void apply_theme(ImGuiStyle& style) {
  const Palette& p = palette();
  ImVec4* c = style.Colors;
  c[ImGuiCol_Text] = p.text;
  c[ImGuiCol_TextDisabled] = p.overlay1;
  c[ImGuiCol_WindowBg] = p.base;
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
  c[ImGuiCol_TableRowBg] = with_alpha(p.mantle, 0.0f);
  c[ImGuiCol_TableRowBgAlt] = with_alpha(p.mantle, 0.8f);
  c[ImGuiCol_TextSelectedBg] = with_alpha(p.blue, 0.35f);
  c[ImGuiCol_DragDropTarget] = p.peach;
  c[ImGuiCol_NavHighlight] = p.blue;
  c[ImGuiCol_NavWindowingHighlight] = p.lavender;
  c[ImGuiCol_NavWindowingDimBg] = with_alpha(p.overlay2, 0.2f);
  c[ImGuiCol_ModalWindowDimBg] = with_alpha(p.overlay2, 0.35f);
  style.WindowRounding = 6.0f;
  style.ChildRounding = 4.0f;
  style.FrameRounding = 4.0f;
  style.PopupRounding = 4.0f;
  style.GrabRounding = 4.0f;
}

// Ignores the refusal of a duplicate: a button pressed twice queues its task once.
void add_unless_listed(State& state, std::unique_ptr<Task> task) {
  static_cast<void>(add_task_without_duplicate(state, std::move(task)));
}

// Processing and sorting are appended without the duplicate check: a second one queued while the
// first runs fails its start and is dropped, as its values are lent.
void queue_processing(State& state) { state.tasks.push_back(build_process_new_files_task()); }
void queue_sorting(State& state) { state.tasks.push_back(build_process_unsorted_files_task()); }

std::string files_text(std::size_t count) { return fmt::format("{} files", count); }

std::string display_text(const Path& path) { return lossy_utf8(path.string()); }

// A hyperlink: `text` in the link colour, underlined under the mouse; true when clicked.
bool link(const std::string& text) {
  if (text.empty()) return false;  // nothing to click (a folder not set yet)
  const ImVec2 size = ImGui::CalcTextSize(text.c_str(), text.c_str() + text.size());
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

// The version and the web-site link along the bottom edge; returns the height they take.
float bottom_bar() {
  const ImVec2 start = ImGui::GetCursorPos();
  const ImGuiStyle& style = ImGui::GetStyle();
  ImGui::SetCursorPosY(ImGui::GetWindowHeight() - style.WindowPadding.y - ImGui::GetTextLineHeight());
  ImGui::TextUnformatted(kAppVersion);
  ImGui::SameLine();
  ImGui::PushID("web site");
  // A browser that cannot be started leaves nothing to do: the address stays on screen.
  if (link(kProductSite)) platform::open_with_default_handler(kProductSite);
  ImGui::PopID();
  ImGui::SetCursorPos(start);
  return ImGui::GetTextLineHeight() + style.ItemSpacing.y;
}

// Lays buttons out left to right, starting a new line for a button that would cross the right edge.
class WrappingRow {
 public:
  void place(const std::string& label) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float width = ImGui::CalcTextSize(label.c_str(), nullptr, true).x + 2.0f * style.FramePadding.x;
    if (!first_) {
      const float right = ImGui::GetItemRectMax().x + style.ItemSpacing.x + width;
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
  std::vector<std::string> names;
  float width = 0.0f;
  for (const auto& task : entries) {
    names.push_back(task->get_name());
    width = std::max(width, ImGui::CalcTextSize(names.back().c_str()).x);
  }
  width += 2.0f * ImGui::GetStyle().FramePadding.x;
  std::optional<std::size_t> chosen;
  for (std::size_t i = 0; i < names.size(); ++i) {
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

// The menu and the buttons that queue tasks; returns the position of the menu entry chosen.
std::optional<std::size_t> control_row(State& state, const TaskList& menu) {
  WrappingRow row;
  if (row_button(row, "> Tasks")) ImGui::OpenPopup(kTaskMenu);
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
    chosen = task_menu(menu);
    ImGui::EndPopup();
  }
  return chosen;
}

// Queues the chosen ready-made task and replaces the menu's tasks by new ones.
void take_menu_choice(State& state, TaskList& menu, std::size_t chosen) {
  std::unique_ptr<Task> task = std::move(menu[chosen]);
  menu = user_accessible_tasks();
  state.tasks.push_back(std::move(task));
}

void text_cell(const std::string& text) {
  ImGui::TableNextColumn();
  ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
}

template <class T>
void borrower_cell(const ValueHolder<T>& holder) {
  const auto borrower = holder.borrower();
  text_cell(borrower ? fmt::format("{}", *borrower % 999) : std::string());
}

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
    if (ImGui::IsItemHovered()) {
      std::string list;
      for (const Path& folder : folders) list += display_text(folder) + "\n";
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

void header_row(std::initializer_list<const char*> titles) {
  for (const char* title : titles) ImGui::TableSetupColumn(title);
  ImGui::TableHeadersRow();
}

constexpr ImGuiTableFlags kTableFlags = ImGuiTableFlags_Borders | ImGuiTableFlags_RowBg;
// Grids whose columns fit their contents.
constexpr ImGuiTableFlags kGridFlags = kTableFlags | ImGuiTableFlags_SizingFixedFit;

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

void progress_cell(double percent, const std::string& text) {
  ImGui::TableNextColumn();
  ImGui::ProgressBar(static_cast<float>(std::clamp(percent / 100.0, 0.0, 1.0)), ImVec2(-FLT_MIN, 0.0f),
                     text.c_str());
}

// Text that wraps at the right edge of its column.
void wrapped_text(const std::string& text) {
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
  ImGui::PopTextWrapPos();
}

void wrapped_cell(const std::string& text) {
  ImGui::TableNextColumn();
  wrapped_text(text);
}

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
      ImGui::SameLine();
      ImGui::TextDisabled("%s", status.c_str());
    }
  }
  text_cell(fmt::format("{}", task.get_id() % 999));
}

float char_width() { return ImGui::CalcTextSize("0").x; }

// The task table's narrowest readable width: its fixed columns whole, and room for a task name
// and a status beside them.
float task_table_min_width() {
  const float cell_padding = 2.0f * ImGui::GetStyle().CellPadding.x;
  return (9.0f + 13.0f + 7.0f + 11.0f + 4.0f + 2.0f * 24.0f) * char_width() + 7.0f * cell_padding +
         ImGui::GetStyle().ScrollbarSize;
}

// The stretching columns share what the fixed ones leave; long names and statuses wrap rather
// than push the table sideways.
// The table of listed tasks, `height` tall; how tall its rows are in all (their names and
// statuses wrap), for the next frame to give it; nothing when the table was not drawn.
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
  const float rows = ImGui::GetCursorPosY();
  ImGui::EndTable();
  return rows;
}

// The state grid's widest row.
float state_grid_width() {
  const ImGuiStyle& style = ImGui::GetStyle();
  return ImGui::CalcTextSize("no. processed, ready to be sorted files:").x +
         ImGui::CalcTextSize(std::string(kFolderTextLength, 'M').c_str()).x + ImGui::CalcTextSize("Task ID").x +
         6.0f * style.CellPadding.x + style.ScrollbarSize;
}

constexpr const char* kHistoryTab = "History";
// Where the window remembers the newest failure it has drawn attention to.
constexpr const char* kSeenFailureKey = "seen failure";

void history_detail_cell(const TaskOutcome& row) {
  ImGui::TableNextColumn();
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
  text_cell(end_time_text(row.ended_at));
  wrapped_cell(row.task_name);
  ImGui::TableNextColumn();
  const ImVec4 colour = failed                                  ? p.red
                        : row.outcome == Outcome::NotStarted    ? p.peach
                                                                : p.green;
  std::string word = outcome_word(row.outcome);
  if (row.repeats > 1) word += fmt::format(" x{}", row.repeats);
  ImGui::TextColored(colour, "%s", word.c_str());
  text_cell(duration_text(row.duration));
  text_cell(row.files_handled ? fmt::format("{}", *row.files_handled) : std::string());
  history_detail_cell(row);
}

void history_table(const State& state) {
  const auto& rows = state.history.newest_first();
  if (rows.empty()) {
    ImGui::TextDisabled("No task has ended yet.");
    return;
  }
  const float c = char_width();
  if (!ImGui::BeginTable("history", 6, kTableFlags | ImGuiTableFlags_ScrollY)) return;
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

// The newest failure's sequence number, 0 when nothing has failed.
std::uint64_t newest_failure(const TaskHistory& history) {
  for (const TaskOutcome& row : history.newest_first())
    if (row.outcome == Outcome::Failed) return row.sequence;
  return 0;
}

constexpr const char* kUndoRun = "Undo Run";
constexpr const char* kRenameDevice = "Rename Device";

void journal_run_row(JournalRuns& journal, const store::RunRecord& run, bool undoable) {
  ImGui::TableNextRow();
  const std::string state = run_state(run);
  const bool failed = state == "failed" || state == "interrupted";
  if (failed) ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg0, ImGui::GetColorU32(with_alpha(palette().red, 0.15f)));
  text_cell(fmt::format("{}", run.id));
  text_cell(run_time_text(run.started_ms));
  text_cell(run.kind);
  ImGui::TableNextColumn();
  ImGui::TextColored(failed ? palette().red : state.starts_with("finished") ? palette().green : palette().peach, "%s",
                     state.c_str());
  text_cell(fmt::format("{}", run.files));
  wrapped_cell(lossy_utf8(run.detail));
  ImGui::TableNextColumn();
  if (!undoable) return;
  ImGui::PushID(static_cast<int>(run.id));
  if (ImGui::SmallButton("Undo")) journal.undo_asked = run.id;
  ImGui::PopID();
}

// Every run the journal holds, of this session and earlier ones; the newest run that can be
// undone has the button that undoes it.
void journal_runs_table(State& state) {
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
  ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 6.0f * c);
  ImGui::TableHeadersRow();
  for (const store::RunRecord& run : runs) journal_run_row(state.journal_runs, run, undoable == run.id);
  ImGui::EndTable();
}

// Asks before an undo: it moves or removes files.
void undo_confirmation(State& state) {
  const std::optional<std::int64_t> asked = state.journal_runs.undo_asked;
  if (!asked) return;
  if (!ImGui::IsPopupOpen(kUndoRun)) ImGui::OpenPopup(kUndoRun);
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal(kUndoRun, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImGui::Text("Undo run %lld?", static_cast<long long>(*asked));
  ImGui::TextUnformatted(
      "A sort's files go back to the processing folder; an import's working copies are removed\n"
      "where their originals are still there. Backups, and files changed since, stay where they are.");
  const bool confirmed = ImGui::Button("Undo");
  ImGui::SameLine();
  if (confirmed || ImGui::Button("Cancel") || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
    if (confirmed) add_unless_listed(state, std::make_unique<UndoRunTask>(*asked));
    state.journal_runs.undo_asked.reset();
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// Asks for a device's new name; a name of blanks alone is not taken.
void device_rename_dialog(State& state) {
  if (!state.device_rename) return;
  if (!ImGui::IsPopupOpen(kRenameDevice)) ImGui::OpenPopup(kRenameDevice);
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal(kRenameDevice, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  DeviceRenameDraft& draft = *state.device_rename;
  ImGui::Text("New name of device %s for all its files in the next sort", device_label(draft.device).c_str());
  ImGui::TextDisabled("A rename code it filmed still takes over from where it was filmed.");
  if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
  const bool entered = ImGui::InputText("##name", draft.name.data(), draft.name.size(), ImGuiInputTextFlags_EnterReturnsTrue);
  const std::string name(draft.name.data());
  // A running processing or sort holds the timeline; the rename would fail to start.
  const bool timeline_free = state.timeline.available();
  if (!timeline_free) ImGui::TextDisabled("A task that uses the timeline is running: rename once it has ended.");
  const bool can_rename = timeline_free && name.find_first_not_of(' ') != std::string::npos;
  ImGui::BeginDisabled(!can_rename);
  const bool confirmed = ImGui::Button("Rename") || (entered && can_rename);
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (confirmed || ImGui::Button("Cancel") || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
    if (confirmed) add_unless_listed(state, std::make_unique<RenameDeviceTask>(draft.device, name));
    state.device_rename.reset();
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// One colour per device, the same in the table and the plot.
ImVec4 device_colour(std::size_t index) {
  const Palette& p = palette();
  const ImVec4 colours[] = {p.blue, p.green, p.mauve, p.peach, p.teal, p.pink, p.yellow, p.sapphire, p.maroon};
  return colours[index % std::size(colours)];
}

// The name a device carries in the report: its last rename, else its label.
const std::string& shown_name(const DeviceClock& device) { return device.renamed_to ? *device.renamed_to : device.label; }

// A rename's cell: the name the device was given, if any, and the button that renames it.
void renamed_cell(State& state, const DeviceClock& device, std::size_t row) {
  ImGui::TableNextColumn();
  if (ImGui::SmallButton(fmt::format("Rename##{}", row).c_str())) {
    DeviceRenameDraft draft{device.device, {}};
    const std::string& name = shown_name(device);
    std::size_t length = std::min(name.size(), draft.name.size() - 1);
    while (length < name.size() && length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80)
      --length;  // never half a character
    name.copy(draft.name.data(), length);
    state.device_rename = draft;
  }
  if (!device.renamed_to) return;
  ImGui::SameLine();
  wrapped_text(*device.renamed_to);
}

void clock_table(State& state, const ClockReport& report) {
  const float c = char_width();
  if (!ImGui::BeginTable("clocks", 9, kTableFlags)) return;
  ImGui::TableSetupColumn("Device", ImGuiTableColumnFlags_WidthStretch, 1.0f);
  // Wide enough for its button whatever the window's width; a new name wraps below it.
  ImGui::TableSetupColumn("Renamed", ImGuiTableColumnFlags_WidthFixed, 14.0f * c);
  ImGui::TableSetupColumn("Links", ImGuiTableColumnFlags_WidthFixed, 5.0f * c);
  ImGui::TableSetupColumn("Offset (s)", ImGuiTableColumnFlags_WidthFixed, 11.0f * c);
  ImGui::TableSetupColumn("Drift (ppm)", ImGuiTableColumnFlags_WidthFixed, 11.0f * c);
  ImGui::TableSetupColumn("RMS (ms)", ImGuiTableColumnFlags_WidthFixed, 9.0f * c);
  ImGui::TableSetupColumn("Worst (ms)", ImGuiTableColumnFlags_WidthFixed, 10.0f * c);
  ImGui::TableSetupColumn("Video offset (s)", ImGuiTableColumnFlags_WidthStretch, 1.0f);
  ImGui::TableSetupColumn("Solved", ImGuiTableColumnFlags_WidthStretch, 1.5f);
  ImGui::TableHeadersRow();
  for (std::size_t i = 0; i < report.devices.size(); ++i) {
    const DeviceClock& device = report.devices[i];
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::PushStyleColor(ImGuiCol_Text, device_colour(i));
    wrapped_text(device.label);
    ImGui::PopStyleColor();
    renamed_cell(state, device, i);
    text_cell(fmt::format("{}", device.links));
    text_cell(figure_text(device.offset_s, 3, "-"));
    text_cell(figure_text(device.drift_ppm, 1, "-"));
    text_cell(figure_text(device.residual_rms_ms, 1, "-"));
    text_cell(figure_text(device.residual_worst_ms, 1, "-"));
    wrapped_cell(video_offset_text(device, "-"));
    wrapped_cell(solved_text(device));
  }
  ImGui::EndTable();
}

void flagged_links(const ClockReport& report) {
  for (const DeviceClock& device : report.devices)
    for (const LinkPoint& point : device.points)
      if (point.flagged)
        ImGui::TextColored(palette().red, "Flagged: a link of %s at %.1f s lies %.1f ms off the solution", device.label.c_str(),
                           point.shoot_time_s, point.residual_ms);
}

// Maps shoot time (s) and offset change (ms) into a rectangle on screen.
struct PlotFrame {
  ImVec2 min, max;
  double length_s, low_ms, high_ms;

  ImVec2 at(double shoot_time_s, double change_ms) const {
    const double x = length_s > 0 ? shoot_time_s / length_s : 0.0;
    const double y = (change_ms - low_ms) / (high_ms - low_ms);
    return ImVec2(min.x + static_cast<float>(x) * (max.x - min.x), max.y - static_cast<float>(y) * (max.y - min.y));
  }
};

// How far each device's offset moved from its value at the start of the shoot, in milliseconds:
// where a point lies is what its link alone says.
double change_ms(const DeviceClock& device, double offset_s) { return (offset_s - device.offset_s.value_or(0.0)) * 1000.0; }

PlotFrame plot_frame(const ClockReport& report, ImVec2 min, ImVec2 max) {
  double low = -1.0;
  double high = 1.0;
  for (const DeviceClock& device : report.devices) {
    if (const auto end = offset_at(device, report.shoot_length_s)) {
      low = std::min(low, change_ms(device, *end));
      high = std::max(high, change_ms(device, *end));
    }
    for (const LinkPoint& point : device.points) {
      low = std::min(low, change_ms(device, point.offset_s));
      high = std::max(high, change_ms(device, point.offset_s));
    }
  }
  const double margin = 0.1 * (high - low);
  return PlotFrame{min, max, report.shoot_length_s, low - margin, high + margin};
}

// Each device's offset against shoot time, as a change from its offset at the start so that drifts
// of a few milliseconds show beside offsets of hours; its links as points, flagged ones ringed red.
void clock_plot(const ClockReport& report, float height) {
  const float text_height = ImGui::GetTextLineHeight();
  ImGui::TextUnformatted("Offset change since the start of the shoot (ms) against shoot time (s)");
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  if (width < 50.0f || height < 4.0f * text_height) return;
  ImGui::Dummy(ImVec2(width, height));
  const float label_width = ImGui::CalcTextSize("-00000.0").x;
  const PlotFrame frame = plot_frame(report, ImVec2(origin.x + label_width, origin.y + 0.5f * text_height),
                                     ImVec2(origin.x + width - 4.0f, origin.y + height - 1.5f * text_height));
  const Palette& p = palette();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRect(frame.min, frame.max, ImGui::GetColorU32(p.surface2));
  const ImU32 axis_text = ImGui::GetColorU32(p.subtext0);
  draw->AddText(ImVec2(origin.x, frame.min.y), axis_text, fmt::format("{:.1f}", frame.high_ms).c_str());
  draw->AddText(ImVec2(origin.x, frame.max.y - text_height), axis_text, fmt::format("{:.1f}", frame.low_ms).c_str());
  draw->AddText(ImVec2(frame.min.x, frame.max.y + 0.2f * text_height), axis_text, "0");
  const std::string end_text = fmt::format("{:.0f}", frame.length_s);
  draw->AddText(ImVec2(frame.max.x - ImGui::CalcTextSize(end_text.c_str()).x, frame.max.y + 0.2f * text_height),
                axis_text, end_text.c_str());
  draw->PushClipRect(frame.min, frame.max, true);
  for (std::size_t i = 0; i < report.devices.size(); ++i) {
    const DeviceClock& device = report.devices[i];
    const ImU32 colour = ImGui::GetColorU32(device_colour(i));
    if (const auto end = offset_at(device, frame.length_s))
      draw->AddLine(frame.at(0.0, 0.0), frame.at(frame.length_s, change_ms(device, *end)), colour, 2.0f);
    // The reference's points only mirror its partners' deviations: its partners show them.
    if (device.is_reference) continue;
    for (const LinkPoint& point : device.points) {
      const ImVec2 centre = frame.at(point.shoot_time_s, change_ms(device, point.offset_s));
      draw->AddCircleFilled(centre, 4.0f, colour);
      if (point.flagged) draw->AddCircle(centre, 8.0f, ImGui::GetColorU32(p.red), 0, 2.0f);
    }
  }
  draw->PopClipRect();
}

void clocks_section(State& state) {
  const ClockReport& report = state.clock_report.of(state.timeline.peek());
  if (report.devices.empty()) {
    ImGui::TextDisabled("No clock links yet: process media that filmed clock codes.");
    return;
  }
  if (!report.failure.empty()) ImGui::TextColored(palette().red, "The clocks could not be solved: %s", report.failure.c_str());
  if (report.reference_label)
    ImGui::Text("Offsets and drifts against device %s; linked readings span %.1f s", report.reference_label->c_str(),
                report.shoot_length_s);
  clock_table(state, report);
  flagged_links(report);
  clock_plot(report, std::max(ImGui::GetContentRegionAvail().y - ImGui::GetTextLineHeightWithSpacing(),
                              8.0f * ImGui::GetTextLineHeight()));
}

// The session's history, the journal's runs and the clock report, as tabs below the task table,
// each list filling its tab. A new failure brings the history to the front, so no failure goes
// unseen.
void report_tabs(State& state) {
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
    journal_runs_table(state);
    ImGui::EndTabItem();
  }
  if (ImGui::BeginTabItem("Clocks")) {
    ImGui::BeginChild("clocks section");
    clocks_section(state);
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
void central_area(State& state, float height) {
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID rows_key = ImGui::GetID("task rows height");
  const float rows = storage->GetFloat(rows_key, ImGui::GetFrameHeightWithSpacing());
  const float task_height = std::min(rows + 2.0f, std::max(0.4f * height, 2.0f * ImGui::GetFrameHeightWithSpacing()));
  if (const auto drawn = task_table(state, task_height)) storage->SetFloat(rows_key, *drawn);
  ImGui::BeginChild("reports", ImVec2(0.0f, std::max(height - task_height - ImGui::GetStyle().ItemSpacing.y, 0.0f)));
  report_tabs(state);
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
void side_by_side(State& state, float height, float side_width) {
  if (!ImGui::BeginTable("panels", 2, ImGuiTableFlags_Resizable | ImGuiTableFlags_BordersInnerV)) return;
  ImGui::TableSetupColumn("side panel", ImGuiTableColumnFlags_WidthFixed, side_width);
  ImGui::TableSetupColumn("central area", ImGuiTableColumnFlags_WidthStretch);
  ImGui::TableNextColumn();
  // A panel dragged narrower than its grid scrolls sideways rather than cut its rows.
  ImGui::BeginChild("side panel", ImVec2(0.0f, height), false, ImGuiWindowFlags_HorizontalScrollbar);
  side_panel_contents(state);
  ImGui::EndChild();
  ImGui::TableNextColumn();
  central_area(state, height);
  ImGui::EndTable();
}

// A window too narrow for both side by side: the state grid and the pool table across the top,
// the central area below, each at the window's whole width.
void stacked(State& state, float height) {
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
  central_area(state, std::max(height - (ImGui::GetCursorPosY() - top), 0.0f));
}

void panels(State& state, float height) {
  const float side_width = state_grid_width();
  if (ImGui::GetContentRegionAvail().x >= side_width + task_table_min_width())
    side_by_side(state, height, side_width);
  else
    stacked(state, height);
}

// Where sorting would put a file, with a placeholder for each folder level chosen.
std::string sort_preview(const Path& output_folder, const SaveLocationOptions& options) {
  std::string preview = display_text(output_folder);
  std::ranges::replace(preview, '\\', '/');
  if (options.file_type) preview += "/MEDIA_TYPE";
  if (options.date) preview += "/DD-MM-YYYY";
  if (options.scene) preview += "/SCENE_NAME";
  if (options.take) preview += "/TAKE_NUMBER";
  if (options.device) preview += "/DEVICE_NAME";
  return preview + "/OG_FILE_NAME.file";
}

// Whether the user closed the dialog without its buttons: its close button, Escape, or a click
// outside it.
bool dismissed(bool still_open) {
  if (!still_open) return true;
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) return true;
  // A press on the dialog's own widgets makes them active, which must not count as outside.
  return ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
         !ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
}

// Moves the current dialog up as far as its bottom edge would be off screen: one that grew as
// its contents arrived keeps its buttons in view.
void keep_bottom_on_screen() {
  const float bottom = ImGui::GetMainViewport()->Size.y - ImGui::GetStyle().DisplaySafeAreaPadding.y;
  const ImVec2 pos = ImGui::GetWindowPos();
  const float overhang = pos.y + ImGui::GetWindowSize().y - bottom;
  if (overhang > 0.0f) ImGui::SetWindowPos(ImVec2(pos.x, std::max(pos.y - overhang, 0.0f)));
}

// How far a dialog, kept on screen, can grow below the cursor and still show `below` (its last
// row of buttons) above its bottom edge.
float dialog_room_left(float below) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float tallest = ImGui::GetMainViewport()->Size.y - 2.0f * style.DisplaySafeAreaPadding.y;
  return tallest - ImGui::GetCursorPosY() - below - style.WindowPadding.y - style.ItemSpacing.y;
}

// The folders the sort would make with these options and the files each would get, as the
// preview worked them out, in a list that scrolls in the room the dialog has left above its
// buttons; the dialog stays responsive while it works.
void plan_tree(State& state, const SaveLocationOptions& options) {
  if (state.timeline.peek().entries.empty() && state.unsorted_files.peek().empty()) {
    ImGui::TextDisabled("Nothing to sort yet: process media first.");
    return;
  }
  state.sort_preview.request(state.timeline.peek(), state.output_folder.peek(), options, state.unsorted_files.peek(),
                             state.command_pool);
  const auto preview = state.sort_preview.latest();
  const bool working = state.sort_preview.working();
  if (!preview) {
    ImGui::TextDisabled("Working out where every file goes...");
    return;
  }
  if (preview->error) {
    ImGui::TextColored(palette().red, "No plan: %s", preview->error->c_str());
    return;
  }
  ImGui::Text("Planned: %zu files in %zu folders%s", preview->files, preview->folders.size(),
              working ? " (updating...)" : "");
  const float line = ImGui::GetTextLineHeightWithSpacing();
  const float wanted = (static_cast<float>(preview->folders.size()) + 1.0f) * line;
  const float height = std::max(std::min(wanted, dialog_room_left(ImGui::GetFrameHeightWithSpacing())), line);
  ImGui::BeginChild("plan tree", ImVec2(0.6f * ImGui::GetMainViewport()->Size.x, height), true);
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(preview->folders.size()));
  while (clipper.Step())
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      const PreviewFolder& folder = preview->folders[static_cast<std::size_t>(i)];
      const std::string text = fmt::format("{}{}/  {} files", std::string(2 * folder.depth, ' '), folder.name, folder.files);
      ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
    }
  ImGui::EndChild();
}

void sorting_options_dialog(State& state) {
  SaveLocationOptions* options = state.save_location_options.value_if_available();
  if (!options || !options->popup_open) return;
  if (!ImGui::IsPopupOpen(kSortingOptions)) ImGui::OpenPopup(kSortingOptions);
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  bool still_open = true;
  if (!ImGui::BeginPopupModal(kSortingOptions, &still_open, ImGuiWindowFlags_AlwaysAutoResize)) return;
  keep_bottom_on_screen();
  ImGui::Checkbox("Media Type", &options->file_type);
  ImGui::Checkbox("Date", &options->date);
  ImGui::Checkbox("Scene", &options->scene);
  ImGui::Checkbox("Take No.", &options->take);
  ImGui::Checkbox("Recording Device Name", &options->device);
  ImGui::TextUnformatted("Files will be saved to:");
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 0.7f * ImGui::GetMainViewport()->Size.x);
  ImGui::TextUnformatted(sort_preview(state.output_folder.peek(), *options).c_str());
  ImGui::PopTextWrapPos();
  plan_tree(state, *options);
  const bool start = ImGui::Button("Start Sorting Processed Files");
  ImGui::SameLine();
  const bool cancel = ImGui::Button("Cancel");
  if (dismissed(still_open) || cancel) {
    options->popup_open = false;
    ImGui::CloseCurrentPopup();
  } else if (start) {
    options->popup_open = false;
    ImGui::CloseCurrentPopup();
    queue_sorting(state);
  }
  ImGui::EndPopup();
}

}  // namespace

void set_up_look(const DisplayScale& display) {
  ImGuiIO& io = ImGui::GetIO();
  ImFontConfig font;
  // Drawn at its final pixel size rather than magnified, so the text stays sharp.
  font.SizePixels = kToolkitFontSize * kUiScale * display.coordinates_per_point * display.pixels_per_coordinate;
  io.Fonts->AddFontDefault(&font);
  io.FontGlobalScale = 1.0f / display.pixels_per_coordinate;
  ImGuiStyle& style = ImGui::GetStyle();
  style = ImGuiStyle();
  apply_theme(style);
  style.ScaleAllSizes(kUiScale * display.coordinates_per_point);
}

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

std::string elapsed_text(std::optional<Clock::duration> elapsed) {
  if (!elapsed) return "--:--";
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*elapsed).count();
  return fmt::format("{:02}:{:02}", seconds / 60, seconds % 60);
}

void render_state(State& state, TaskList& user_accessible_tasks) {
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
  if (const auto chosen = control_row(state, user_accessible_tasks))
    take_menu_choice(state, user_accessible_tasks, *chosen);
  ImGui::Separator();
  panels(state, ImGui::GetContentRegionAvail().y - bottom_bar_height);
  sorting_options_dialog(state);
  undo_confirmation(state);
  device_rename_dialog(state);
  ImGui::End();
}

}  // namespace orvane
