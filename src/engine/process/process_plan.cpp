/*
 * Plans and carries out the moves of media files into the unsorted folder. Planning asks ExifTool
 * for each media file's time and device and fills two parallel lists, steps and times. Applying
 * hands the steps to the shared step loop, then walks both lists by the same index to add timeline
 * entries for the files that moved. Steps and times must therefore stay equal in length and order.
 */
#include "engine/process/process_plan.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "engine/journal/run_log.hpp"
#include "engine/media/file_metadata.hpp"
#include "engine/media/process_files.hpp"
#include "engine/timeline/processed_name.hpp"
#include "io/file_system.hpp"

namespace orvane {

namespace fs = std::filesystem;

ProcessingPlan plan_processing(const std::vector<MediaGroup>& groups, const fs::path& unsorted_folder,
                               ExifTool& exiftool) {
  ProcessingPlan plan;
  for (const MediaGroup& group : groups) {
    const PlainPath plain(group.media);  // ExifTool cannot take a name with a line break
    auto created = get_creation_time_ms(plain.path(), exiftool);
    // A media file without a creation time or a device drops its whole group, companions included.
    if (!created) continue;
    auto device = get_device_id(plain.path(), exiftool);
    if (!device) continue;
    // Taken before the push, so it is the index of the media file's own step, which its
    // companions' steps then refer to.
    const std::size_t media = plan.steps.size();
    const DeviceTime time{*created, *device, media_kind_of(group.media), std::nullopt,
                          get_capture_resolution_ms(plain.path(), exiftool)};
    plan.steps.push_back({group.media, unsorted_folder / processed_file_name(*device, *created, group.media),
                          std::nullopt, entry_text(time)});
    plan.times.push_back(time);
    // A companion file gets no entry back: it follows its media file by name.
    for (const fs::path& companion : group.companions) {
      plan.steps.push_back({companion, unsorted_folder / processed_file_name(*device, *created, companion), media});
      plan.times.push_back(std::nullopt);
    }
  }
  return plan;
}

MoveCounts apply_processing_plan(Timeline& timeline, const ProcessingPlan& plan, StepJournal* journal,
                                 TaskProgress& progress) {
  // Every folder a file goes into exists: the unsorted folder.
  const AppliedSteps applied = apply_steps(plan.steps, {}, journal, StepFolders{}, progress);
  MoveCounts counts;
  counts.moved = applied.made_count();
  for (std::size_t i = 0; i < plan.steps.size(); ++i)
    if (applied.outcomes[i] == StepOutcome::made && plan.times[i])
      timeline.entries.insert(TimelineEntry{*plan.times[i], MediaCreated{applied.places[i]}});
  if (!applied.failures.empty()) {
    const StepFailure& first = applied.failures.front();
    counts.first_failure = fmt::format("{}: {}", file_name_text(plan.steps[first.index].source), first.error.message());
  }
  // A stop is reported after the first failure, joined by "; ", so neither hides the other.
  if (const auto& stopped = applied.stopped) {
    if (!counts.first_failure.empty()) counts.first_failure += "; ";
    counts.first_failure +=
        fmt::format("{}: {}", file_name_text(plan.steps[stopped->index].source), stopped->error.one_line());
  }
  counts.not_flushed = applied.not_flushed;
  return counts;
}

}  // namespace orvane
