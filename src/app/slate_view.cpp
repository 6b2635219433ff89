/*
 * Draws the clock's time and the device number as a QR code of filled squares in the current ImGui
 * window. One clock reading per draw serves both the code and the text below it, so the two agree.
 * Each draw also notes its frame number, from which on_screen tells whether the code is still
 * being shown.
 */
#include "app/slate_view.hpp"

#include <imgui.h>

#include <algorithm>
#include <ctime>
#include <string>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "base/random.hpp"

namespace orvane {

// The remainder is 0 to 65534, so the number starts in 1 to 65535, the range draw() also clamps
// edits to and device() can return unchanged.
SlateView::SlateView() : device_(static_cast<int>(random_u64() % 65535) + 1) {}

void SlateView::draw() {
  drawn_in_frame_ = ImGui::GetFrameCount();
  const std::uint64_t now = clock_.now_ms();
  const QrModules code = encode_qr(clock_code_text(now, device()));

  const float line = ImGui::GetFrameHeightWithSpacing();
  const ImVec2 room = ImGui::GetContentRegionAvail();
  // Two lines stay free for the time and device row: with room 400 by 300 and a line of 25, the
  // side is 250.
  const float side = std::max(std::min(room.x, room.y - 2.0f * line), 0.0f);
  const ImVec2 corner = ImGui::GetCursorScreenPos();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  // White ground and black modules whatever the theme: what a camera reads best.
  draw->AddRectFilled(corner, ImVec2(corner.x + side, corner.y + side), IM_COL32_WHITE);
  if (code.size > 0) {
    const float module = side / static_cast<float>(code.size);
    for (int y = 0; y < code.size; ++y)
      for (int x = 0; x < code.size; ++x)
        if (code.at(x, y))
          draw->AddRectFilled(ImVec2(corner.x + x * module, corner.y + y * module),
                              ImVec2(corner.x + (x + 1) * module, corner.y + (y + 1) * module), IM_COL32_BLACK);
  }
  // Draw-list shapes do not move the cursor; this reserves their square so the text lands below
  // it.
  ImGui::Dummy(ImVec2(side, side));

  const auto seconds = static_cast<std::time_t>(now / 1000);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  ImGui::TextUnformatted(fmt::format("{:%d %b %Y, %H:%M:%S}.{:03}", local, now % 1000).c_str());
  ImGui::SameLine();
  ImGui::SetNextItemWidth(8.0f * ImGui::GetFontSize());
  if (ImGui::InputInt("Device", &device_, 1, 100)) device_ = std::clamp(device_, 1, 65535);
}

// The extra frame lets this be asked before the current frame's draw: a code drawn in frame 41
// counts in 41 and 42, not in 43.
bool SlateView::on_screen() const { return drawn_in_frame_ >= 0 && drawn_in_frame_ + 1 >= ImGui::GetFrameCount(); }

SlateView& window_slate() {
  static SlateView slate;
  return slate;
}

}  // namespace orvane
