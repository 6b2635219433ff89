#include "engine/process/process_plan.hpp"

#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/text.hpp"
#include "engine/media/file_metadata.hpp"
#include "engine/media/process_files.hpp"
#include "engine/timeline/processed_name.hpp"
#include "io/file_system.hpp"

namespace orvane {

namespace fs = std::filesystem;

std::vector<UnsortedMove> plan_processing(const std::vector<MediaGroup>& groups, const fs::path& unsorted_folder,
                                          ExifTool& exiftool) {
  std::vector<UnsortedMove> plan;
  for (const MediaGroup& group : groups) {
    const PlainPath plain(group.media);  // ExifTool cannot take a name with a line break
    auto created = get_creation_time_ms(plain.path(), exiftool);
    if (!created) continue;
    auto device = get_device_id(plain.path(), exiftool);
    if (!device) continue;
    const std::size_t media = plan.size();
    const DeviceTime time{*created, *device, media_kind_of(group.media), std::nullopt,
                          get_capture_resolution_ms(plain.path(), exiftool)};
    plan.push_back({group.media, unsorted_folder / processed_file_name(*device, *created, group.media), time, media});
    for (const fs::path& companion : group.companions)
      plan.push_back({companion, unsorted_folder / processed_file_name(*device, *created, companion), std::nullopt, media});
  }
  return plan;
}

MoveCounts apply_processing_plan(Timeline& timeline, const std::vector<UnsortedMove>& plan, ProcessJournal* journal,
                                 TaskProgress& progress) {
  if (journal) journal->planned(plan);
  MoveCounts counts;
  std::vector<bool> moved(plan.size(), false);
  std::set<fs::path> folders;  // that moved files left or entered
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const UnsortedMove& move = plan[i];
    if (!moved[move.media] && move.media != i) continue;
    progress.set_status("moving file " +
                        (move.source.has_stem() ? lossy_utf8(move.source.stem().native()) : "undefined"));
    if (auto held = journal ? journal->moving(i) : Status{}; !held) {
      // Without its row, no undo could take the move back: this and every later file stay.
      if (!counts.first_failure.empty()) counts.first_failure += "; ";
      counts.first_failure += fmt::format("{}: {}", file_name_text(move.source), held.error().one_line());
      break;
    }
    auto done = move_file_no_replace(move.source, move.destination);
    if (!done) {
      if (counts.first_failure.empty())
        counts.first_failure =
            fmt::format("{}: {}", file_name_text(move.source), done.error().message());
      continue;
    }
    moved[i] = true;
    progress.count_file();
    ++counts.moved;
    if (journal) journal->moved(i, *done);
    if (move.time) timeline.entries.insert(TimelineEntry{*move.time, MediaCreated{*done}});
    folders.insert(move.source.parent_path());
    folders.insert(done->parent_path());
  }
  // The new names are on the disk before a sort copies the files on to another disk: else a
  // power cut could bring a sorted file back into the input folder, to be sorted twice.
  for (const fs::path& folder : folders)
    if (auto synced = sync_folder(folder); !synced && !counts.not_flushed)
      counts.not_flushed = fmt::format("{} ({})", synced.error().message(), fmt::join(synced.error().causes(), ", "));
  return counts;
}

}  // namespace orvane
