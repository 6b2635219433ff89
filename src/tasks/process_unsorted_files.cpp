#include "tasks/process_unsorted_files.hpp"

#include "data/sort_files.hpp"
#include "io/file_scan.hpp"

namespace orvane {

Status ProcessUnsortedFilesTask::attempt_run(State& state) {
  if (!values_available({&state.unsorted_files, &state.unsorted_folder, &state.output_folder, &state.timeline,
                         &state.save_location_options}))
    return fail("list of new files is being used");
  (void)state.unsorted_files.borrow(id);  // kept off other tasks; the files it lists move away
  Path unsorted_folder = state.unsorted_folder.borrow(id);
  Path output_folder = state.output_folder.borrow(id);
  Timeline timeline = state.timeline.borrow(id);
  const SaveLocationOptions options = state.save_location_options.borrow(id);
  progress = TaskProgress::started_now(0);
  announce_start();
  launch([values = ProcessUnsortedFilesValues{{}, std::move(timeline), std::move(unsorted_folder), std::move(output_folder),
                                              options},
          pool = state.command_pool.for_owner(id)](TaskProgress& progress) mutable -> Result<ProcessUnsortedFilesValues> {
    // Every file of the unsorted folder, so that one whose entry was lost is placed too.
    auto listed = recurse_files(values.unsorted_folder, [](const Path&) {});
    if (!listed) return fail(listed.error());
    if (auto sorted = sort_files(values.timeline, values.output_folder, progress, values.options, pool, *listed);
        !sorted)
      return fail(sorted.error());
    return std::move(values);
  });
  return {};
}

Status ProcessUnsortedFilesTask::hand_back(State& state, ProcessUnsortedFilesValues&& values) {
  if (auto status = state.unsorted_files.populate(std::move(values.unsorted_files)); !status) return status;
  if (auto status = state.timeline.populate(std::move(values.timeline)); !status) return status;
  if (auto status = state.unsorted_folder.populate(std::move(values.unsorted_folder)); !status) return status;
  if (auto status = state.output_folder.populate(std::move(values.output_folder)); !status) return status;
  return state.save_location_options.populate(values.options);
}

}  // namespace orvane
