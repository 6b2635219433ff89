#include "app/bottom_bar.hpp"

#include <imgui.h>

#include "app/widgets.hpp"
#include "base/build_settings.hpp"
#include "base/version.hpp"
#include "platform/platform.hpp"

namespace orvane {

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

}  // namespace orvane
