#pragma once
// Links between device clocks found in the sound their files share: every media file with sound
// is decoded once, files of two devices that may have been running at the same time are
// cross-correlated, and each match that stands clear becomes a timeline entry relating the two
// devices' clocks. A device no code placed (a sound recorder, a camera that films no code) is
// tried against every file of the devices already placed, since its own clock may be hours off.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/task_progress.hpp"
#include "engine/timeline/data_entry.hpp"
#include "engine/timeline/timeline.hpp"
#include "store/file_replies.hpp"

namespace orvane {

// The link a match of two files gives: `first` started at reading `first_start` of its device,
// `second` `lag_s` seconds later at reading `second_start` of its own. Its uncertainty holds the
// precision each start is stamped with (reading_precision) and the match's own.
TimelineEntry sound_link_entry(const DeviceTime& first_start, const DeviceTime& second_start, double lag_s,
                               double score, std::string first_file, std::string second_file);

struct SoundStageOutcome {
  std::size_t files_with_sound = 0;
  std::size_t links = 0;
  std::vector<std::string> skipped;  // "file: why it has no sound to compare", one per file
};

// Adds a sound link entry to `timeline.entries` for every pair of its media files (of two
// devices) whose sound matches and that no earlier run linked. Rounds of linking repeat while
// they place another device, so that a device linked only to one placed through sound is placed
// too. Each file's loudness is kept in `kept` (the project database's file replies, where given),
// so an unchanged file is decoded whole only once, whichever processing meets it.
SoundStageOutcome link_by_sound(Timeline& timeline, TaskProgress& progress, store::FileReplies* kept = nullptr);

// The outcome line's part: "linked 12 pairs of files by their sound; 2 files not compared (a.mov: no sound)".
std::string sound_stage_summary(const SoundStageOutcome& outcome);

}  // namespace orvane
