/*
 * Holds the steps that folder tasks share, and the input folder's own task.
 * `borrow_folder_for_pick` counts the first of two steps before the work is launched;
 * `pick_folder` counts the second once the picker has returned a path.
 */
#include "tasks/change_input_folder.hpp"

#include "dialogs/dialogs.hpp"
#include "tasks/update_input_file_list_task.hpp"

namespace orvane {

Path borrow_folder_for_pick(ValueHolder<Path>& folder, std::uint64_t id, TaskProgress& progress) {
  Path current = folder.borrow(id);
  progress.set_total_count(2);
  progress.advance(1);
  progress.set_status("starting thread");
  return current;
}

Result<Path> pick_folder(TaskProgress& progress, const std::function<PickedPaths()>& picker,
                         const char* nothing_picked) {
  progress.set_status("opening file dialogue");
  const PickedPaths picked = picker();
  // No value and an empty list both count as nothing picked; this also guards the `front()` below.
  if (!picked || picked->empty()) return fail(nothing_picked);
  progress.advance(1);
  progress.set_status("setting value");
  return picked->front();
}

Status ChangeInputFolderTask::attempt_run(State& state) {
  if (!state.input_folder.available()) return fail(kValuesNotAvailable);
  Path current = borrow_folder_for_pick(state.input_folder, id, progress);
  launch([current = std::move(current)](TaskProgress& progress) {
    // Capturing by reference is fine here because `pick_folder` calls the picker before it
    // returns.
    return pick_folder(progress, [&] { return pick_new_input_folder(current); }, "no file was picked to be input");
  });
  return {};
}

TaskList ChangeInputFolderTask::chain_tasks() const { return make_chain<UpdateInputFileListTask>(); }

}  // namespace orvane
