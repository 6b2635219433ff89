/*
 * Runs the same two steps as the input folder's task, but drops the borrowed path, and hands the
 * picker function over directly as it needs no starting folder.
 */
#include "tasks/change_output_folder.hpp"

#include "dialogs/dialogs.hpp"
#include "tasks/change_input_folder.hpp"

namespace orvane {

Status ChangeOutputFolderTask::attempt_run(State& state) {
  if (!state.output_folder.available()) return fail(kValuesNotAvailable);
  (void)borrow_folder_for_pick(state.output_folder, id, progress);  // the picker starts nowhere in particular
  launch([](TaskProgress& progress) {
    return pick_folder(progress, pick_new_output_folder, "no folder was picked to be output");
  });
  return {};
}

}  // namespace orvane
