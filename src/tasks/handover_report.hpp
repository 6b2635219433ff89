#pragma once
// The hand-over report of a shoot: the runs of the session, the clock report with its plot, the
// file counts of the output tree and every file left behind, as one self-contained HTML page (the
// plot inline as SVG, nothing fetched) and as CSV.

#include <cstddef>
#include <string>
#include <vector>

#include "data/clock_report.hpp"
#include "tasks/state.hpp"
#include "tasks/task_history.hpp"

namespace orvane {

struct FolderCount {
  std::string folder;  // relative to the output folder, "." for itself
  std::size_t files = 0;
};

struct LeftBehind {
  std::string path;
  std::string reason;
};

struct HandoverReport {
  WallClock::time_point made_at;
  std::vector<TaskOutcome> runs;  // oldest first
  ClockReport clocks;
  std::string output_folder;
  std::vector<FolderCount> output_counts;  // folders holding files, in path order
  std::vector<LeftBehind> left_behind;
};

// Gathers the report from the state's timeline, history and working folders. A folder that cannot
// be read is reported among the files left behind, with the system's reason.
HandoverReport gather_report(const State& state);

// The page: standalone, openable offline, the clock plot drawn as inline SVG.
std::string report_html(const HandoverReport& report);
// One table: a "section" column ("run", "clock", "folder", "left behind") then that section's fields.
std::string report_csv(const HandoverReport& report);
// Writes the page and the CSV into `folder` as "Orvane report YYYY-MM-DD HHMMSS.html" and ".csv"
// (local time of `now`), each whole or not at all; the page's path.
Result<Path> save_report(const HandoverReport& report, const Path& folder);

// The clock plot alone: each device's offset change since the start of the shoot against shoot
// time, its links as points, flagged links ringed in red.
std::string clock_plot_svg(const ClockReport& clocks, int width, int height);

}  // namespace orvane
