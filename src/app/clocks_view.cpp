/*
 * Shows how the devices' clocks were solved and lets the user rename a device. clocks_section
 * takes the cached report of the timeline and, once it has devices, draws the table, the flagged
 * links and the plot from it. A device's position in the report picks its colour, which ties its
 * table row to its line in the plot. A row's Rename button only stores a draft in the ClocksView;
 * device_rename_dialog shows that draft until it is cancelled or confirmed, and confirming hands a
 * RenameDeviceTask to the task list.
 */
#include "app/clocks_view.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "app/theme.hpp"
#include "app/widgets.hpp"
#include "engine/reports/clock_report.hpp"
#include "engine/timeline/data_entry.hpp"
#include "tasks/rename_device_task.hpp"
#include "tasks/state.hpp"

namespace orvane {
namespace {

// Both the dialog's title and its popup id, so opening it and drawing it must use this same text.
constexpr const char* kRenameDevice = "Rename Device";

// One colour per device, the same in the table and the plot.
ImVec4 device_colour(std::size_t index) {
  const Palette& p = palette();
  const ImVec4 colours[] = {p.blue, p.green, p.mauve, p.peach, p.teal, p.pink, p.yellow, p.sapphire, p.maroon};
  // Colours repeat after the ninth: index 9 gives 9 % 9 = 0, blue again.
  return colours[index % std::size(colours)];
}

// The name a device carries in the report: its last rename, else its label.
const std::string& shown_name(const DeviceClock& device) {
  return device.renamed_to ? *device.renamed_to : device.label;
}

// A rename's cell: the name the device was given, if any, and the button that renames it.
void renamed_cell(ClocksView& view, const DeviceClock& device, std::size_t row) {
  ImGui::TableNextColumn();
  if (ImGui::SmallButton(fmt::format("Rename##{}", row).c_str())) {
    DeviceRenameDraft draft{device.device, {}};
    const std::string& name = shown_name(device);
    // At most 255 of the 256 bytes are filled, so a zero is left to end the text.
    std::size_t length = std::min(name.size(), draft.name.size() - 1);
    // name[length] is the first byte left out. While it is a UTF-8 continuation byte (10xxxxxx)
    // the cut moves back: a two-byte character at 254 and 255 takes it from 255 to 254. A name
    // that fits skips the loop.
    while (length < name.size() && length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80)
      --length;  // never half a character
    name.copy(draft.name.data(), length);
    view.rename = draft;
  }
  if (!device.renamed_to) return;
  ImGui::SameLine();
  wrapped_text(*device.renamed_to);
}

// The columns are set up in the order in which the loop fills its cells, so a new column needs a
// change in both places and in the count given to BeginTable.
void clock_table(ClocksView& view, const ClockReport& report) {
  const float c = char_width();
  if (!ImGui::BeginTable("clocks", 10, kTableFlags)) return;
  ImGui::TableSetupColumn("Device", ImGuiTableColumnFlags_WidthStretch, 1.0f);
  // Wide enough for its button whatever the window's width; a new name wraps below it.
  ImGui::TableSetupColumn("Renamed", ImGuiTableColumnFlags_WidthFixed, 14.0f * c);
  ImGui::TableSetupColumn("Links", ImGuiTableColumnFlags_WidthFixed, 5.0f * c);
  ImGui::TableSetupColumn("Sound", ImGuiTableColumnFlags_WidthFixed, 6.0f * c);
  // Room for a figure, "±" and its standard error.
  ImGui::TableSetupColumn("Offset (s)", ImGuiTableColumnFlags_WidthFixed, 18.0f * c);
  ImGui::TableSetupColumn("Drift (ppm)", ImGuiTableColumnFlags_WidthFixed, 13.0f * c);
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
    renamed_cell(view, device, i);
    text_cell(fmt::format("{}", device.links));
    text_cell(fmt::format("{}", device.sound_links));
    text_cell(figure_with_error_text(device.offset_s, device.offset_sigma_s, 3, "-"));
    text_cell(figure_with_error_text(device.drift_ppm, device.drift_sigma_ppm, 1, "-"));
    text_cell(figure_text(device.residual_rms_ms, 1, "-"));
    text_cell(figure_text(device.residual_worst_ms, 1, "-"));
    wrapped_cell(video_offset_text(device, "-"));
    wrapped_cell(solved_text(device));
  }
  ImGui::EndTable();
}

// Of the devices' points only the flagged ones are listed; the sound links are all listed, dropped
// ones in red.
void flagged_links(const ClockReport& report) {
  for (const DeviceClock& device : report.devices)
    for (const LinkPoint& point : device.points)
      if (point.flagged)
        ImGui::TextColored(palette().red, "Flagged: a link of %s at %.1f s lies %.1f ms off the solution",
                           device.label.c_str(), point.shoot_time_s, point.residual_ms);
  for (const SoundLinkRow& link : report.sound_links) {
    if (link.dropped) ImGui::PushStyleColor(ImGuiCol_Text, palette().red);
    ImGui::TextWrapped("Sound link: %s", sound_link_text(link).c_str());
    if (link.dropped) ImGui::PopStyleColor();
  }
}

// Maps shoot time (s) and offset change (ms) into a rectangle on screen.
struct PlotFrame {
  ImVec2 min, max;
  double length_s, low_ms, high_ms;

  // Screen y grows downwards, so the change is measured up from max.y: in a range of -10 to 30 ms,
  // no change gives 10 / 40 = 0.25, a quarter of the height above the bottom. The range must not
  // be empty, as its width is the divisor; a shoot of no length puts everything at the left edge.
  ImVec2 at(double shoot_time_s, double change_ms) const {
    const double x = length_s > 0 ? shoot_time_s / length_s : 0.0;
    const double y = (change_ms - low_ms) / (high_ms - low_ms);
    return ImVec2(min.x + static_cast<float>(x) * (max.x - min.x), max.y - static_cast<float>(y) * (max.y - min.y));
  }
};

PlotFrame plot_frame(const ClockReport& report, ImVec2 min, ImVec2 max) {
  const PlotRange range = plot_range(report);
  return PlotFrame{min, max, report.shoot_length_s, range.low_ms, range.high_ms};
}

// The band one standard error either side of a device's line, one quad between each two of its places.
void draw_band(ImDrawList* draw, const PlotFrame& frame, const DeviceClock& device, ImU32 colour) {
  const std::vector<BandPoint> band = clock_band(device, frame.length_s);
  for (std::size_t i = 1; i < band.size(); ++i) {
    const BandPoint& from = band[i - 1];
    const BandPoint& to = band[i];
    // The corners go round the outline, along the low edge and back along the high one; otherwise
    // the quad would cross itself.
    draw->AddQuadFilled(frame.at(from.shoot_time_s, from.low_ms), frame.at(to.shoot_time_s, to.low_ms),
                        frame.at(to.shoot_time_s, to.high_ms), frame.at(from.shoot_time_s, from.high_ms), colour);
  }
}

// Each device's offset against shoot time, as a change from its offset at the start so that drifts
// of a few milliseconds show beside offsets of hours, within the band its clock lies in; its links
// as points, flagged ones ringed red.
void clock_plot(const ClockReport& report, float height) {
  const float text_height = ImGui::GetTextLineHeight();
  ImGui::TextUnformatted("Offset change since the start of the shoot (ms) against shoot time (s)");
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  // Too little room leaves only the heading. At the least height of 4 text lines the frame keeps 4
  // - 0.5 - 1.5 = 2 of them.
  if (width < 50.0f || height < 4.0f * text_height) return;
  // Draw list calls do not move the cursor; this reserves the plot's room in the layout.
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
  // Cuts off whatever at() places outside the frame. The axis labels lie outside it too, so they
  // are drawn before this.
  draw->PushClipRect(frame.min, frame.max, true);
  for (std::size_t i = 0; i < report.devices.size(); ++i) {
    const DeviceClock& device = report.devices[i];
    const ImU32 colour = ImGui::GetColorU32(device_colour(i));
    ImVec4 faint = device_colour(i);
    faint.w = 0.2f;
    draw_band(draw, frame, device, ImGui::GetColorU32(faint));
    // A straight line needs only its ends: no change at time 0 and the change at the shoot's end.
    // Without an offset there the line is left out, but the points can still follow.
    if (const auto end = offset_at(device, frame.length_s))
      draw->AddLine(frame.at(0.0, 0.0), frame.at(frame.length_s, change_ms(device, *end)), colour, 2.0f);
    // The reference's points only mirror its partners' deviations: its partners show them.
    if (device.is_reference) continue;
    for (const LinkPoint& point : device.points) {
      const ImVec2 centre = frame.at(point.shoot_time_s, change_ms(device, point.offset_s));
      // Sound links as squares, code links as dots.
      if (point.sound)
        draw->AddRectFilled(ImVec2(centre.x - 4.0f, centre.y - 4.0f), ImVec2(centre.x + 4.0f, centre.y + 4.0f), colour);
      else
        draw->AddCircleFilled(centre, 4.0f, colour);
      if (point.flagged) draw->AddCircle(centre, 8.0f, ImGui::GetColorU32(p.red), 0, 2.0f);
    }
  }
  draw->PopClipRect();
}

}  // namespace

void clocks_section(const State& state, ClocksView& view) {
  const ClockReport* solved = view.report.of(state.timeline.peek());
  if (!solved) {
    ImGui::TextDisabled("Solving the clocks...");
    return;
  }
  const ClockReport& report = *solved;
  if (report.devices.empty()) {
    ImGui::TextDisabled("No clock links yet: process media that filmed clock codes.");
    return;
  }
  // A failure does not end the section: the table and the plot still show what the report holds.
  if (!report.failure.empty())
    ImGui::TextColored(palette().red, "The clocks could not be solved: %s", report.failure.c_str());
  if (report.reference_label)
    ImGui::Text("Offsets and drifts against device %s; linked readings span %.1f s", report.reference_label->c_str(),
                report.shoot_length_s);
  clock_table(view, report);
  for (const std::string& line : generator_lines(report)) ImGui::TextWrapped("%s", line.c_str());
  flagged_links(report);
  // One line of the room left is kept back for the heading that clock_plot draws first; the plot
  // is given at least 8 text lines even where less is left.
  clock_plot(report, std::max(ImGui::GetContentRegionAvail().y - ImGui::GetTextLineHeightWithSpacing(),
                              8.0f * ImGui::GetTextLineHeight()));
}

void device_rename_dialog(State& state, ClocksView& view) {
  if (!view.rename) return;
  // ImGui derives a popup's id from the id stack where it is opened. Opening it here, beside
  // BeginPopupModal, keeps the two the same, which the button inside the table would not.
  if (!ImGui::IsPopupOpen(kRenameDevice)) ImGui::OpenPopup(kRenameDevice);
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal(kRenameDevice, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  DeviceRenameDraft& draft = *view.rename;
  ImGui::Text("New name of device %s for all its files in the next sort", device_label(draft.device).c_str());
  ImGui::TextDisabled("A rename code it filmed still takes over from where it was filmed.");
  // Only as the dialog appears; asking in every frame would keep taking the focus back from the
  // buttons.
  if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
  const bool entered =
      ImGui::InputText("##name", draft.name.data(), draft.name.size(), ImGuiInputTextFlags_EnterReturnsTrue);
  const std::string name(draft.name.data());
  // A running processing or sort holds the timeline; the rename would fail to start.
  const bool timeline_free = state.timeline.available();
  if (!timeline_free) ImGui::TextDisabled("A task that uses the timeline is running: rename once it has ended.");
  // Only spaces count as blank: a name of three spaces is refused, while " A " is accepted and
  // passed on with its spaces.
  const bool can_rename = timeline_free && name.find_first_not_of(' ') != std::string::npos;
  ImGui::BeginDisabled(!can_rename);
  // BeginDisabled stops the button but not Enter in the text field above, so Enter is checked
  // against can_rename itself.
  const bool confirmed = ImGui::Button("Rename") || (entered && can_rename);
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (confirmed || ImGui::Button("Cancel") || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
    // `draft` refers into view.rename, so the task must be made before the reset.
    if (confirmed) add_unless_listed(state, std::make_unique<RenameDeviceTask>(draft.device, name));
    // A draft left in place would open the dialog again in the next frame.
    view.rename.reset();
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

}  // namespace orvane
