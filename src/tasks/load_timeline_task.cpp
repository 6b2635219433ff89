#include "tasks/load_timeline_task.hpp"

#include "tasks/saved_timeline.hpp"
#include "tasks/update_unsorted_file_list.hpp"

namespace orvane {

Status LoadTimelineTask::attempt_run(State& state) {
  if (!values_available({&state.timeline})) return fail(kValuesNotAvailable);
  (void)state.timeline.borrow(id);  // replaced whole by the saved one
  progress = TaskProgress(2);
  announce_start();
  launch([](TaskProgress& progress) -> Result<LoadTimelineValues> {
    auto saved = read_saved_timeline(OnDamagedTimeline::MoveAside);
    if (!saved) return fail(saved.error());
    if (saved->notice) progress.set_outcome(*saved->notice);
    progress.advance(1);
    return LoadTimelineValues{std::move(saved->timeline)};
  });
  return {};
}

Status LoadTimelineTask::hand_back(State& state, LoadTimelineValues&& values) {
  if (auto status = state.timeline.populate(std::move(values.timeline)); !status) return status;
  // Handing it back saved it again: what the file holds now is what the state holds.
  state.saved_timeline_stamp = saved_timeline_stamp();
  return {};
}

// The files waiting in the unsorted folder are those the timeline now knows.
TaskList LoadTimelineTask::chain_tasks() const { return make_chain<UpdateUnsortedFileListTask>(); }

bool saved_timeline_changed(const State& state) {
  return state.timeline.available() && saved_timeline_stamp() != state.saved_timeline_stamp;
}

}  // namespace orvane
