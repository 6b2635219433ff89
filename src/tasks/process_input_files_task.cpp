#include "tasks/process_input_files_task.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/parallel.hpp"
#include "base/text.hpp"
#include "dialogs/dialogs.hpp"
#include "engine/clocks/clock_memory.hpp"
#include "engine/journal/project_journal.hpp"
#include "engine/media/process_files.hpp"
#include "engine/process/process_plan.hpp"
#include "engine/sort/sort_files.hpp"
#include "engine/sound/sound_links.hpp"
#include "engine/steps/step_record.hpp"
#include "engine/timeline/companion_files.hpp"
#include "engine/timeline/stranded_files.hpp"
#include "io/file_scan.hpp"
#include "tasks/update_input_file_list_task.hpp"
#include "tasks/update_unsorted_file_list.hpp"
#include "tools/command_pool.hpp"
#include "tools/exiftool.hpp"

namespace orvane {
namespace {

// Every entry the files' codes and metadata give; files that fail add nothing.
EntrySet analyse_files(const PathList& files, TaskProgress& progress, const SharedCommandPool& pool,
                       std::vector<std::string>& notes) {
  EntrySet found;
  std::mutex found_mutex;
  parallel_for_each_index(files.size(), [&](std::size_t i) {
    std::vector<std::string> noted;
    auto entries = attempt_process_file(files[i], progress, pool, &noted);
    std::lock_guard lock(found_mutex);
    notes.insert(notes.end(), noted.begin(), noted.end());
    if (!entries) return;
    for (auto& entry : *entries) found.insert(std::move(entry));
  });
  std::ranges::sort(notes);
  return found;
}

// What the files' timecode had odd about it, after "; ", or nothing.
std::string timecode_text(const std::vector<std::string>& notes) {
  if (notes.empty()) return {};
  return fmt::format("; timecode: {}", fmt::join(notes, "; "));
}

// Files of the unsorted folder whose entries the timeline lost (a run killed between its moves and
// its hand-back, say): they are analysed again, for the codes they show, and get their entries
// back from their names.
PathList stranded_in_unsorted(const ProcessInputFilesValues& values) {
  // A folder that cannot be listed counts as having no stranded files, so the new files are still
  // processed.
  auto listed = recurse_files(values.unsorted_folder, [](const Path&) {});
  return listed ? stranded_files(values.timeline, listed->files) : PathList();
}

// Whether a planned move is of a media file whose metadata name the device that recorded it.
bool names_a_device(const std::optional<DeviceTime>& time) { return time && !device_label(time->device_id).empty(); }

// What the sort of the files now waiting would leave in doubt, after "; ", or nothing.
std::string placement_text(const PlacementNotes& notes) {
  std::string text;
  if (!notes.unplaced_devices.empty())
    text += fmt::format("; files of {} wait in the unsorted folder, not yet placed: no clock link reaches {} yet",
                        fmt::join(notes.unplaced_devices, ", "), notes.unplaced_devices.size() == 1 ? "it" : "them");
  if (!notes.uncertain.empty()) text += "; " + uncertain_text(notes.uncertain);
  return text;
}

std::string summary(const MoveCounts& counts, std::size_t count, std::size_t recovered) {
  std::string text = fmt::format("moved {} of {} files to the unsorted folder", counts.moved, count);
  // With 5 files and 3 moved, the text is "moved 3 of 5 files to the unsorted folder; 2 stay in
  // the input folder". The test also keeps the unsigned subtraction from wrapping.
  if (counts.moved < count) text += fmt::format("; {} stay in the input folder", count - counts.moved);
  if (!counts.first_failure.empty()) text += fmt::format(" ({})", counts.first_failure);
  if (recovered > 0) text += fmt::format("; {} unsorted files recovered from their names", recovered);
  if (counts.not_flushed) text += fmt::format("; the moves could not be flushed to disk: {}", *counts.not_flushed);
  return text;
}

Result<ProcessInputFilesValues> process_input_files(ProcessInputFilesValues values, bool link_sound,
                                                    TaskProgress& progress, const SharedCommandPool& pool,
                                                    StepJournal* journal) {
  // What ExifTool says about each file now spares the move and later sorts another read.
  keep_replies_in_project_database(pool);
  const PathList stranded = stranded_in_unsorted(values);
  const std::size_t count = values.new_files.size();
  // Companion files are never analysed: they go where their media file goes.
  const std::vector<MediaGroup> groups = group_companions(values.new_files);
  PathList media;
  for (const MediaGroup& group : groups) media.push_back(group.media);
  progress.set_total_count(media.size() + stranded.size() + 1);
  std::vector<std::string> timecode_notes;
  EntrySet found = analyse_files(media, progress, pool, timecode_notes);
  found.merge(analyse_files(stranded, progress, pool, timecode_notes));
  auto exiftool = get_exif_command(pool);
  if (!exiftool) return fail(exiftool.error());
  const ProcessingPlan plan = plan_processing(groups, values.unsorted_folder, *exiftool);
  return_exif_command(pool, std::move(*exiftool));
  // Files of a device that show no code still go to the unsorted folder, to wait for the
  // processing that brings their link; a batch without a code or a device stops here.
  if (found.empty() && stranded.empty() && std::ranges::none_of(plan.times, names_a_device)) {
    progress.set_status("no entries were found");
    return fail("no entries");
  }
  values.timeline.entries.merge(found);
  const std::size_t recovered = recover_stranded_files(values.timeline, stranded);
  progress.set_status("finished processing files");
  // From here on the bar shows the moves.
  progress.set_position(0);
  progress.set_total_count(plan.steps.size());

  const MoveCounts moved = apply_processing_plan(values.timeline, plan, journal, progress);
  std::string outcome = summary(moved, count, recovered);
  if (link_sound) outcome += "; " + sound_stage_summary(link_by_sound(values.timeline, progress, pool.replies().get()));
  outcome += timecode_text(timecode_notes);
  outcome += placement_text(placement_notes(values.timeline, remembered_rate_priors(values.timeline)));
  progress.set_outcome(std::move(outcome));
  values.new_files.clear();
  return values;
}

// The processing with its run in the journal: every move written ahead of it.
Result<ProcessInputFilesValues> process_with_journal(ProcessInputFilesValues values, bool link_sound,
                                                     TaskProgress& progress, const SharedCommandPool& pool) {
  JournaledRun<StepRecord> journaled({store::RunKind::process, values.unsorted_folder}, "the processing");
  if (journaled.refused()) return fail(*journaled.refused());
  auto processed = process_input_files(std::move(values), link_sound, progress, pool, journaled.record());
  if (!processed) return journaled.failed(processed.error());
  journaled.finished(progress);
  return processed;
}

constexpr Borrows kProcessingBorrows{Lend{&State::new_files, &ProcessInputFilesValues::new_files},
                                     Lend{&State::timeline, &ProcessInputFilesValues::timeline},
                                     Lend{&State::unsorted_folder, &ProcessInputFilesValues::unsorted_folder}};

}  // namespace

Status ProcessInputFilesTask::attempt_run(State& state) {
  if (!kProcessingBorrows.available(state)) return fail("list of new files is being used");
  ProcessInputFilesValues values = kProcessingBorrows.lend(state, id);
  progress = TaskProgress::started_now(0);
  announce_start();
  if (!ExifTool::start()) {
    tell_exiftool_missing();
    return fail("exif tool is not installed");
  }
  launch([values = std::move(values), link_sound = link_sound_,
          pool = state.command_pool.for_owner(id)](TaskProgress& progress) mutable {
    return process_with_journal(std::move(values), link_sound, progress, pool);
  });
  return {};
}

Status ProcessInputFilesTask::hand_back(State& state, ProcessInputFilesValues&& values) {
  return kProcessingBorrows.hand_back(state, std::move(values));
}

// The moves change both folders, so both lists are brought up to date.
TaskList ProcessInputFilesTask::chain_tasks() const {
  return make_chain<UpdateInputFileListTask, UpdateUnsortedFileListTask>();
}

}  // namespace orvane
