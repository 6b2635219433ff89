/*
 * Turns the timeline held in the state into a clock report and renders it either as text for a
 * terminal or as one JSON object. run_clocks builds the report and picks the form: print_clocks
 * writes straight to standard output, while clocks_json returns its text for main to print. The
 * write_ helpers append to the JsonWriter that clocks_json owns, so each must leave it at the
 * nesting depth where it found it.
 */
#include "cli/clocks_command.hpp"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engine/clocks/clock_memory.hpp"
#include "engine/reports/clock_report.hpp"
#include "io/json_writer.hpp"

namespace orvane {
namespace {

// The clock table, then one line per flagged link.
void print_clocks(const ClockReport& report) {
  // A failure does not end the output: the table and the lists below still follow, with whatever
  // the report holds.
  if (!report.failure.empty()) std::printf("The clocks could not be solved: %s\n", report.failure.c_str());
  if (report.reference_label)
    std::printf("Reference clock: %s; linked readings span %.1f s\n", report.reference_label->c_str(),
                report.shoot_length_s);
  // "±" is two bytes in UTF-8 and one column on the terminal: the widths count it as two.
  std::printf("%-24s %-16s %5s %5s %-26s %23s %16s %9s %10s %22s  %s\n", "Device", "Renamed", "Links", "Sound",
              "Placed by", "Offset (s)", "Drift (ppm)", "RMS (ms)", "Worst (ms)", "Video offset (s)", "Solved");
  // The eleven arguments follow the header's columns in order and width, so a new column has to go
  // into both format strings. The widths are minimums: a label of 30 characters is printed whole
  // and pushes the rest of its row six columns to the right.
  for (const DeviceClock& device : report.devices)
    std::printf("%-24s %-16s %5zu %5zu %-26s %23s %16s %9s %10s %22s  %s\n", device.label.c_str(),
                device.renamed_to.value_or("").c_str(), device.links, device.sound_links,
                placed_by_text(device, "-").c_str(),
                figure_with_error_text(device.offset_s, device.offset_sigma_s, 3, "-").c_str(),
                figure_with_error_text(device.drift_ppm, device.drift_sigma_ppm, 1, "-").c_str(),
                figure_text(device.residual_rms_ms, 1, "-").c_str(),
                figure_text(device.residual_worst_ms, 1, "-").c_str(), video_offset_text(device, "-").c_str(),
                solved_text(device).c_str());
  // A second pass over the devices, so that the flagged links come after the whole table and not
  // between its rows.
  for (const DeviceClock& device : report.devices)
    for (const LinkPoint& point : device.points)
      if (point.flagged)
        std::printf("Flagged: a link of %s at %.1f s lies %.1f ms off the solution (a misread or stale code?)\n",
                    device.label.c_str(), point.shoot_time_s, point.residual_ms);
  for (const SoundLinkRow& link : report.sound_links) std::printf("Sound link: %s\n", sound_link_text(link).c_str());
  for (const std::string& line : generator_lines(report)) std::printf("%s\n", line.c_str());
  if (!report.timecode_files.empty())
    std::printf("Placed by their timecode: %zu files (%s)\n", report.timecode_files.size(),
                fmt::format("{}", fmt::join(report.timecode_files, ", ")).c_str());
}

// Expects the writer to stand inside an open array and adds one complete object to it. A dropped
// link is written too, marked by its `dropped` flag, so a reader of the JSON has to filter.
void write_sound_link(JsonWriter& writer, const SoundLinkRow& link) {
  writer.begin_object();
  writer.key("first_file").value(link.first_file).key("first_device").value(link.first_device);
  writer.key("second_file").value(link.second_file).key("second_device").value(link.second_device);
  writer.key("lag_s").decimal(link.lag_s).key("score").decimal(link.score).key("sigma_ms").decimal(link.sigma_ms);
  writer.key("dropped").value(link.dropped).end_object();
}

void write_link_point(JsonWriter& writer, const LinkPoint& point) {
  writer.begin_object();
  writer.key("shoot_time_s").decimal(point.shoot_time_s).key("offset_s").decimal(point.offset_s);
  writer.key("residual_ms").decimal(point.residual_ms).key("flagged").value(point.flagged);
  writer.key("sound").value(point.sound).key("dropped").value(point.dropped).end_object();
}

// Adds one device to the open "devices" array. placed_by_text is given "" here, where the table
// gives it "-".
void write_device(JsonWriter& writer, const DeviceClock& device) {
  writer.begin_object();
  writer.key("label").value(device.label).key("renamed_to").value_or_null(device.renamed_to);
  writer.key("links").value(std::uint64_t{device.links}).key("reference").value(device.is_reference);
  writer.key("solved").value(device.solved).key("note").value(device.note);
  writer.key("offset_s").decimal(device.offset_s).key("drift_ppm").decimal(device.drift_ppm);
  writer.key("residual_rms_ms").decimal(device.residual_rms_ms).key("residual_worst_ms").decimal(device.residual_worst_ms);
  writer.key("video_offset_s").decimal(device.video_offset_s);
  writer.key("video_offset_measured").value(device.video_offset_measured).key("disagrees").value(device.disagrees);
  writer.key("timecode_links").value(std::uint64_t{device.timecode_links});
  writer.key("ahead_of_timecode_s").decimal(device.ahead_of_timecode_s);
  writer.key("generator").value_or_null(device.generator);
  writer.key("sound_links").value(std::uint64_t{device.sound_links}).key("placed_by").value(placed_by_text(device, ""));
  // The array is opened and closed outside the loop, so a device without points still has the key,
  // with an empty array. The keys after it belong to the device again, which is why end_array must
  // come before them.
  writer.key("link_points").begin_array();
  for (const LinkPoint& point : device.points) write_link_point(writer, point);
  writer.end_array();
  writer.key("offset_sigma_s").decimal(device.offset_sigma_s).key("drift_sigma_ppm").decimal(device.drift_sigma_ppm);
  writer.key("rate_measured").value(device.rate_measured).key("rate_from_earlier_day").value(device.rate_from_earlier_day);
  writer.key("jump_s").decimal(device.jump_s).key("jump_at_s").decimal(device.jump_at_s).end_object();
}

// A `failure` in the report is part of the answer, not an error: the command still returns this
// object as its result and main exits with 0, so a script has to read the "failure" key.
std::string clocks_json(const ClockReport& report) {
  JsonWriter writer(2);
  writer.begin_object().key("command").value("clocks").key("failure").value(report.failure);
  writer.key("reference").value_or_null(report.reference_label).key("shoot_length_s").decimal(report.shoot_length_s);
  writer.key("flagged_links").value(std::uint64_t{report.flagged_links}).key("devices").begin_array();
  for (const DeviceClock& device : report.devices) write_device(writer, device);
  writer.end_array().key("sound_links").begin_array();
  for (const SoundLinkRow& link : report.sound_links) write_sound_link(writer, link);
  writer.end_array().key("timecode_files").begin_array();
  for (const std::string& file : report.timecode_files) writer.value(file);
  return writer.end_array().end_object().text();
}

}  // namespace

// Takes no Options because it has no flag of its own: with fallthrough, a --json after "clocks" is
// handed up to the app, where main registers it.
CLI::App* add_clocks_command(CLI::App& app) {
  CLI::App* command = app.add_subcommand("clocks", "Report how the device clocks of the saved timeline were solved");
  // "clocks --json" reads as naturally as "--json clocks".
  command->fallthrough();
  return command;
}

Result<std::string> run_clocks(const State& state, bool json) {
  const ClockReport report = clock_report(state.timeline.peek(), remembered_rate_priors(state.timeline.peek()));
  if (json) return clocks_json(report);
  print_clocks(report);
  // Empty because the table is already on standard output; main prints a summary only when it has
  // text.
  return std::string();
}

}  // namespace orvane
