#pragma once
// The application's window and its frame loop, with the few hooks a test needs to drive the real
// loop: what runs before the first frame, what is checked after each, and where crashes go.

#include <cstdint>
#include <functional>
#include <span>

#include "app/app_shell.hpp"
#include "tasks/state.hpp"

namespace orvane {

struct FrameLoopHooks {
  // Called first, before the window opens; what it returns runs before the first frame: the tool
  // checks (begun at once, so that the programs answer while the window opens), the update check and
  // the first tasks.
  std::function<std::function<void(State&)>()> begin_start_up = orvane::begin_start_up;
  // Once the window shows: where a crash is reported from then on.
  std::function<void()> install_crash_report = orvane::install_crash_report;
  // After each frame; false closes the window. Empty: only the user closes it.
  std::function<bool(State&)> after_frame;
};

// Opens the window with the icon made from `icon_png` and runs the frame loop until the window is
// closed (or `after_frame` says so). EXIT_FAILURE when the window cannot open, the icon cannot be
// decoded (reported as a crash before the window shows), or the main thread crashed.
int run_app(std::span<const std::uint8_t> icon_png, const FrameLoopHooks& hooks);

}  // namespace orvane
