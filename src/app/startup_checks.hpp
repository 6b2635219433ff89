#pragma once
// The start-up questions about the external programs: Homebrew first, then at most one tool
// installation per start, FFmpeg before ExifTool before ImageMagick.

#include <future>

#include "tasks/state.hpp"

namespace orvane {

// When Homebrew is missing, asks to install it and runs its installer in a terminal. True only
// when the installer was started, which calls for a restart; the error says why not otherwise.
// Runs on the main thread.
Result<bool> prompt_install_brew();

// The start-up checks. Made before the window opens, they begin the FFmpeg, ExifTool and
// ImageMagick checks at once, each on a thread of its own, so that the programs answer while the
// window opens; the frame loop's set-up then runs check_homebrew, starts the update thread and runs
// queue_missing_tool, which take those answers in their order. Each tool is checked once per start.
class StartupToolChecks {
 public:
  StartupToolChecks();

  // A started Homebrew installation puts a restart first in the task list; a refusal or failure
  // goes unreported beyond its dialogs. Where Homebrew is not the system's package manager it is
  // asked for only when ExifTool or ImageMagick is missing.
  void check_homebrew(State& state);

  // Takes the answers of the FFmpeg, ExifTool and ImageMagick checks (all three, always) and
  // queues the installation of the first one missing.
  void queue_missing_tool(State& state);

 private:
  std::shared_future<bool> ffmpeg_;
  std::shared_future<bool> exiftool_;
  std::shared_future<bool> magick_;
};

}  // namespace orvane
