#include "app/startup_checks.hpp"

#include "base/build_settings.hpp"
#include "desktop/install_exiftools.hpp"
#include "desktop/install_ffmpeg.hpp"
#include "desktop/install_magick.hpp"
#include "desktop/restart.hpp"
#include "dialogs/dialogs.hpp"
#include "platform/platform.hpp"
#include "tools/tool_checks.hpp"

namespace orvane {

Result<bool> prompt_install_brew() {
  if (is_brew_installed()) return false;
  if (!ask_install_homebrew())
    return fail(std::string("Homebrew is required. Please install it manually from ") + kHomebrewSite);
  auto installer = platform::homebrew_installer_command(kHomebrewInstallScript).output();
  if (!installer) return fail(installer.error());
  if (installer->status.success()) return true;
  tell_homebrew_install_failed();
  return fail("Homebrew installation failed");
}

namespace {

// A check on a thread of its own; where no thread can be had, it runs when its answer is asked for.
std::shared_future<bool> begin_check(bool (*check)()) {
  return std::async(std::launch::async | std::launch::deferred, check).share();
}

}  // namespace

StartupToolChecks::StartupToolChecks()
    : ffmpeg_(begin_check(is_ffmpeg_installed)),
      exiftool_(begin_check(is_exiftool_installed)),
      magick_(begin_check(is_magick_installed)) {}

void StartupToolChecks::check_homebrew(State& state) {
  if (!platform::homebrew_is_system_package_manager() && exiftool_.get() && magick_.get()) return;
  auto restart_needed = prompt_install_brew();
  // The list is still empty here; first in it, the restart runs before anything else starts.
  if (restart_needed && *restart_needed) state.tasks.insert(state.tasks.begin(), std::make_unique<RestartTask>());
}

void StartupToolChecks::queue_missing_tool(State& state) {
  bool queued = false;
  if (!ffmpeg_.get()) {
    state.tasks.push_back(std::make_unique<InstallFfmpegTask>());
    queued = true;
  }
  if (!exiftool_.get()) {
    if (!queued) state.tasks.push_back(std::make_unique<InstallExifToolsTask>());
    queued = true;
  }
  if (!magick_.get() && !queued) state.tasks.push_back(std::make_unique<InstallMagickTask>());
}

}  // namespace orvane
