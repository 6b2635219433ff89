/*
 * Borrows a folder and its file list together, scans the folder in the launched work and gives
 * both back in `hand_back`. Derived classes choose the two holders.
 */
#include "tasks/file_list_task.hpp"

#include "io/file_scan.hpp"

namespace orvane {

Status FileListTask::attempt_run(State& state) {
  ValueHolder<Path>& folder = folder_holder(state);
  ValueHolder<PathList>& list = list_holder(state);
  if (!values_available({&list, &folder})) return fail(kValuesNotAvailable);
  (void)list.borrow(id);  // borrowed only to keep other tasks off it until the new list comes back
  // The folder travels with the result so that `hand_back` can return it; the list starts empty
  // and the old one is dropped.
  FileListValues values{folder.borrow(id), {}};
  progress = TaskProgress(2);
  announce_start();
  launch([values = std::move(values)](TaskProgress& progress) mutable -> Result<FileListValues> {
    auto files = recurse_files(values.folder, [&](const auto& file) { report_found_file(progress, file); });
    if (!files) return fail(files.error());
    values.files = std::move(files->files);
    progress.advance(1);
    // A captured variable is not moved by a plain `return`, so the list would be copied.
    return std::move(values);
  });
  return {};
}

Status FileListTask::hand_back(State& state, FileListValues&& values) {
  if (auto status = folder_holder(state).populate(std::move(values.folder)); !status) return status;
  return list_holder(state).populate(std::move(values.files));
}

}  // namespace orvane
