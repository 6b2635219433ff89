/*
 * Builds the hand-over report of a shoot and writes it as a web page and a table. gather_report
 * does the collecting: it reads the runs from the journal, solves the clocks and walks the output,
 * input and unsorted folders into one HandoverReport. The page, plot and CSV are then rendered
 * from that filled report, so they agree with each other. A folder or journal that can't be read
 * doesn't stop the report; its reason is kept as text and shown where the figures would stand.
 * save_report renders both forms and writes them side by side under one name.
 */
#include "engine/reports/handover_report.hpp"

#include <algorithm>
#include <ctime>
#include <map>

#include <fmt/format.h>

#include "base/text.hpp"
#include "engine/clocks/clock_memory.hpp"
#include "engine/history/run_history.hpp"
#include "engine/journal/project_journal.hpp"
#include "engine/sort/sort_files.hpp"
#include "io/file_scan.hpp"
#include "io/file_system.hpp"

namespace orvane {

namespace fs = std::filesystem;

namespace {

// Picked by a device's index in the report, modulo the nine entries, so a tenth device gets the
// first colour again. The clocks table and the plot must both index by the same device order, or a
// name in the table would no longer match its line.
constexpr const char* kDeviceColours[] = {"#1e66f5", "#40a02b", "#8839ef", "#fe640b", "#179299",
                                          "#ea76cb", "#df8e1d", "#209fb5", "#e64553"};
// The same red as the failed class in the style sheet of report_html; change both together.
constexpr const char* kFlagColour = "#d20f39";
// The plot area's own tint, found by the report's screenshot test.
constexpr const char* kPlotArea = "#f7f8fc";

// A field quoted when it holds a separator, a quote or a line break; quotes doubled.
std::string csv_field(std::string_view text) {
  // Converted before the search for special characters, so that the quoting is decided on the text
  // that is really written.
  const std::string valid = lossy_utf8(std::string(text));
  if (valid.find_first_of(",\"\r\n") == std::string::npos) return valid;
  std::string quoted = "\"";
  // For example, the field 5" lens, wide becomes "5"" lens, wide" with its outer quotes.
  for (const char c : valid) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// Joins the fields with commas and ends the row with CR LF, whatever the platform. An empty field
// still gets its comma, so a row keeps its columns only if the caller passes an entry for each of
// them.
std::string csv_row(const std::vector<std::string>& fields) {
  std::string row;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) row += ',';
    row += csv_field(fields[i]);
  }
  return row + "\r\n";
}

// Every file below `folder` that can be read, or why none could be counted; the places below it
// that could not be read are added to what the report did not count.
Result<std::vector<fs::path>> files_to_count(const fs::path& folder, HandoverReport& report) {
  // An unset folder gets a reason of its own, since an empty path would otherwise be reported as a
  // folder that does not exist.
  if (folder.empty()) return fail("no folder is set");
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return fail("there is no such folder");
  auto scan = recurse_files(folder, [](const fs::path&) {});
  if (!scan) return fail("it could not be read: " + scan.error().message());
  // A place that can't be read does not fail the scan: the files found elsewhere are still
  // counted, and the place is named so that the counts are not taken for complete.
  for (const Unreadable& place : scan->unreadable)
    report.not_counted.push_back({lossy_utf8(place.path.native()), "it could not be read: " + place.reason});
  // The list is a member of the scan result, so without the move it would be copied.
  return std::move(scan->files);
}

// Adds the tree to the report before scanning it, so that a folder that can't be counted still
// gets its heading in the output section. The reference into report.outputs holds during the scan
// because files_to_count appends only to not_counted; growing outputs in between could leave it
// dangling.
void count_output(const fs::path& output, HandoverReport& report) {
  OutputTree& tree = report.outputs.emplace_back(OutputTree{lossy_utf8(output.string()), {}, std::nullopt});
  auto files = files_to_count(output, report);
  if (!files) {
    tree.not_counted = files.error().message();
    // The reason is recorded twice on purpose of two readers: output_section shows the tree's own
    // copy, while the entry in report.not_counted feeds the CSV and keeps left_behind_section from
    // saying that every file arrived.
    report.not_counted.push_back({tree.folder, "the output folder: " + *tree.not_counted});
    return;
  }
  std::map<std::string, std::size_t> counts;
  // Counts files by the folder that directly holds them, relative to the output: day1/cam/a.mov
  // counts for day1/cam and not for day1, and a file directly in the output folder counts for ".".
  // The map puts the rows in folder order.
  for (const fs::path& file : *files) ++counts[lossy_utf8(file.parent_path().lexically_relative(output).string())];
  for (const auto& [folder, count] : counts) tree.counts.push_back({folder, count});
}

// The output folder, then each other folder a sort in the journal wrote into and no undo emptied.
std::vector<fs::path> output_folders(const fs::path& current, const std::vector<store::RunRecord>& runs) {
  // The current folder goes in unchecked, even when empty; count_output then reports that no
  // folder is set. Later folders are compared with it too, so it is not listed a second time when
  // a run names the same path.
  std::vector<fs::path> folders = {current};
  for (const store::RunRecord& run : runs)
    if (run.kind == store::RunKind::sort && run.outcome != store::RunOutcome::undone && !run.folder.empty() &&
        std::ranges::find(folders, fs::path(run.folder)) == folders.end())
      folders.emplace_back(run.folder);
  return folders;
}

// Lists each file below the folder with the same reason, as the place where a file lies is all
// that is known of it here. If the folder can't be scanned, the failure goes to not_counted and
// nothing is listed.
void add_left_behind(const fs::path& folder, std::string_view name, const std::string& reason, HandoverReport& report) {
  auto files = files_to_count(folder, report);
  if (!files) {
    report.not_counted.push_back({lossy_utf8(folder.string()), fmt::format("the {}: {}", name, files.error().message())});
    return;
  }
  std::vector<LeftBehind>& left = report.left_behind;
  // Sorted so that the rows come in path order and not in the order the scan met them.
  std::ranges::sort(*files);
  for (const fs::path& file : *files) left.push_back({lossy_utf8(file.string()), reason});
}

// Plot geometry: shoot time (s) across, offset change (ms) up.
struct SvgFrame {
  double left, top, right, bottom, length_s, low_ms, high_ms;
  // A shoot of no length would divide by zero; its points are put on the left edge instead. With
  // left 70, right 880 and a shoot of 100 s, a point at 50 s lies at 70 + 0.5 * 810 = 475.
  double x(double shoot_time_s) const { return left + (length_s > 0 ? shoot_time_s / length_s : 0.0) * (right - left); }
  // SVG counts y downwards, so the height is taken off the bottom edge. With top 20, bottom 310
  // and a range of -1 to 1 ms, a change of 0 lies at 310 - 0.5 * 290 = 165. The range must not be
  // empty, which plot_range sees to by spanning at least -1 to 1.
  double y(double change_ms) const { return bottom - (change_ms - low_ms) / (high_ms - low_ms) * (bottom - top); }
};

SvgFrame svg_frame(const ClockReport& clocks, int width, int height) {
  const PlotRange range = plot_range(clocks);
  // The left margin holds the millisecond labels, and the bottom one the time labels with the
  // legend below them. At 900 by 360 the plot area is 810 by 290; a width up to 90 or a height up
  // to 70 would leave none.
  return SvgFrame{70.0, 20.0, width - 20.0, height - 50.0, clocks.shoot_length_s, range.low_ms, range.high_ms};
}

// The band one standard error either side of a device's line; nothing without one.
std::string band_polygon(const SvgFrame& frame, const DeviceClock& device, const char* colour) {
  // The band's values are already changes in milliseconds from the start of the shoot, so they go
  // to the frame without change_ms.
  const std::vector<BandPoint> band = clock_band(device, frame.length_s);
  if (band.empty()) return {};
  std::string points;
  // Runs along the upper edge from left to right, then back along the lower edge, so that the
  // outline closes into one area without crossing itself.
  for (const BandPoint& point : band) points += fmt::format("{:.1f},{:.1f} ", frame.x(point.shoot_time_s), frame.y(point.high_ms));
  for (auto point = band.rbegin(); point != band.rend(); ++point)
    points += fmt::format("{:.1f},{:.1f} ", frame.x(point->shoot_time_s), frame.y(point->low_ms));
  // Drops the space after the last pair. There is always one to drop, as an empty band returned
  // earlier.
  points.pop_back();
  return fmt::format("<polygon points=\"{}\" fill=\"{}\" fill-opacity=\"0.2\" stroke=\"none\"/>\n", points, colour);
}

std::string runs_section(const HandoverReport& report) {
  std::string html = "<h2>Runs</h2>\n";
  // Must come before the test for no runs: a journal that could not be read leaves the list empty
  // too, and would be shown as one that holds no run.
  if (report.runs_unavailable) return html + "<p class=\"failed\">The journal could not be read: " + html_escape(*report.runs_unavailable) + "</p>\n";
  if (report.runs.empty()) return html + "<p>The journal holds no run yet.</p>\n";
  html += "<table><tr><th>Run</th><th>Started</th><th>Kind</th><th>Outcome</th><th>Files</th><th>Details</th></tr>\n";
  for (const store::RunRecord& run : report.runs) {
    // The state comes from run_state and not straight from run.outcome. The CSV does the same, so
    // a run reads alike in both.
    const store::RunOutcome state = run_state(run);
    const bool failed = state == store::RunOutcome::failed || state == store::RunOutcome::interrupted;
    html += fmt::format("<tr class=\"{}\"><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td></tr>\n",
                        failed ? "failed" : "", run.id, run_time_text(run.started_ms), store::run_kind_name(run.kind),
                        store::run_outcome_name(state), run.files, html_escape(run.detail));
  }
  return html + "</table>\n";
}

// The folders whose files were not counted, and why: what the counts above leave out.
std::string not_counted_lines(const HandoverReport& report) {
  std::string html;
  for (const LeftBehind& folder : report.not_counted)
    html += fmt::format("<p class=\"failed\">Not counted: {} ({}).</p>\n", html_escape(folder.path), html_escape(folder.reason));
  return html;
}

std::string clocks_section(const ClockReport& clocks) {
  std::string html = "<h2>Clocks</h2>\n";
  if (clocks.devices.empty()) return html + "<p>No clock links in the timeline.</p>\n";
  // A failed solve does not end the section: the table still follows, where solved_text gives the
  // reason for each device.
  if (!clocks.failure.empty()) html += "<p class=\"failed\">The clocks could not be solved: " + html_escape(clocks.failure) + "</p>\n";
  if (clocks.reference_label)
    html += fmt::format("<p>Offsets and drifts against device {}; linked readings span {:.1f} s.</p>\n",
                        html_escape(*clocks.reference_label), clocks.shoot_length_s);
  html += "<table><tr><th>Device</th><th>Renamed</th><th>Links</th><th>Sound links</th><th>Placed by</th>"
          "<th>Offset (s)</th><th>Drift (ppm)</th><th>RMS (ms)</th><th>Worst (ms)</th><th>Video offset (s)</th>"
          "<th>Solved</th></tr>\n";
  // Goes by index because the colour depends on it, in step with the loop in clock_plot_svg.
  for (std::size_t i = 0; i < clocks.devices.size(); ++i) {
    const DeviceClock& device = clocks.devices[i];
    // Figures that are missing become blank cells. Offsets are shown to the millisecond, each with
    // its standard error in the same cell; the CSV gives the errors columns of their own.
    html += fmt::format(
        "<tr><td style=\"color:{}\">{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td>"
        "<td>{}</td><td>{}</td><td{}>{}</td></tr>\n",
        kDeviceColours[i % std::size(kDeviceColours)], html_escape(device.label), html_escape(device.renamed_to.value_or("")),
        device.links, device.sound_links, placed_by_text(device, ""),
        figure_with_error_text(device.offset_s, device.offset_sigma_s, 3, ""),
        figure_with_error_text(device.drift_ppm, device.drift_sigma_ppm, 1, ""),
        figure_text(device.residual_rms_ms, 1, ""), figure_text(device.residual_worst_ms, 1, ""),
        html_escape(video_offset_text(device, "")), device.disagrees ? " class=\"failed\"" : "",
        html_escape(solved_text(device)));
  }
  html += "</table>\n";
  // Goes through the reference's points as well, which the plot leaves out, so a flagged link can
  // be named here once for each of its two devices.
  for (const DeviceClock& device : clocks.devices)
    for (const LinkPoint& point : device.points)
      if (point.flagged)
        html += fmt::format("<p class=\"failed\">Flagged: a link of {} at {:.1f} s lies {:.1f} ms off the solution.</p>\n",
                            html_escape(device.label), point.shoot_time_s, point.residual_ms);
  if (!clocks.sound_links.empty()) {
    html += "<h3>Sound links</h3>\n<ul>\n";
    for (const SoundLinkRow& link : clocks.sound_links)
      html += fmt::format("<li{}>{}</li>\n", link.dropped ? " class=\"failed\"" : "", html_escape(sound_link_text(link)));
    html += "</ul>\n";
  }
  return html + "<figure>" + clock_plot_svg(clocks, 900, 360) +
         "<figcaption>Offset change since the start of the shoot (ms) against shoot time (s)</figcaption></figure>\n";
}

// The files not sorted yet that could lie on either side of a change: where the user should look.
std::string near_a_change_section(const HandoverReport& report) {
  // No heading without files, so the section vanishes from the page when there is nothing to look
  // at.
  if (report.near_a_change.empty()) return {};
  std::string html = "<h3>Files near a change</h3>\n<p>Sorted by their best time; within their uncertainty they "
                     "could fall on either side of a change of scene, take or production.</p>\n<ul>\n";
  for (const std::string& file : report.near_a_change) html += "<li>" + html_escape(file) + "</li>\n";
  return html + "</ul>\n";
}

std::string output_section(const HandoverReport& report) {
  std::string html;
  for (const OutputTree& tree : report.outputs) {
    html += "<h2>Output tree</h2>\n<p>" + html_escape(tree.folder) + "</p>\n";
    // Tested before the counts, which are empty for such a tree as well: "No files" would claim
    // something that was never seen.
    if (tree.not_counted) {
      html += "<p class=\"failed\">Not counted: " + html_escape(*tree.not_counted) + ".</p>\n";
      continue;
    }
    if (tree.counts.empty()) {
      html += "<p>No files.</p>\n";
      continue;
    }
    html += "<table><tr><th>Folder</th><th>Files</th></tr>\n";
    for (const FolderCount& count : tree.counts)
      html += fmt::format("<tr><td>{}</td><td>{}</td></tr>\n", html_escape(count.folder), count.files);
    html += "</table>\n";
  }
  return html;
}

std::string left_behind_section(const HandoverReport& report) {
  std::string html = "<h2>Files left behind</h2>\n" + not_counted_lines(report);
  // That every file arrived is said only when nothing is listed and nothing went uncounted. If,
  // for example, no input folder is set, not_counted has an entry and the weaker sentence below is
  // used.
  if (report.left_behind.empty() && report.not_counted.empty())
    return html + "<p>None: every file reached the output tree.</p>\n";
  if (report.left_behind.empty()) return html + "<p>None in the folders counted.</p>\n";
  html += "<table><tr><th>File</th><th>Reason</th></tr>\n";
  for (const LeftBehind& left : report.left_behind)
    html += fmt::format("<tr><td>{}</td><td>{}</td></tr>\n", html_escape(left.path), html_escape(left.reason));
  return html + "</table>\n";
}

}  // namespace

// The steps depend on each other: the runs must be in the report before output_folders looks
// through them for earlier output folders. No step gives up on failure, so the caller gets a
// report in any case, with the reasons in it. Whole folder trees are walked, so the time it takes
// grows with the files in them.
HandoverReport gather_report(const Timeline& timeline, const ShootFolders& folders) {
  HandoverReport report;
  report.made_at = std::chrono::system_clock::now();
  auto journal = open_project_journal();
  // A journal that can't be opened is turned into a failed list of runs, so the one branch below
  // handles both failing to open and failing to read. Without runs, only the current output folder
  // is counted.
  auto runs = journal ? journal->runs() : Result<std::vector<store::RunRecord>>(fail(journal.error()));
  if (runs)
    report.runs.assign(runs->rbegin(), runs->rend());
  else
    report.runs_unavailable = runs.error().message();
  // Fetched once and given to both calls below, so that the clocks shown and the files named as
  // near a change rest on the same rates.
  const RatePriors priors = remembered_rate_priors(timeline);
  report.clocks = clock_report(timeline, priors);
  report.near_a_change = placement_notes(timeline, priors).uncertain;
  for (const fs::path& output : output_folders(folders.output, report.runs)) count_output(output, report);
  add_left_behind(folders.input, "input folder",
                  "in the input folder: not processed yet, or no date or device could be read", report);
  add_left_behind(folders.unsorted, "unsorted folder",
                  "in the unsorted folder: not sorted yet, or it could not be moved", report);
  return report;
}

// Draws device by device, each with its band first, then its line, then its link points, so that
// the marks stay visible on top. What belongs to a later device lies over what belongs to an
// earlier one.
std::string clock_plot_svg(const ClockReport& clocks, int width, int height) {
  const SvgFrame frame = svg_frame(clocks, width, height);
  std::string svg = fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"clock-plot\" width=\"{0}\" height=\"{1}\" viewBox=\"0 0 {0} {1}\">\n"
      "<rect x=\"0\" y=\"0\" width=\"{0}\" height=\"{1}\" fill=\"#ffffff\"/>\n"
      "<rect x=\"{2:.1f}\" y=\"{3:.1f}\" width=\"{4:.1f}\" height=\"{5:.1f}\" fill=\"{6}\" stroke=\"#acb0be\"/>\n",
      width, height, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, kPlotArea);
  // Anchor "end" makes the text finish at x and "start" makes it begin there, which keeps the
  // labels clear of the plot's edges whatever their length.
  const auto label = [&](double x, double y, const std::string& anchor, const std::string& text) {
    svg += fmt::format("<text x=\"{:.1f}\" y=\"{:.1f}\" text-anchor=\"{}\" font-size=\"12\" fill=\"#6c6f85\">{}</text>\n",
                       x, y, anchor, html_escape(text));
  };
  label(frame.left - 6, frame.top + 10, "end", fmt::format("{:.1f}", frame.high_ms));
  label(frame.left - 6, frame.bottom, "end", fmt::format("{:.1f}", frame.low_ms));
  label(frame.left, frame.bottom + 16, "start", "0");
  label(frame.right, frame.bottom + 16, "end", fmt::format("{:.0f} s", frame.length_s));
  double legend_x = frame.left;
  for (std::size_t i = 0; i < clocks.devices.size(); ++i) {
    const DeviceClock& device = clocks.devices[i];
    const char* colour = kDeviceColours[i % std::size(kDeviceColours)];
    svg += band_polygon(frame, device, colour);
    // Two points are enough, as the solved clock is a straight line. It starts at 0 because
    // changes are measured from the start of the shoot. A device without a drift gets no line, but
    // its link points are still drawn.
    if (const auto end = offset_at(device, frame.length_s))
      svg += fmt::format("<line x1=\"{:.1f}\" y1=\"{:.1f}\" x2=\"{:.1f}\" y2=\"{:.1f}\" stroke=\"{}\" stroke-width=\"2\"/>\n",
                         frame.x(0), frame.y(0), frame.x(frame.length_s), frame.y(change_ms(device, *end)), colour);
    // The reference's points are left out of plot_range too, so drawing them could put marks
    // outside the plot area.
    if (!device.is_reference)
      for (const LinkPoint& point : device.points) {
        // A point holds the full offset, while the plot shows its change: with 2.000 s at the
        // start, a link that says 2.005 s is drawn at 5 ms.
        const double x = frame.x(point.shoot_time_s), y = frame.y(change_ms(device, point.offset_s));
        // Sound links as squares, code links as dots.
        if (point.sound)
          svg += fmt::format("<rect x=\"{:.1f}\" y=\"{:.1f}\" width=\"8\" height=\"8\" fill=\"{}\"/>\n", x - 4, y - 4, colour);
        else
          svg += fmt::format("<circle cx=\"{:.1f}\" cy=\"{:.1f}\" r=\"4\" fill=\"{}\"/>\n", x, y, colour);
        // A wider ring around the mark and not a recoloured one, so that the device's colour and
        // the kind of link can still be read.
        if (point.flagged)
          svg += fmt::format("<circle cx=\"{:.1f}\" cy=\"{:.1f}\" r=\"8\" fill=\"none\" stroke=\"{}\" stroke-width=\"2\"/>\n",
                             x, y, kFlagColour);
      }
    svg += fmt::format("<text x=\"{:.1f}\" y=\"{}\" font-size=\"12\" fill=\"{}\">{}</text>\n", legend_x, height - 12,
                       colour, html_escape(device.label));
    // The text can't be measured here, so its width is estimated at 7 units a byte plus a gap of
    // 14: a label of six letters moves the next one on by 56.
    legend_x += 14.0 + 7.0 * static_cast<double>(device.label.size());
  }
  return svg + "</svg>";
}

// The text is a format string, so each brace of the style sheet is doubled and comes out single.
// The four placeholders in a row take the sections in argument order; a new section needs a
// placeholder of its own or must be joined to another, as the files near a change are to the
// clocks.
std::string report_html(const HandoverReport& report) {
  return fmt::format(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Orvane hand-over report</title>\n"
      "<style>body{{font-family:sans-serif;margin:2em;color:#4c4f69}}table{{border-collapse:collapse;margin:0.5em 0}}"
      "th,td{{border:1px solid #bcc0cc;padding:0.2em 0.6em;text-align:left;vertical-align:top}}th{{background:#dce0e8}}"
      "tr.failed td,.failed{{color:#d20f39}}tr.failed td{{background:#f6d5db}}</style>\n</head>\n<body>\n"
      "<h1>Orvane hand-over report</h1>\n<p>Made {}.</p>\n{}{}{}{}</body>\n</html>\n",
      time_of_day_text(report.made_at), runs_section(report),
      clocks_section(report.clocks) + near_a_change_section(report), output_section(report),
      left_behind_section(report));
}

// Returns the path of the page. The page is written first, so if the CSV then fails, an error is
// returned although the page is already in the folder.
Result<fs::path> save_report(const HandoverReport& report, const fs::path& folder) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(report.made_at);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  // Named by when the report was made, in local time, and not by when it is saved: saving the same
  // report again gives the same names. The tm fields count years from 1900 and months from 0. A
  // time of 14:05:09 gives 140509, without colons, which some file systems refuse.
  const std::string stem = fmt::format("Orvane report {:04}-{:02}-{:02} {:02}{:02}{:02}", local.tm_year + 1900,
                                       local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  const fs::path page = folder / (stem + ".html");
  if (auto written = write_file_atomically(page, report_html(report)); !written) return fail(written.error());
  if (auto written = write_file_atomically(folder / (stem + ".csv"), report_csv(report)); !written)
    return fail(written.error());
  return page;
}

// Puts all kinds of rows into one table of eleven columns, where the first column tells how to
// read the others. Each row must fill all eleven, with empty fields where a column does not apply,
// so a new column means a change to every row below.
std::string report_csv(const HandoverReport& report) {
  std::string csv =
      csv_row({"section", "name", "value", "detail", "offset_s", "drift_ppm", "rms_ms", "worst_ms", "video_offset_s",
               "offset_sigma_s", "drift_sigma_ppm"});
  for (const store::RunRecord& run : report.runs)
    csv += csv_row({"run", fmt::format("{} {}", run.id, store::run_kind_name(run.kind)),
                    std::string(store::run_outcome_name(run_state(run))), run.detail, "", "", "", "", "", "", ""});
  // The value column holds the number of code links alone; links by sound or timecode are not in
  // it. Figures keep three decimals, and missing ones stay empty, so that they are not read as
  // zero.
  for (const DeviceClock& device : report.clocks.devices)
    csv += csv_row({"clock", device.label, std::to_string(device.links), solved_text(device),
                    figure_text(device.offset_s, 3, ""), figure_text(device.drift_ppm, 3, ""),
                    figure_text(device.residual_rms_ms, 3, ""), figure_text(device.residual_worst_ms, 3, ""),
                    figure_text(device.video_offset_s, 3, ""), figure_text(device.offset_sigma_s, 3, ""),
                    figure_text(device.drift_sigma_ppm, 3, "")});
  for (const SoundLinkRow& link : report.clocks.sound_links)
    csv += csv_row({"sound link", link.first_file + " " + link.second_file, fmt::format("{:.6f}", link.lag_s),
                    link.dropped ? "left out: disagrees with the other links" : fmt::format("score {:.1f}", link.score),
                    "", "", "", "", "", "", ""});
  // A tree that could not be counted has no rows here; it appears among the "not counted" rows
  // instead.
  for (const OutputTree& tree : report.outputs)
    for (const FolderCount& count : tree.counts)
      csv += csv_row({"folder", count.folder, std::to_string(count.files), tree.folder, "", "", "", "", "", "", ""});
  for (const LeftBehind& left : report.left_behind)
    csv += csv_row({"left behind", left.path, "", left.reason, "", "", "", "", "", "", ""});
  for (const LeftBehind& folder : report.not_counted)
    csv += csv_row({"not counted", folder.path, "", folder.reason, "", "", "", "", "", "", ""});
  for (const std::string& file : report.near_a_change)
    csv += csv_row({"near a change", file, "", "", "", "", "", "", "", "", ""});
  return csv;
}

}  // namespace orvane
