/*
 * Turns the clock links of a timeline into a report that compares device clocks with one reference
 * device. clock_report absorbs the links into its own copy of the timeline, has the solver place
 * readings on a common global clock, and reduces devices with two or more calibration points to a
 * line. It then picks the reference, states the clocks as offset and drift against it, plots the
 * links as points, and judges outliers last, because that needs the complete set of points. When
 * the solve fails or no reference exists, it returns early with the reason in the report and in
 * the device notes. ClockReportCache keeps the last report, and the text functions format finished
 * figures.
 */
#include "reports/clock_report.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <unordered_map>

#include <fmt/format.h>

#include "data/lin_algebra.hpp"

namespace orvane {
namespace {

// A solved clock with a rate: global time g = multiplier * (reading - t0) + offset.
struct Line {
  double multiplier;
  // The global time at which this clock reads t0.
  double offset;
};

// Uses the first and last points only, so their readings must differ: the difference is the
// divisor. With t0 = 1000 and points 2000 -> 1000 and 4000 -> 3002, the multiplier is 2002 / 2000
// = 1.001 and the offset 1000 - 1.001 * 1000 = -1. A single point gives no rate and so no line.
std::optional<Line> line_of(const std::vector<CalibrationPoint>& points, std::uint64_t t0) {
  if (points.size() < 2) return std::nullopt;
  const CalibrationPoint& first = points.front();
  const CalibrationPoint& last = points.back();
  const double multiplier =
      (last.global_time - first.global_time) / static_cast<double>(last.reading - first.reading);
  return Line{multiplier, first.global_time - multiplier * static_cast<double>(first.reading - t0)};
}

// The last name given to each device by a rename code, by the reading of the code.
std::unordered_map<DeviceId, std::string> last_renames(const EntrySet& metadata) {
  std::unordered_map<DeviceId, std::pair<std::uint64_t, std::string>> latest;
  for (const TimelineEntry& entry : metadata) {
    const auto* rename = std::get_if<RenameDevice>(&entry.val);
    if (!rename) continue;
    auto [found, added] = latest.try_emplace(rename->device, entry.time.internal_clock, rename->new_name);
    // Entries need not come in order of reading: an older code never replaces a newer one, and of
    // two codes with the same reading the one visited later wins.
    if (!added && found->second.first <= entry.time.internal_clock)
      found->second = {entry.time.internal_clock, rename->new_name};
  }
  std::unordered_map<DeviceId, std::string> names;
  for (auto& [device, named] : latest) names.emplace(device, std::move(named.second));
  return names;
}

// Per camera, whether its links or files include stills and videos.
struct KindsSeen {
  bool still = false;
  bool video = false;
};

std::unordered_map<DeviceId, KindsSeen> kinds_seen(const Timeline& absorbed) {
  std::unordered_map<DeviceId, KindsSeen> seen;
  const auto note = [&](const DeviceTime& time) {
    // A time without a kind leaves no mark, and a kind other than video counts as still.
    if (time.kind) (*time.kind == MediaKind::video ? seen[time.device_id].video : seen[time.device_id].still) = true;
  };
  for (const auto& [first, second] : absorbed.chain_connections) {
    note(first);
    note(second);
  }
  for (const TimelineEntry& entry : absorbed.metadata)
    if (std::holds_alternative<MediaCreated>(entry.val)) note(entry.time);
  return seen;
}

std::unordered_map<DeviceId, std::size_t> link_counts(const ChainConnections& links) {
  std::unordered_map<DeviceId, std::size_t> counts;
  for (const auto& [first, second] : links) {
    ++counts[first.device_id];
    // A link can join two times of the same device; it then counts once, not twice.
    if (second.device_id != first.device_id) ++counts[second.device_id];
  }
  return counts;
}

std::unordered_map<DeviceId, std::size_t> sound_link_counts(const SoundLinks& links) {
  std::unordered_map<DeviceId, std::size_t> counts;
  for (const auto& [link, value] : links) {
    ++counts[link.first.device_id];
    ++counts[link.second.device_id];
  }
  return counts;
}

// Links the solver left out stay in the list, marked as dropped, and the rows are ordered by their
// file names.
std::vector<SoundLinkRow> sound_link_rows(const SoundLinks& links, const std::vector<ClockLink>& dropped) {
  std::vector<SoundLinkRow> rows;
  for (const auto& [link, value] : links)
    rows.push_back({value.first_file, value.second_file, device_label(link.first.device_id),
                    device_label(link.second.device_id), value.lag_s, value.score, value.sigma_ms,
                    std::ranges::find(dropped, link) != dropped.end()});
  std::ranges::sort(rows, {}, [](const SoundLinkRow& row) { return std::tie(row.first_file, row.second_file); });
  return rows;
}

// The code-showing device with the most links, else any device with a rate and the most links;
// among equals the smaller label, so the choice does not depend on hash order.
std::optional<DeviceId> report_reference(const std::unordered_map<DeviceId, Line>& lines,
                                         const std::unordered_map<DeviceId, std::size_t>& counts) {
  std::optional<DeviceId> best;
  auto rank = [&](const DeviceId& device) {
    // Tuples compare left to right, so the device type outweighs the count: a ClientId with 1 link
    // ranks above another device with 9. Each device in `lines` needs an entry in `counts`, since
    // at() throws without one.
    return std::tuple(std::holds_alternative<ClientId>(device), counts.at(device));
  };
  for (const auto& [device, line] : lines) {
    if (!best || rank(device) > rank(*best) ||
        (rank(device) == rank(*best) && device_label(device) < device_label(*best)))
      best = device;
  }
  return best;
}

// Takes its own copy because nth_element reorders the values. For an even count it gives the upper
// of the two middle values: 3 for {1, 2, 3, 4}. An empty list gives 0, which robust_deviations_ms
// relies on when it has no slopes.
double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// Everything the per-device figures are computed against.
struct Frame {
  // Held by reference, so the solution must outlive the frame.
  const ClockSolution& solution;
  Line reference;
  double start_global;  // the earliest linked instant on the common clock

  // The reference's reading at global time g, less t0.
  double reference_reading(double global) const { return (global - reference.offset) / reference.multiplier; }
  // Seconds since the start as the reference clock counts them: with a multiplier of 1.001, a
  // global time 10010 ms after the start is 10 s.
  double shoot_time_s(double global) const { return (global - start_global) / reference.multiplier / 1000.0; }
};

// Places a link on both of its devices' plots.
void add_link_point(const Frame& frame, const ClockLink& link, bool sound, std::vector<DeviceClock>& devices,
                    const std::unordered_map<DeviceId, std::size_t>& index) {
  const auto first = get_global_time(frame.solution, link.first);
  const auto second = get_global_time(frame.solution, link.second);
  // A link with an end that has no global time cannot be placed and adds no point to either
  // device.
  if (!first || !second) return;
  const double residual = *first - *second;
  // Each end is plotted at the instant its partner gives, not at its own solved time; its own time
  // would put the point on its solved line and hide the disagreement.
  for (const auto& [own, partner_global] : {std::pair{&link.first, *second}, std::pair{&link.second, *first}}) {
    // A video reading on its stills' clock, so that a camera's links of both kinds lie on one line.
    const double own_reading =
        static_cast<double>(calibrated_reading(frame.solution.video_offsets, *own) - frame.solution.t0);
    // The offset is positive when the device is ahead of the reference: a reading of 5200 ms past
    // t0 where the reference would read 5000 gives 0.2 s. The outlier flag starts false and is set
    // by flag_outliers once all points are in.
    devices[index.at(own->device_id)].points.push_back(
        LinkPoint{frame.shoot_time_s(partner_global), (own_reading - frame.reference_reading(partner_global)) / 1000.0,
                  std::fabs(residual), false, sound});
  }
}

// Theil-Sen: the median of the slopes between every two points, then the median intercept. Unlike
// the least-squares solve it is not pulled towards a single bad link, so that link stands out.
std::vector<double> robust_deviations_ms(const std::vector<LinkPoint>& points) {
  // Points at the same instant have no slope and are skipped, which avoids a division by zero; if
  // all share one instant, the slope is 0. For offsets 0, 0, 0, 0, 1 s at times 0 to 4, six of the
  // ten slopes are 0, so slope and intercept are 0 and the deviations are 0, 0, 0, 0 and 1000 ms.
  std::vector<double> slopes;
  for (std::size_t i = 0; i < points.size(); ++i)
    for (std::size_t j = i + 1; j < points.size(); ++j)
      if (points[j].shoot_time_s != points[i].shoot_time_s)
        slopes.push_back((points[j].offset_s - points[i].offset_s) / (points[j].shoot_time_s - points[i].shoot_time_s));
  const double slope = median(slopes);
  std::vector<double> intercepts;
  for (const LinkPoint& point : points) intercepts.push_back(point.offset_s - slope * point.shoot_time_s);
  const double intercept = median(intercepts);
  std::vector<double> deviations;
  for (const LinkPoint& point : points)
    deviations.push_back(std::fabs(point.offset_s - (intercept + slope * point.shoot_time_s)) * 1000.0);
  return deviations;
}

// Two links always fit a line exactly: only a device with more can show a link out of line. The
// reference's points only mirror its partners' deviations, so its partners judge those links.
void flag_outliers(DeviceClock& device) {
  if (device.points.size() < 3 || device.is_reference) return;
  const std::vector<double> deviations = robust_deviations_ms(device.points);
  // The median deviation sets the scale of normal scatter for this device. When most points fit
  // the line exactly that median is 0, and the floor keeps tiny deviations from being flagged.
  const double limit = std::max(kOutlierFloorMs, kOutlierFactor * median(deviations));
  for (std::size_t i = 0; i < device.points.size(); ++i) device.points[i].flagged = deviations[i] > limit;
}

void summarise_residuals(ClockReport& report) {
  for (DeviceClock& device : report.devices) {
    // Without points there is nothing to average; skipping avoids dividing by zero and leaves the
    // residual figures unset.
    if (device.points.empty()) continue;
    // Must run before the loop below, which adds up the flags it sets.
    flag_outliers(device);
    double squares = 0.0;
    double worst = 0.0;
    for (const LinkPoint& point : device.points) {
      report.flagged_links += point.flagged;
      squares += point.residual_ms * point.residual_ms;
      worst = std::max(worst, point.residual_ms);
    }
    // Residuals of 3 and 4 ms give sqrt(25 / 2), about 3.5 ms, with a worst of 4 ms. They measure
    // the gap between the two ends in the solver's global time, not the distance from the robust
    // line.
    device.residual_rms_ms = std::sqrt(squares / static_cast<double>(device.points.size()));
    device.residual_worst_ms = worst;
    // Both ends of a link carry the same residual, so a bad link to the reference still shows on
    // its partner.
    device.disagrees = !device.is_reference && worst > kDisagreementMs;
  }
}

// Tells apart two reasons for a missing clock: a direct link to a device that was calibrated,
// which did not suffice, or no such link at all. Code and sound links count alike.
std::string unsolved_note(const DeviceId& device, const ChainConnections& links, const SoundLinks& sound,
                          const CalibrationMap& calibration) {
  ChainConnections all = links;
  for (const auto& [link, value] : sound) all.insert(link);
  for (const auto& [first, second] : all) {
    const DeviceId* partner = first.device_id == device    ? &second.device_id
                              : second.device_id == device ? &first.device_id
                                                           : nullptr;
    if (partner && calibration.contains(*partner)) return "its links do not fix its clock";
  }
  return "not linked to the reference device";
}

}  // namespace

// Rebuilds the report when one of these five sizes differs from the last build. The returned
// reference points at the cached report, whose content the next rebuild replaces.
const ClockReport& ClockReportCache::of(const Timeline& timeline) {
  const std::array<std::size_t, 5> source = {timeline.entries.size(), timeline.metadata.size(),
                                             timeline.time_chains.size(), timeline.chain_connections.size(),
                                             timeline.sound_links.size()};
  if (!report_ || source != source_) {
    report_ = clock_report(timeline);
    // Stored only after the report is built, so if building throws, the next call tries again.
    source_ = source;
  }
  return *report_;
}

// One ppm is a microsecond per second: an offset of 2 s with a drift of 50 ppm is 2 + 3600 * 50e-6
// = 2.18 s after an hour. A device with a single reading has no drift and gives nothing, as its
// offset belongs to that reading and not to the start.
std::optional<double> offset_at(const DeviceClock& device, double shoot_time_s) {
  if (!device.offset_s || !device.drift_ppm) return std::nullopt;
  return *device.offset_s + shoot_time_s * *device.drift_ppm * 1e-6;
}

ClockReport clock_report(const Timeline& timeline) {
  Timeline copy = timeline;
  // Comes before the counting and solving below, which read the chains and links it leaves in the
  // copy. The caller's timeline stays unchanged.
  copy.absorb_clock_links();
  const auto renames = last_renames(copy.metadata);
  const auto counts = link_counts(copy.chain_connections);
  const auto sound_counts = sound_link_counts(copy.sound_links);

  ClockReport report;
  std::unordered_map<DeviceId, std::size_t> index;
  for (const auto& [device, readings] : copy.time_chains) {
    DeviceClock clock;
    clock.device = device;
    clock.label = device_label(device);
    if (const auto renamed = renames.find(device); renamed != renames.end()) clock.renamed_to = renamed->second;
    clock.links = counts.contains(device) ? counts.at(device) : 0;
    clock.sound_links = sound_counts.contains(device) ? sound_counts.at(device) : 0;
    report.devices.push_back(std::move(clock));
  }
  std::ranges::sort(report.devices, {}, &DeviceClock::label);
  // Built after the sort, because it stores positions: the device list must not be reordered or
  // shortened from here on.
  for (std::size_t i = 0; i < report.devices.size(); ++i) index.emplace(report.devices[i].device, i);

  auto solution = solve_clock_drift_multipliers(copy.time_chains, copy.chain_connections, copy.sound_links);
  // Filled before the failure check, so a report without a solution still lists its sound links,
  // none of them marked as dropped.
  report.sound_links = sound_link_rows(copy.sound_links, solution ? solution->dropped_links : std::vector<ClockLink>());
  if (!solution) {
    report.failure = solution.error().message();
    for (DeviceClock& device : report.devices) device.note = report.failure;
    return report;
  }
  std::unordered_map<DeviceId, Line> lines;
  // Opposite infinities let the first calibration point set both ends. Devices with one point
  // widen the range too, though they get no line.
  double start = std::numeric_limits<double>::infinity();
  double end = -start;
  for (const auto& [device, points] : solution->calibration) {
    if (auto line = line_of(points, solution->t0)) lines.emplace(device, *line);
    for (const CalibrationPoint& point : points) {
      start = std::min(start, point.global_time);
      end = std::max(end, point.global_time);
    }
  }
  std::unordered_map<DeviceId, std::size_t> all_counts = counts;
  // The index operator also adds devices that only sound links reach, so report_reference finds a
  // count for them.
  for (const auto& [device, count] : sound_counts) all_counts[device] += count;
  const auto reference = report_reference(lines, all_counts);
  if (!reference) {
    report.failure = "no device has two linked readings";
    for (DeviceClock& device : report.devices) device.note = report.failure;
    return report;
  }
  const Frame frame{*solution, lines.at(*reference), start};
  report.reference_label = device_label(*reference);
  report.shoot_length_s = frame.shoot_time_s(end);

  for (DeviceClock& device : report.devices) {
    const auto points = solution->calibration.find(device.device);
    device.is_reference = device.device == *reference;
    if (points == solution->calibration.end() || points->second.empty()) {
      device.note = unsolved_note(device.device, copy.chain_connections, copy.sound_links, solution->calibration);
      continue;
    }
    device.solved = true;
    if (const auto line = lines.find(device.device); line != lines.end()) {
      const Line& own = line->second;
      // The line is inverted to get this clock's reading at the start, less the reference's
      // reading then. With both multipliers 1, a start of 0, an own offset of -2000 and a
      // reference offset of 0, the clock reads 2000 ms against 0: 2 s ahead.
      device.offset_s = ((start - own.offset) / own.multiplier - frame.reference_reading(start)) / 1000.0;
      // A smaller multiplier means a faster clock, hence the reference on top: 1.0 against 0.9999
      // gives about +100 ppm. The reference itself comes out at 0.
      device.drift_ppm = (frame.reference.multiplier / own.multiplier - 1.0) * 1e6;
    } else {
      // One reading: its offset then, without a rate to carry it to the start of the shoot.
      const CalibrationPoint& only = points->second.front();
      device.offset_s =
          (static_cast<double>(only.reading - solution->t0) - frame.reference_reading(only.global_time)) / 1000.0;
      // drift_ppm stays unset here, which is how offset_at knows not to extrapolate.
      device.note = "one linked reading: no drift";
    }
  }
  const auto kinds = kinds_seen(copy);
  for (DeviceClock& device : report.devices) {
    const auto seen = kinds.find(device.device);
    // An offset between stills and videos only has meaning for a device seen with both; others
    // keep the field unset.
    if (seen == kinds.end() || !seen->second.still || !seen->second.video) continue;
    const auto measured = solution->video_offsets.find(device.device);
    device.video_offset_measured = measured != solution->video_offsets.end();
    // Without a measured offset the figure is 0, and video_offset_text marks it as resting on file
    // times.
    device.video_offset_s = device.video_offset_measured ? static_cast<double>(measured->second) / 1000.0 : 0.0;
  }
  for (const auto& link : copy.chain_connections) add_link_point(frame, link, false, report.devices, index);
  for (const auto& entry : copy.sound_links) add_link_point(frame, entry.first, true, report.devices, index);
  // Needs the points of both kinds of link, since the outlier limit depends on all points of a
  // device.
  summarise_residuals(report);
  return report;
}

std::string figure_text(const std::optional<double>& value, int decimals, std::string_view missing) {
  if (!value) return std::string(missing);
  // Rounding can leave a bare minus sign: -0.04 with one decimal prints as "-0.0", which is
  // returned as "0.0".
  const std::string text = fmt::format("{:.{}f}", *value, decimals);
  // A value that rounds to zero reads as zero, whatever its sign.
  return text.find_first_not_of("-0.") == std::string::npos ? text.substr(text.front() == '-') : text;
}

std::string solved_text(const DeviceClock& device) {
  std::string text = device.solved ? "yes" : "no";
  if (device.is_reference) text += " (reference)";
  if (!device.note.empty()) text += ": " + device.note;
  // The first detail follows a colon and a second one a semicolon: a worst residual of 2500 ms
  // gives "yes: its links disagree by up to 2.5 s", or "; its links disagree by up to 2.5 s" after
  // a note.
  if (device.disagrees)
    text += fmt::format("{} its links disagree by up to {:.1f} s", device.note.empty() ? ":" : ";",
                        device.residual_worst_ms.value_or(0.0) / 1000.0);
  return text;
}

std::string placed_by_text(const DeviceClock& device, std::string_view missing) {
  if (device.links > 0 && device.sound_links > 0) return "codes and sound";
  if (device.links > 0) return "codes";
  if (device.sound_links > 0) return "sound";
  return std::string(missing);
}

std::string sound_link_text(const SoundLinkRow& link) {
  std::string text = fmt::format("{} ({}) and {} ({}): {:.3f} s apart, score {:.1f}", link.first_file, link.first_device,
                                 link.second_file, link.second_device, link.lag_s, link.score);
  if (link.dropped) text += ", left out: disagrees with the other links";
  return text;
}

std::string video_offset_text(const DeviceClock& device, std::string_view missing) {
  const std::string figure = figure_text(device.video_offset_s, 3, missing);
  // The suffix goes only on an actual figure, so the `missing` text is returned unchanged; an
  // unmeasured offset reads "0.000 (file times)".
  return device.video_offset_s && !device.video_offset_measured ? figure + " (file times)" : figure;
}

}  // namespace orvane
