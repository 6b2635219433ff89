#pragma once
// The timeline as the last run of the window or the companion saved it beside the unsorted
// folder: both programs start from it, and the window follows it while the companion works.

#include <optional>
#include <string>

#include "base/error.hpp"
#include "engine/timeline/timeline.hpp"
#include "platform/platform.hpp"

namespace orvane {

struct SavedTimeline {
  Timeline timeline;
  // What the user must hear: a saved timeline that could not be read, and where it is kept.
  std::optional<std::string> notice;
};

enum class OnDamagedTimeline {
  MoveAside,  // kept under a dated name, named in the notice, and an empty timeline given
  Fail,       // for what must change nothing, a dry run
};

// Reads `timeline.json` of the data directory; an empty timeline where there is none yet. From an
// empty timeline, processing gives the files of the unsorted folder their entries again from
// their names and codes. Fails when the data directory is unknown, or when the file cannot be
// read and is not to be, or cannot be, moved aside.
Result<SavedTimeline> read_saved_timeline(OnDamagedTimeline on_damaged);

// The saved timeline's size and modification time, none while there is no such file: a cheap
// look for whether another program saved it since.
std::optional<platform::RegularFileStat> saved_timeline_stamp();

}  // namespace orvane
