#pragma once
// The hand-over report of a shoot: every run of the journal (whichever process made it), the
// clock report with its plot, the file counts of the output tree and every file left behind,
// counted from the folders themselves, as one self-contained HTML page (the plot inline as SVG,
// nothing fetched) and as CSV. A count that could not be taken is said to be missing, never
// stated.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "engine/reports/clock_report.hpp"
#include "engine/timeline/timeline.hpp"
#include "store/journal.hpp"

namespace orvane {

struct FolderCount {
  std::string folder;  // relative to the output folder, "." for itself
  std::size_t files = 0;
  bool operator==(const FolderCount&) const = default;
};

// An output folder and the files in it.
struct OutputTree {
  std::string folder;
  std::vector<FolderCount> counts;  // folders holding files, in path order
  std::optional<std::string> not_counted;  // why there are no counts
};

struct LeftBehind {
  std::string path;
  std::string reason;
};

struct HandoverReport {
  std::chrono::system_clock::time_point made_at;
  std::vector<store::RunRecord> runs;  // the journal's, oldest first
  std::optional<std::string> runs_unavailable;  // why the journal could not be read
  ClockReport clocks;
  // The output folder, then every other one a sort in the journal wrote into.
  std::vector<OutputTree> outputs;
  std::vector<LeftBehind> left_behind;
  std::vector<LeftBehind> not_counted;  // folders whose files were not counted, and why
  // Files not sorted yet whose time could fall either side of a change (PlacementNotes).
  std::vector<std::string> near_a_change;
};

// Where a shoot's files are: not processed yet, not sorted yet, sorted.
struct ShootFolders {
  std::filesystem::path input;
  std::filesystem::path unsorted;
  std::filesystem::path output;
};

// Gathers the report from the journal, `timeline` and the shoot's folders. A folder that is
// missing or cannot be read is listed as not counted, with the reason.
HandoverReport gather_report(const Timeline& timeline, const ShootFolders& folders);

// The page: standalone, openable offline, the clock plot drawn as inline SVG.
std::string report_html(const HandoverReport& report);
// One table: a "section" column ("run", "clock", "folder", "left behind", "not counted", "near a
// change") then that
// section's fields.
std::string report_csv(const HandoverReport& report);
// Writes the page and the CSV into `folder` as "Orvane report YYYY-MM-DD HHMMSS.html" and ".csv"
// (local time of `now`), each whole or not at all; the page's path.
Result<std::filesystem::path> save_report(const HandoverReport& report, const std::filesystem::path& folder);

// The clock plot alone: each device's offset change since the start of the shoot against shoot
// time, its links as points, flagged links ringed in red.
std::string clock_plot_svg(const ClockReport& clocks, int width, int height);

}  // namespace orvane
