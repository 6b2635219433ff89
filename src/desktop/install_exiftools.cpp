#include "desktop/install_exiftools.hpp"

#include "dialogs/dialogs.hpp"

namespace orvane {
namespace {

// The outcome of `brew install exiftool` once it was agreed to; success leaves Homebrew's last
// output line as the status.
Status run_brew_install(TaskProgress& progress) {
  auto ran = run_showing_output(platform::Command{"brew", {"install", "exiftool"}}, progress);
  if (!ran) {
    const char* what = ran.error().started ? "Failed to wait on brew" : "Failed to execute brew command";
    return fail(ran.error().error.context(what));
  }
  if (!ran->success()) return fail("Homebrew failed to install ExifTool");
  return {};
}

// A failure past the question still ends without error: the restart that follows lets the next
// start check again.
Result<InstallValues> install_exiftools(TaskProgress& progress) {
  if (!ask_install_exiftool()) return fail("user chose not to install");
  if (auto installed = run_brew_install(progress); !installed) tell_exiftool_install_failed(installed.error());
  return InstallValues{};
}

}  // namespace

std::function<Result<InstallValues>(TaskProgress&)> InstallExifToolsTask::work() const { return install_exiftools; }

}  // namespace orvane
