#include "desktop/restart.hpp"

#include <unistd.h>

#include "platform/platform.hpp"

namespace orvane {

void restart_process() {
  const auto executable = platform::current_executable();
  if (!executable) fatal("Failed to get current exe path");
  if (!platform::spawn_detached(*executable, platform::current_arguments())) fatal("Failed to spawn new process");
  // Every value handed back is already saved; nothing else is worth waiting for.
  _exit(0);
}

Status RestartTask::attempt_run(State& state) {
  progress = TaskProgress(0);
  // Checked, not borrowed: the restart only waits until no other task holds work in progress.
  if (!values_available({&state.timeline, &state.input_folder, &state.output_folder, &state.unsorted_folder,
                         &state.unsorted_files, &state.new_files}))
    return fail("waiting for all processes to be finished");
  launch([](TaskProgress& progress) -> Result<RestartValues> {
    progress.set_status("shutting down...");
    restart_process();
  });
  return {};
}

}  // namespace orvane
