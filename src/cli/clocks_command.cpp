#include "cli/clocks_command.hpp"

#include <cstdio>
#include <optional>
#include <utility>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "engine/clocks/clock_memory.hpp"
#include "engine/reports/clock_report.hpp"

namespace orvane {
namespace {

nlohmann::ordered_json optional_json(const std::optional<double>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// The clock table, then one line per flagged link.
void print_clocks(const ClockReport& report) {
  if (!report.failure.empty()) std::printf("The clocks could not be solved: %s\n", report.failure.c_str());
  if (report.reference_label)
    std::printf("Reference clock: %s; linked readings span %.1f s\n", report.reference_label->c_str(),
                report.shoot_length_s);
  // "±" is two bytes in UTF-8 and one column on the terminal: the widths count it as two.
  std::printf("%-24s %-16s %5s %5s %-15s %23s %16s %9s %10s %22s  %s\n", "Device", "Renamed", "Links", "Sound",
              "Placed by", "Offset (s)", "Drift (ppm)", "RMS (ms)", "Worst (ms)", "Video offset (s)", "Solved");
  for (const DeviceClock& device : report.devices)
    std::printf("%-24s %-16s %5zu %5zu %-15s %23s %16s %9s %10s %22s  %s\n", device.label.c_str(),
                device.renamed_to.value_or("").c_str(), device.links, device.sound_links,
                placed_by_text(device, "-").c_str(),
                figure_with_error_text(device.offset_s, device.offset_sigma_s, 3, "-").c_str(),
                figure_with_error_text(device.drift_ppm, device.drift_sigma_ppm, 1, "-").c_str(),
                figure_text(device.residual_rms_ms, 1, "-").c_str(),
                figure_text(device.residual_worst_ms, 1, "-").c_str(), video_offset_text(device, "-").c_str(),
                solved_text(device).c_str());
  for (const DeviceClock& device : report.devices)
    for (const LinkPoint& point : device.points)
      if (point.flagged)
        std::printf("Flagged: a link of %s at %.1f s lies %.1f ms off the solution (a misread or stale code?)\n",
                    device.label.c_str(), point.shoot_time_s, point.residual_ms);
  for (const SoundLinkRow& link : report.sound_links) std::printf("Sound link: %s\n", sound_link_text(link).c_str());
}

nlohmann::ordered_json clocks_json(const ClockReport& report) {
  nlohmann::ordered_json sound_links = nlohmann::ordered_json::array();
  for (const SoundLinkRow& link : report.sound_links)
    sound_links.push_back({{"first_file", link.first_file}, {"first_device", link.first_device},
                           {"second_file", link.second_file}, {"second_device", link.second_device},
                           {"lag_s", link.lag_s}, {"score", link.score}, {"sigma_ms", link.sigma_ms},
                           {"dropped", link.dropped}});
  nlohmann::ordered_json devices = nlohmann::ordered_json::array();
  for (const DeviceClock& device : report.devices) {
    nlohmann::ordered_json links = nlohmann::ordered_json::array();
    for (const LinkPoint& point : device.points)
      links.push_back({{"shoot_time_s", point.shoot_time_s}, {"offset_s", point.offset_s},
                       {"residual_ms", point.residual_ms}, {"flagged", point.flagged}, {"sound", point.sound},
                       {"dropped", point.dropped}});
    devices.push_back({{"label", device.label},
                       {"renamed_to", device.renamed_to ? nlohmann::ordered_json(*device.renamed_to) : nullptr},
                       {"links", device.links},
                       {"reference", device.is_reference},
                       {"solved", device.solved},
                       {"note", device.note},
                       {"offset_s", optional_json(device.offset_s)},
                       {"drift_ppm", optional_json(device.drift_ppm)},
                       {"residual_rms_ms", optional_json(device.residual_rms_ms)},
                       {"residual_worst_ms", optional_json(device.residual_worst_ms)},
                       {"video_offset_s", optional_json(device.video_offset_s)},
                       {"video_offset_measured", device.video_offset_measured},
                       {"disagrees", device.disagrees},
                       {"sound_links", device.sound_links},
                       {"placed_by", placed_by_text(device, "")},
                       {"link_points", std::move(links)},
                       {"offset_sigma_s", optional_json(device.offset_sigma_s)},
                       {"drift_sigma_ppm", optional_json(device.drift_sigma_ppm)},
                       {"rate_measured", device.rate_measured},
                       {"rate_from_earlier_day", device.rate_from_earlier_day},
                       {"jump_s", optional_json(device.jump_s)},
                       {"jump_at_s", device.jump_at_s}});
  }
  return {{"command", "clocks"},
          {"failure", report.failure},
          {"reference", report.reference_label ? nlohmann::ordered_json(*report.reference_label) : nullptr},
          {"shoot_length_s", report.shoot_length_s},
          {"flagged_links", report.flagged_links},
          {"devices", std::move(devices)},
          {"sound_links", std::move(sound_links)}};
}

}  // namespace

CLI::App* add_clocks_command(CLI::App& app) {
  CLI::App* command = app.add_subcommand("clocks", "Report how the device clocks of the saved timeline were solved");
  // "clocks --json" reads as naturally as "--json clocks".
  command->fallthrough();
  return command;
}

Result<std::string> run_clocks(const State& state, bool json) {
  const ClockReport report = clock_report(state.timeline.peek(), remembered_rate_priors(state.timeline.peek()));
  if (json) return clocks_json(report).dump(2);
  print_clocks(report);
  return std::string();
}

}  // namespace orvane
