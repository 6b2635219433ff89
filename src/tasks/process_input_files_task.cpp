#include "tasks/process_input_files_task.hpp"

#include <mutex>
#include <optional>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/parallel.hpp"
#include "base/text.hpp"
#include "core/project_journal.hpp"
#include "data/companion_files.hpp"
#include "data/file_metadata.hpp"
#include "data/process_files.hpp"
#include "data/processed_name.hpp"
#include "data/sort_history.hpp"
#include "data/stranded_files.hpp"
#include "dialogs/dialogs.hpp"
#include "io/file_scan.hpp"
#include "io/file_writer.hpp"
#include "store/run_log.hpp"
#include "tasks/update_input_file_list_task.hpp"
#include "tasks/update_unsorted_file_list.hpp"
#include "tools/command_pool.hpp"
#include "tools/exiftool.hpp"

namespace orvane {
namespace {

// Every entry the files' codes and metadata give; files that fail add nothing.
EntrySet analyse_files(const PathList& files, TaskProgress& progress, const SharedCommandPool& pool) {
  EntrySet found;
  std::mutex found_mutex;
  parallel_for_each_index(files.size(), [&](std::size_t i) {
    auto entries = attempt_process_file(files[i], progress, pool);
    if (!entries) return;
    std::lock_guard lock(found_mutex);
    for (auto& entry : *entries) found.insert(std::move(entry));
  });
  return found;
}

struct MoveCounts {
  std::size_t moved = 0;
  std::string first_failure;  // the first file that could not be moved, and why
  std::optional<std::string> not_flushed;  // why the moved names may not survive a power cut
};

// One file of a group on its way to the unsorted folder.
struct UnsortedMove {
  Path source;
  Path destination;
  std::optional<DeviceTime> time;  // the media file's; none for a companion file
  std::size_t media;               // the move of its group's media file (its own, for a media file)
};

// Where each datable, identifiable media file goes, under the name its device and time give it,
// each companion file right after it, with the same name's prefix. The rest stays.
std::vector<UnsortedMove> plan_moves(const std::vector<MediaGroup>& groups, const Path& unsorted_folder,
                                     ExifTool& exiftool) {
  std::vector<UnsortedMove> plan;
  for (const MediaGroup& group : groups) {
    const PlainPath plain(group.media);  // ExifTool cannot take a name with a line break
    auto created = get_creation_time_ms(plain.path(), exiftool);
    if (!created) continue;
    auto device = get_device_id(plain.path(), exiftool);
    if (!device) continue;
    const std::size_t media = plan.size();
    plan.push_back({group.media, unsorted_folder / processed_file_name(*device, *created, group.media),
                    DeviceTime{*created, *device, media_kind_of(group.media)}, media});
    for (const Path& companion : group.companions)
      plan.push_back({companion, unsorted_folder / processed_file_name(*device, *created, companion), std::nullopt, media});
  }
  return plan;
}

void log_plan(const std::vector<UnsortedMove>& plan, store::RunLog* log) {
  if (!log) return;
  std::vector<store::PlannedFile> files;
  files.reserve(plan.size());
  for (std::size_t i = 0; i < plan.size(); ++i)
    files.push_back({static_cast<std::int64_t>(i), plan[i].source.native(), plan[i].destination.native(),
                     plan[i].time ? entry_text(*plan[i].time) : std::string()});
  log->planned(std::move(files));
}

// Makes the planned moves, a companion file's only when its media file moved, and records where
// each media file went. A file that cannot be moved stays in the input folder and is tried again
// next time.
MoveCounts move_to_unsorted(ProcessInputFilesValues& values, const std::vector<UnsortedMove>& plan,
                            store::RunLog* log, TaskProgress& progress) {
  MoveCounts counts;
  std::vector<bool> moved(plan.size(), false);
  std::set<Path> folders;  // that moved files left or entered
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const UnsortedMove& move = plan[i];
    if (!moved[move.media] && move.media != i) continue;
    progress.set_status("moving file " +
                        (move.source.has_stem() ? lossy_utf8(move.source.stem().native()) : "undefined"));
    if (log) log->written_ahead(static_cast<std::int64_t>(i));
    auto done = move_file_no_replace(move.source, move.destination);
    if (!done) {
      if (counts.first_failure.empty())
        counts.first_failure =
            fmt::format("{}: {}", lossy_utf8(move.source.filename().native()), done.error().message());
      continue;
    }
    moved[i] = true;
    progress.count_file();
    ++counts.moved;
    if (log) log->done(static_cast<std::int64_t>(i), *done);
    if (move.time) values.timeline.entries.insert(TimelineEntry{*move.time, MediaCreated{*done}});
    folders.insert(move.source.parent_path());
    folders.insert(done->parent_path());
  }
  // The new names are on the disk before a sort copies the files on to another disk: else a
  // power cut could bring a sorted file back into the input folder, to be sorted twice.
  for (const Path& folder : folders)
    if (auto synced = sync_folder(folder); !synced && !counts.not_flushed)
      counts.not_flushed = fmt::format("{} ({})", synced.error().message(), fmt::join(synced.error().causes(), ", "));
  return counts;
}

// Files of the unsorted folder whose entries the timeline lost (a run killed between its moves and
// its hand-back, say): they are analysed again, for the codes they show, and get their entries
// back from their names.
PathList stranded_in_unsorted(const ProcessInputFilesValues& values) {
  auto listed = recurse_files(values.unsorted_folder, [](const Path&) {});
  return listed ? stranded_files(values.timeline, *listed) : PathList();
}

std::string summary(const MoveCounts& counts, std::size_t count, std::size_t recovered) {
  std::string text = fmt::format("moved {} of {} files to the unsorted folder", counts.moved, count);
  if (counts.moved < count) text += fmt::format("; {} stay in the input folder", count - counts.moved);
  if (!counts.first_failure.empty()) text += fmt::format(" ({})", counts.first_failure);
  if (recovered > 0) text += fmt::format("; {} unsorted files recovered from their names", recovered);
  if (counts.not_flushed) text += fmt::format("; the moves could not be flushed to disk: {}", *counts.not_flushed);
  return text;
}

Result<ProcessInputFilesValues> process_input_files(ProcessInputFilesValues values, TaskProgress& progress,
                                                    const SharedCommandPool& pool, store::RunLog* log) {
  // What ExifTool says about each file now spares the move and later sorts another read.
  keep_replies_in_project_database(pool);
  const PathList stranded = stranded_in_unsorted(values);
  const std::size_t count = values.new_files.size();
  // Companion files are never analysed: they go where their media file goes.
  const std::vector<MediaGroup> groups = group_companions(values.new_files);
  PathList media;
  for (const MediaGroup& group : groups) media.push_back(group.media);
  progress.set_total_count(media.size() + stranded.size() + 1);
  EntrySet found = analyse_files(media, progress, pool);
  found.merge(analyse_files(stranded, progress, pool));
  if (found.empty() && stranded.empty()) {
    progress.set_status("no entries were found");
    return fail("no entries");
  }
  values.timeline.entries.merge(found);
  const std::size_t recovered = recover_stranded_files(values.timeline, stranded);
  progress.set_status("finished processing files");
  progress.set_total_count(count);

  auto exiftool = get_exif_command(pool);
  if (!exiftool) return fail(exiftool.error());
  const std::vector<UnsortedMove> plan = plan_moves(groups, values.unsorted_folder, *exiftool);
  return_exif_command(pool, std::move(*exiftool));
  log_plan(plan, log);
  const MoveCounts moved = move_to_unsorted(values, plan, log, progress);
  progress.set_outcome(summary(moved, count, recovered));
  values.new_files.clear();
  return values;
}

// The processing with its run in the journal: every move written ahead of it.
Result<ProcessInputFilesValues> process_with_journal(ProcessInputFilesValues values, TaskProgress& progress,
                                                     const SharedCommandPool& pool) {
  JournaledRun<store::RunLog> journaled({"process", values.unsorted_folder}, "the processing", store::kMovesPerCommit);
  if (journaled.refused()) return fail(*journaled.refused());
  auto processed = process_input_files(std::move(values), progress, pool, journaled.record());
  if (!processed) return journaled.failed(processed.error());
  journaled.finished(progress);
  return processed;
}

}  // namespace

Status ProcessInputFilesTask::attempt_run(State& state) {
  if (!values_available({&state.unsorted_folder, &state.new_files, &state.timeline}))
    return fail("list of new files is being used");
  ProcessInputFilesValues values;
  values.new_files = state.new_files.borrow(id);
  values.unsorted_folder = state.unsorted_folder.borrow(id);
  values.timeline = state.timeline.borrow(id);
  progress = TaskProgress::started_now(0);
  announce_start();
  if (!ExifTool::start()) {
    tell_exiftool_missing();
    return fail("exif tool is not installed");
  }
  launch([values = std::move(values), pool = state.command_pool.for_owner(id)](TaskProgress& progress) mutable {
    return process_with_journal(std::move(values), progress, pool);
  });
  return {};
}

Status ProcessInputFilesTask::hand_back(State& state, ProcessInputFilesValues&& values) {
  if (auto status = state.new_files.populate(std::move(values.new_files)); !status) return status;
  if (auto status = state.timeline.populate(std::move(values.timeline)); !status) return status;
  return state.unsorted_folder.populate(std::move(values.unsorted_folder));
}

TaskList ProcessInputFilesTask::chain_tasks() const {
  return make_chain<UpdateInputFileListTask, UpdateUnsortedFileListTask>();
}

}  // namespace orvane
