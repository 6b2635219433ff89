#include "tasks/reset_data_task.hpp"

namespace orvane {

Status ResetDataTask::attempt_run(State& state) {
  if (!state.timeline.available()) return fail(kValuesNotAvailable);
  (void)state.timeline.borrow(id);  // replaced whole; the holder keeps its copy until then
  progress.set_total_count(2);
  announce_start();
  launch([](TaskProgress& progress) -> Result<Timeline> {
    progress.set_status("setting value");
    progress.advance(1);
    return Timeline();
  });
  return {};
}

}  // namespace orvane
