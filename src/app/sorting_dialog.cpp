#include "app/sorting_dialog.hpp"

#include <algorithm>
#include <cstddef>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "app/theme.hpp"
#include "app/widgets.hpp"
#include "engine/sort/sort_files.hpp"
#include "tasks/sort_preview.hpp"
#include "tasks/state.hpp"

namespace orvane {
namespace {

constexpr const char* kSortingOptions = "Sorting Options";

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
      const std::string text =
          fmt::format("{}{}/  {} files", std::string(2 * folder.depth, ' '), folder.name, folder.files);
      ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
    }
  ImGui::EndChild();
}

}  // namespace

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

}  // namespace orvane
