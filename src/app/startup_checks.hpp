#pragma once
// The start-up questions about the external programs: Homebrew first, then at most one tool
// installation per start, FFmpeg before ExifTool before ImageMagick.

#include <optional>

#include "tasks/state.hpp"

namespace orvane {

// When Homebrew is missing, asks to install it and runs its installer in a terminal. True only
// when the installer was started, which calls for a restart; the error says why not otherwise.
// Runs on the main thread.
Result<bool> prompt_install_brew();

// The start-up checks. The frame loop's set-up runs check_homebrew, starts the update thread, then
// runs queue_missing_tool; each tool is checked at most once per start.
class StartupToolChecks {
 public:
  // A started Homebrew installation puts a restart first in the task list; a refusal or failure
  // goes unreported beyond its dialogs. Where Homebrew is not the system's package manager it is
  // asked for only when ExifTool or ImageMagick is missing.
  void check_homebrew(State& state);

  // Checks FFmpeg, ExifTool and ImageMagick (all three, always) and queues the installation of
  // the first one missing.
  void queue_missing_tool(State& state);

 private:
  bool exiftool_present();
  bool magick_present();

  std::optional<bool> exiftool_;
  std::optional<bool> magick_;
};

}  // namespace orvane
