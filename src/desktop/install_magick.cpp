#include "desktop/install_magick.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "dialogs/dialogs.hpp"

namespace orvane {
namespace {

// Every outcome past the question, failed or not, ends without error: the restart that follows
// lets the next start check again.
Result<InstallValues> install_magick(TaskProgress& progress) {
  if (!ask_install_magick()) return fail("user chose to not install");
  const platform::Command command{"brew", {"install", "imagemagick"}};
  progress.set_status(fmt::format("Running: {} {}...", command.program, fmt::join(command.args, " ")));
  auto ran = run_showing_output(command, progress);
  if (ran && ran->success()) {
    progress.set_status("ImageMagick installed successfully");
    return InstallValues{};
  }
  const Error failure = !ran && ran.error().started
                            ? ran.error().error.context("Failed to wait on " + command.program)
                            : Error("No valid install command found");
  tell_magick_install_failed(failure);
  return InstallValues{};
}

}  // namespace

std::function<Result<InstallValues>(TaskProgress&)> InstallMagickTask::work() const { return install_magick; }

}  // namespace orvane
