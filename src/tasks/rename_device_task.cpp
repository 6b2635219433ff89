/*
 * Renames a device on a worker that holds the borrowed timeline, then returns the changed timeline
 * for `hand_back` to put into the state.
 */
#include "tasks/rename_device_task.hpp"

#include <fmt/format.h>

namespace orvane {

std::string RenameDeviceTask::get_name() const { return fmt::format("rename device {}", device_label(device_)); }

Status RenameDeviceTask::attempt_run(State& state) {
  if (!state.timeline.available()) return fail(kValuesNotAvailable);
  Timeline timeline = state.timeline.borrow(id);
  progress.set_total_count(2);
  announce_start();
  launch([device = device_, name = name_, timeline = std::move(timeline)](TaskProgress& progress) mutable
         -> Result<Timeline> {
    rename_from_start(timeline, device, name);
    progress.advance(1);
    progress.set_outcome(fmt::format("device {} is named \"{}\" in the next sort", device_label(device), name));
    // A captured value is not a local variable: without the move, the whole timeline would be
    // copied.
    return std::move(timeline);
  });
  return {};
}

}  // namespace orvane
