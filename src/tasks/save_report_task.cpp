#include "tasks/save_report_task.hpp"

#include "base/text.hpp"
#include "dialogs/dialogs.hpp"
#include "platform/platform.hpp"
#include "tasks/change_input_folder.hpp"

namespace orvane {

HandoverReport gather_report(const State& state) {
  return gather_report(state.timeline.peek(), {state.input_folder.peek(), state.unsorted_folder.peek(),
                                               state.output_folder.peek()});
}

Status SaveReportTask::attempt_run(State& state) {
  // Copies of what the report reads: it is gathered (the journal read, the clocks solved, the
  // folders walked) on the worker thread, off the frame loop.
  const ShootFolders folders{state.input_folder.peek(), state.unsorted_folder.peek(), state.output_folder.peek()};
  progress.set_total_count(2);
  announce_start();
  launch([timeline = state.timeline.peek(), folders](TaskProgress& progress) -> Result<Path> {
    const HandoverReport report = gather_report(timeline, folders);
    const Path& output_folder = folders.output;
    const std::optional<Path> start = output_folder.empty() ? std::nullopt : std::optional(output_folder);
    auto folder = pick_folder(
        progress, [&] { return show_dialog(Picker{"save report in", PickerKind::Folder, start, true}); },
        "no folder was picked for the report");
    if (!folder) return fail(folder.error());
    auto page = save_report(report, *folder);
    if (!page) return fail(page.error().context("the report could not be saved"));
    progress.set_outcome("saved " + lossy_utf8(page->native()));
    // A browser that cannot be started leaves the file where the outcome line says.
    platform::open_with_default_handler(page->string());
    return *page;
  });
  return {};
}

}  // namespace orvane
