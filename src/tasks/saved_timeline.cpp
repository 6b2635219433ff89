/*
 * Loads the timeline kept in the data directory, and stamps its file so that a caller can tell
 * when it has changed. A damaged file either fails the read and stays in place, or is moved aside
 * and answered with an empty timeline and a notice.
 */
#include "tasks/saved_timeline.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "core/project_dirs.hpp"
#include "engine/timeline/timeline_reader.hpp"
#include "io/file_system.hpp"

namespace orvane {
namespace {

constexpr const char* kTimelineFile = "timeline.json";

}  // namespace

Result<SavedTimeline> read_saved_timeline(OnDamagedTimeline on_damaged) {
  auto dirs = get_project_dir();
  if (!dirs) return fail(dirs.error());
  const std::filesystem::path file = dirs->data_dir / kTimelineFile;
  // No file yet is not damage: it gives an empty timeline without a notice, whatever `on_damaged`
  // says.
  if (!name_taken(file)) return SavedTimeline{};
  auto text = read_file_bytes(file);
  // A failed read and a failed parse leave their error in the same place, so both take the damage
  // path below.
  auto timeline = text ? read_timeline_json(*text) : Result<Timeline>(fail(text.error()));
  if (timeline) return SavedTimeline{std::move(*timeline), std::nullopt};
  if (on_damaged == OnDamagedTimeline::Fail)
    return fail(timeline.error().context(fmt::format("the saved timeline {} cannot be read", lossy_utf8(file.native()))));
  auto aside = move_damaged_aside(file);
  if (!aside) return fail(aside.error().context(fmt::format("the saved timeline {} cannot be read", lossy_utf8(file.native()))));
  return SavedTimeline{Timeline(), fmt::format("the saved timeline could not be read ({}): it is kept as {}; processing "
                                               "gives the unsorted files their entries again",
                                               timeline.error().message(), lossy_utf8(aside->native()))};
}

std::optional<platform::RegularFileStat> saved_timeline_stamp() {
  auto dirs = get_project_dir();
  if (!dirs) return std::nullopt;
  return platform::stat_regular_file(dirs->data_dir / kTimelineFile);
}

}  // namespace orvane
