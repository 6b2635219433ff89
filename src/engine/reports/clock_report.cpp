/*
 * Works out how the clocks of a shoot's devices relate and puts the result into words and plot
 * figures. The report starts with one row per device, holding its link counts and names, so that
 * these survive a failed solve. After a solve, each row receives its offset and drift, then its
 * link points, from which residuals and outliers are judged. The plot and text functions at the
 * end read the finished rows and change nothing. Device figures count from the earliest linked
 * instant, in seconds of shoot time.
 */
#include "engine/reports/clock_report.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <unordered_map>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/text.hpp"
#include "engine/clocks/clock_memory.hpp"
#include "engine/clocks/clock_solve.hpp"
#include "engine/clocks/timecode_sets.hpp"

namespace orvane {
namespace {

// The last name given to each device by a rename code, by the reading of the code.
std::unordered_map<DeviceId, std::string> last_renames(const EntrySet& metadata) {
  std::unordered_map<DeviceId, std::pair<std::uint64_t, std::string>> latest;
  for (const TimelineEntry& entry : metadata) {
    const auto* rename = std::get_if<RenameDevice>(&entry.val);
    if (!rename) continue;
    auto [found, added] = latest.try_emplace(rename->device, entry.time.internal_clock, rename->new_name);
    // With equal readings the entry met later in the set wins. The readings are compared as they
    // stand, without conversion to a common clock.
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
    // A time without a kind says nothing about the camera and leaves both flags alone.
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

// Each device's links of one kind: filmed codes, or timecode (a link with a generator on one side).
std::unordered_map<DeviceId, std::size_t> link_counts(const ChainConnections& links, bool timecode) {
  std::unordered_map<DeviceId, std::size_t> counts;
  for (const auto& link : links) {
    if (is_timecode_link(link) != timecode) continue;
    const auto& [first, second] = link;
    ++counts[first.device_id];
    // A link may join two readings of one device, which then counts it once, not twice.
    if (second.device_id != first.device_id) ++counts[second.device_id];
  }
  return counts;
}

// The generator each device's timecode links tie it to, by the generator's label.
std::unordered_map<DeviceId, std::string> generators_of(const ChainConnections& links) {
  std::unordered_map<DeviceId, std::string> generators;
  for (const auto& [first, second] : links)
    if (std::holds_alternative<TimecodeId>(first.device_id)) generators.emplace(second.device_id, device_label(first.device_id));
  return generators;
}

std::unordered_map<DeviceId, std::size_t> sound_link_counts(const SoundLinks& links) {
  std::unordered_map<DeviceId, std::size_t> counts;
  for (const auto& [link, value] : links) {
    ++counts[link.first.device_id];
    ++counts[link.second.device_id];
  }
  return counts;
}

std::vector<SoundLinkRow> sound_link_rows(const SoundLinks& links, const std::vector<ClockLink>& dropped) {
  std::vector<SoundLinkRow> rows;
  for (const auto& [link, value] : links)
    rows.push_back({value.first_file, value.second_file, device_label(link.first.device_id),
                    device_label(link.second.device_id), value.lag_s, value.score, value.sigma_ms,
                    std::ranges::find(dropped, link) != dropped.end()});
  // The links arrive in the order of their container; sorting by the two file names gives the rows
  // an order a reader can follow.
  std::ranges::sort(rows, {}, [](const SoundLinkRow& row) { return std::tie(row.first_file, row.second_file); });
  return rows;
}

// Takes its values by copy, because nth_element reorders them. With an even count it returns the
// upper of the two middle values, not their mean: 1, 2, 3, 4 gives index 2, so 3. An empty list
// gives 0, which robust_deviations_ms relies on when no two points differ in time.
double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// Everything the per-device figures are computed against. Global time is the reference's reading.
struct Frame {
  const ClockSolution& solution;
  double start_global;  // the earliest linked instant on the common clock

  double shoot_time_s(double global) const { return (global - start_global) / 1000.0; }
};

// Places a link on both of its devices' plots.
void add_link_point(const Frame& frame, const ClockLink& link, bool sound, std::vector<DeviceClock>& devices,
                    const std::unordered_map<DeviceId, std::size_t>& index) {
  const auto first = get_global_time(frame.solution, link.first);
  const auto second = get_global_time(frame.solution, link.second);
  // A link with an unsolved device at either end has no place on the common clock, so it adds no
  // point to either device.
  if (!first || !second) return;
  const double residual = *first - *second;
  const bool dropped = std::ranges::find(frame.solution.dropped_links, link) != frame.solution.dropped_links.end();
  // Each end is drawn against its partner's global time, so the offset shows what the link alone
  // says about this device. With the partner at 10000 ms and the device's own reading at 12500 ms,
  // the point's offset is 2.5 s. Both ends share the same residual.
  for (const auto& [own, partner_global] : {std::pair{&link.first, *second}, std::pair{&link.second, *first}}) {
    // A video reading on its stills' clock, so that a camera's links of both kinds lie on one line.
    const double own_reading =
        reading_difference_ms(calibrated_reading(frame.solution.video_offsets, *own), frame.solution.t0) +
        reading_precision(*own).bias_ms;
    // The reference's points only mirror its partners': they carry the flag.
    const bool flagged = dropped && own->device_id != *frame.solution.reference;
    devices[index.at(own->device_id)].points.push_back(LinkPoint{frame.shoot_time_s(partner_global),
                                                                 (own_reading - partner_global) / 1000.0,
                                                                 std::fabs(residual), flagged, dropped, sound});
  }
}

// Theil-Sen: the median of the slopes between every two points, then the median intercept. Unlike
// the least-squares solve it is not pulled towards a single bad link, so that link stands out.
std::vector<double> robust_deviations_ms(const std::vector<LinkPoint>& points) {
  // Pairs of points at the same shoot time are left out, since their slope would divide by zero.
  // If that leaves no slope at all, the median gives 0 and the line is level.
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
  // The floor keeps tiny deviations from being flagged on a device whose links agree almost
  // perfectly, where a multiple of the median alone would be close to zero. A point already
  // flagged because the solve dropped it keeps its flag.
  const double limit = std::max(kOutlierFloorMs, kOutlierFactor * median(deviations));
  for (std::size_t i = 0; i < device.points.size(); ++i)
    device.points[i].flagged = device.points[i].flagged || deviations[i] > limit;
}

// Turns each device's link points into its residual figures. A device without points keeps them
// unset, while one whose links were all dropped gets zeros.
void summarise_residuals(ClockReport& report) {
  for (DeviceClock& device : report.devices) {
    if (device.points.empty()) continue;
    // Must run before the loop below, which counts the flags it sets.
    flag_outliers(device);
    // The links the solve left out say nothing of how well the rest agree.
    double squares = 0.0;
    double worst = 0.0;
    std::size_t kept = 0;
    for (const LinkPoint& point : device.points) {
      // Counts flagged points, not links: a dropped link between two devices that are not the
      // reference adds two.
      report.flagged_links += point.flagged;
      if (point.dropped) continue;
      ++kept;
      squares += point.residual_ms * point.residual_ms;
      worst = std::max(worst, point.residual_ms);
    }
    // Kept residuals of 30 and 40 ms give the root of (900 + 1600) / 2, about 35.4 ms. The check
    // on kept avoids dividing by zero.
    device.residual_rms_ms = kept == 0 ? 0.0 : std::sqrt(squares / static_cast<double>(kept));
    device.residual_worst_ms = worst;
    device.disagrees = !device.is_reference && worst > kDisagreementMs;
  }
}

// Explains why a device has no fit. If a direct partner was solved, the device was linked but left
// out, so its links are blamed. Otherwise it counts as unlinked, even when it has links to other
// devices without a fit.
std::string unsolved_note(const DeviceId& device, const ChainConnections& links, const SoundLinks& sound,
                          const std::unordered_map<DeviceId, ClockFit>& fits) {
  ChainConnections all = links;
  for (const auto& [link, value] : sound) all.insert(link);
  for (const auto& [first, second] : all) {
    const DeviceId* partner = first.device_id == device    ? &second.device_id
                              : second.device_id == device ? &first.device_id
                                                           : nullptr;
    // Sound links were merged with the others above, so a solved partner reached through sound
    // alone counts here too.
    if (partner && fits.contains(*partner)) return "its links disagree with the rest";
  }
  return "not linked to the reference device";
}

}  // namespace

// Returns the latest report held, or null when there is none, and starts a new one when one of the
// five sizes has changed. The task captures its own copy of the timeline, so it does not depend on
// the caller's object. The sizes are remembered only if the start succeeds, so a refused start is
// tried again on the next call.
const ClockReport* ClockReportCache::of(const Timeline& timeline) {
  const std::array<std::size_t, 5> source = {timeline.entries.size(), timeline.metadata.size(),
                                             timeline.time_chains.size(), timeline.chain_connections.size(),
                                             timeline.sound_links.size()};
  if (source != source_ && report_.start([timeline] { return clock_report(timeline, remembered_rate_priors(timeline)); }))
    source_ = source;
  const auto& latest = report_.latest();
  return latest ? &*latest : nullptr;
}

// The device's offset along its straight line, with ppm turned into seconds per second. An offset
// of 2 s at the start and a drift of 50 ppm give 2 + 3600 * 50 * 1e-6 = 2.18 s after an hour. An
// unsolved device has no line and gives nothing.
std::optional<double> offset_at(const DeviceClock& device, double shoot_time_s) {
  if (!device.offset_s || !device.drift_ppm) return std::nullopt;
  return *device.offset_s + shoot_time_s * *device.drift_ppm * 1e-6;
}

namespace {

// The device's figures from its fit: its offset from the reference at the start of the shoot and
// how much faster it runs, with their standard errors.
void set_figures(DeviceClock& device, const ClockFit& fit, const Frame& frame, std::size_t readings) {
  const std::uint64_t t0 = frame.solution.t0;
  const double start = frame.start_global;
  // The device's reading at the start: g(x) = start solved for x.
  const double pivot = reading_difference_ms(fit.pivot, t0);
  // The line being inverted is g(x) = offset_ms + multiplier * x - rate_ppm * 1e-6 * pivot, with x
  // counted from t0. For a multiplier of 1, a rate of 0, an offset of -2000 ms and a start of
  // 10000 ms, the reading is 12000 ms. The device is then 2 s ahead, so its reported offset has
  // the opposite sign to the fit's.
  const double reading = (start - fit.offset_ms + fit.rate_ppm * 1e-6 * pivot) / fit.multiplier();
  device.offset_s = (reading - start) / 1000.0;
  device.offset_sigma_s = fit.sigma_ms(reading, t0) / 1000.0;
  // The multiplier takes the device's reading to global time, so a value below 1 means a fast
  // clock: 0.99995 gives a drift of about +50 ppm.
  device.drift_ppm = (1.0 / fit.multiplier() - 1.0) * 1e6;
  // The slope of 1/m is -1/m², so an error in the multiplier is scaled by 1/m² to become an error
  // in the drift.
  device.drift_sigma_ppm = fit.rate_sigma_ppm() / (fit.multiplier() * fit.multiplier());
  // The offset at the start moves against the line's value there, and the drift against the rate,
  // so their covariance is the line's at the start, in seconds and ppm.
  device.offset_variance_s2 = *device.offset_sigma_s * *device.offset_sigma_s;
  device.offset_drift_covariance = (fit.covariance + 1e-6 * (reading - pivot) * fit.rate_variance) / 1000.0;
  device.drift_variance = *device.drift_sigma_ppm * *device.drift_sigma_ppm;
  device.rate_measured = device.is_reference || fit.rate_measured;
  device.rate_from_earlier_day = fit.rate_from_earlier_day;
  // The reference defines the common clock, so it has no error of its own to show. The sigmas are
  // cleared only here because the variances above are computed from them.
  if (device.is_reference) {
    device.offset_sigma_s.reset();
    device.drift_sigma_ppm.reset();
  } else if (readings == 1) {
    device.note = fit.rate_from_earlier_day ? "one linked reading: rate from an earlier day"
                                            : "one linked reading: rate not measured";
  } else if (!fit.rate_measured) {
    device.note = fit.rate_from_earlier_day ? "rate from an earlier day" : "rate not measured";
  }
}

}  // namespace

namespace {

// Names the devices whose own clocks read half an hour or more from their timecode's generator.
void note_clocks_far_from_timecode(ClockReport& report) {
  // Keyed by label because a device names its generator by label. All generators are collected
  // first, so the order of the rows does not matter.
  std::unordered_map<std::string, double> generator_offsets;
  for (const DeviceClock& device : report.devices)
    if (std::holds_alternative<TimecodeId>(device.device) && device.offset_s)
      generator_offsets.emplace(device.label, *device.offset_s);
  for (DeviceClock& device : report.devices) {
    if (!device.generator || !device.offset_s) continue;
    const auto generator = generator_offsets.find(*device.generator);
    if (generator == generator_offsets.end()) continue;
    // Both offsets are taken against the reference at the start of the shoot, so their difference
    // is the device's lead over its generator. Offsets of 3605 s and 5 s give 3600 s, which
    // solved_text shows as +1.0 h.
    const double ahead = *device.offset_s - generator->second;
    if (std::abs(ahead) >= kTimecodeDisagreementS) device.ahead_of_timecode_s = ahead;
  }
}

}  // namespace

// Builds the whole report in a fixed order: rows and counts, solve, figures, link points, then the
// judgements that need all of these. If the solve fails, the rows are returned with their counts,
// each carrying the failure as its note.
ClockReport clock_report(const Timeline& timeline, const RatePriors& priors) {
  // The counts, the rows and the solve must all read this one absorbed copy. The lookups by device
  // further down expect each linked device to have a row made from its time chains.
  const Timeline copy = absorbed_for_solve(timeline);
  const auto renames = last_renames(copy.metadata);
  const auto counts = link_counts(copy.chain_connections, false);
  const auto timecode_counts = link_counts(copy.chain_connections, true);
  const auto generators = generators_of(copy.chain_connections);
  const auto sound_counts = sound_link_counts(copy.sound_links);
  const auto timecodes = timecode_starts(copy.chain_connections);

  ClockReport report;
  for (const TimelineEntry& entry : copy.metadata)
    if (const auto* media = std::get_if<MediaCreated>(&entry.val); media && timecodes.contains(entry.time))
      report.timecode_files.push_back(lossy_utf8(media->value.filename().native()));
  std::ranges::sort(report.timecode_files);
  std::unordered_map<DeviceId, std::size_t> index;
  for (const auto& [device, readings] : copy.time_chains) {
    DeviceClock clock;
    clock.device = device;
    clock.label = device_label(device);
    if (const auto renamed = renames.find(device); renamed != renames.end()) clock.renamed_to = renamed->second;
    clock.links = counts.contains(device) ? counts.at(device) : 0;
    clock.timecode_links = timecode_counts.contains(device) ? timecode_counts.at(device) : 0;
    if (const auto generator = generators.find(device); generator != generators.end()) clock.generator = generator->second;
    clock.sound_links = sound_counts.contains(device) ? sound_counts.at(device) : 0;
    report.devices.push_back(std::move(clock));
  }
  std::ranges::sort(report.devices, {}, &DeviceClock::label);
  // The positions are recorded after the sort and used until the end, so the rows must not be
  // reordered or added to from here on.
  for (std::size_t i = 0; i < report.devices.size(); ++i) index.emplace(report.devices[i].device, i);

  auto solution =
      solve_clock_drift_multipliers(copy.time_chains, copy.chain_connections, copy.sound_links, priors);
  // Filled in before the failure check, so a report without a solution still lists its sound
  // links, none of them marked as dropped.
  report.sound_links = sound_link_rows(copy.sound_links, solution ? solution->dropped_links : std::vector<ClockLink>());
  if (!solution) {
    report.failure = solution.error().message();
    for (DeviceClock& device : report.devices) device.note = report.failure;
    return report;
  }
  // The shoot runs from the earliest to the latest calibration point across all devices. Starting
  // from opposite infinities lets the first point set both ends.
  double start = std::numeric_limits<double>::infinity();
  double end = -start;
  for (const auto& [device, points] : solution->calibration)
    for (const CalibrationPoint& point : points) {
      start = std::min(start, point.global_time);
      end = std::max(end, point.global_time);
    }
  // The frame holds a reference to the solution, which must therefore outlive it.
  const Frame frame{*solution, start};
  report.reference_label = device_label(*solution->reference);
  report.shoot_length_s = frame.shoot_time_s(end);

  for (DeviceClock& device : report.devices) {
    const auto fit = solution->fits.find(device.device);
    device.is_reference = device.device == *solution->reference;
    if (fit == solution->fits.end()) {
      device.note = unsolved_note(device.device, copy.chain_connections, copy.sound_links, solution->fits);
      continue;
    }
    device.solved = true;
    set_figures(device, fit->second, frame, copy.time_chains.at(device.device).size());
  }
  const auto kinds = kinds_seen(copy);
  for (DeviceClock& device : report.devices) {
    const auto seen = kinds.find(device.device);
    // The offset between a camera's videos and its stills has a meaning only where both were seen;
    // other devices keep it unset.
    if (seen == kinds.end() || !seen->second.still || !seen->second.video) continue;
    const auto measured = solution->video_offsets.find(device.device);
    device.video_offset_measured = measured != solution->video_offsets.end();
    // An unmeasured offset is reported as 0 with its flag off, which video_offset_text then marks
    // as coming from the file times.
    device.video_offset_s = device.video_offset_measured ? static_cast<double>(measured->second) / 1000.0 : 0.0;
  }
  for (const ClockJump& jump : solution->jumps) {
    DeviceClock& device = report.devices[index.at(jump.device)];
    device.jump_s = jump.jump_ms / 1000.0;
    if (const auto at = get_global_time(*solution, DeviceTime{jump.after, jump.device})) device.jump_at_s = frame.shoot_time_s(*at);
  }
  for (const auto& link : copy.chain_connections) add_link_point(frame, link, false, report.devices, index);
  for (const auto& entry : copy.sound_links) add_link_point(frame, entry.first, true, report.devices, index);
  // Needs the points of both kinds of link, since the outlier line is fitted through codes,
  // timecode and sound together.
  summarise_residuals(report);
  note_clocks_far_from_timecode(report);
  return report;
}

// The standard error of offset plus drift times time, covariance included. With an offset error of
// 0.003 s, a drift error of 1 ppm and no covariance, 4000 s into the shoot gives the root of 9e-6
// + 16e-6, so 0.005 s. The floor at 0 keeps rounding from putting a negative number under the
// root.
std::optional<double> offset_sigma_at(const DeviceClock& device, double shoot_time_s) {
  if (!device.offset_sigma_s || !device.drift_sigma_ppm) return std::nullopt;
  const double lever = shoot_time_s * 1e-6;
  return std::sqrt(std::max(0.0, device.offset_variance_s2 + 2.0 * lever * device.offset_drift_covariance +
                                     lever * lever * device.drift_variance));
}

// Measures an offset from the device's own offset at the start, so that lines of devices hours
// apart fit on one millisecond scale.
double change_ms(const DeviceClock& device, double offset_s) {
  return (offset_s - device.offset_s.value_or(0.0)) * 1000.0;
}

PlotRange plot_range(const ClockReport& report) {
  // Starting from -1 to 1 keeps the range from collapsing when the lines are level and no points
  // are drawn; with the margin it becomes -1.2 to 1.2 ms.
  double low = -1.0;
  double high = 1.0;
  for (const DeviceClock& device : report.devices) {
    // The line is straight and its error band bulges outwards towards the ends, so checking the
    // start and the end covers everything between.
    for (const double t : {0.0, report.shoot_length_s}) {
      const auto offset = offset_at(device, t);
      if (!offset) continue;
      const double band = 1000.0 * offset_sigma_at(device, t).value_or(0.0);
      low = std::min(low, change_ms(device, *offset) - band);
      high = std::max(high, change_ms(device, *offset) + band);
    }
    if (device.is_reference) continue;
    for (const LinkPoint& point : device.points) {
      low = std::min(low, change_ms(device, point.offset_s));
      high = std::max(high, change_ms(device, point.offset_s));
    }
  }
  const double margin = 0.1 * (high - low);
  return {low - margin, high + margin};
}

std::vector<BandPoint> clock_band(const DeviceClock& device, double length_s) {
  constexpr int kPieces = 16;
  std::vector<BandPoint> band;
  // Whether these two values exist does not depend on the time asked for, so one check at 0 covers
  // the dereferences in the loop. The reference has no errors and so gets no band.
  if (!offset_at(device, 0.0) || !offset_sigma_at(device, 0.0)) return band;
  // Sixteen pieces need seventeen points, both ends included: a length of 1600 s gives one every
  // 100 s.
  for (int piece = 0; piece <= kPieces; ++piece) {
    const double t = length_s * piece / kPieces;
    const double line = change_ms(device, *offset_at(device, t));
    const double error = 1000.0 * *offset_sigma_at(device, t);
    band.push_back({t, line - error, line + error});
  }
  return band;
}

std::string figure_with_error_text(const std::optional<double>& value, const std::optional<double>& error,
                                   int decimals, std::string_view missing) {
  const std::string figure = figure_text(value, decimals, missing);
  // A missing value gives the missing text alone, and a missing error leaves the bare figure
  // without a plus-minus sign.
  if (!value || !error) return figure;
  return figure + " \u00b1 " + figure_text(error, decimals, missing);
}

std::string figure_text(const std::optional<double>& value, int decimals, std::string_view missing) {
  if (!value) return std::string(missing);
  const std::string text = fmt::format("{:.{}f}", *value, decimals);
  // A value that rounds to zero reads as zero, whatever its sign.
  return text.find_first_not_of("-0.") == std::string::npos ? text.substr(text.front() == '-') : text;
}

// Joins the verdict and its remarks into one sentence, the first remark after a colon and later
// ones after semicolons, as in "yes: rate not measured; its links disagree by up to 2.5 s". Each
// remark tests whether an earlier one was written, so a remark added in between must also be added
// to the conditions after it.
std::string solved_text(const DeviceClock& device) {
  std::string text = device.solved ? "yes" : "no";
  if (device.is_reference) text += " (reference)";
  if (!device.note.empty()) text += ": " + device.note;
  if (device.disagrees)
    text += fmt::format("{} its links disagree by up to {:.1f} s", device.note.empty() ? ":" : ";",
                        device.residual_worst_ms.value_or(0.0) / 1000.0);
  if (device.jump_s)
    text += fmt::format("{} its clock jumped by {:+.1f} s at {:.0f} s: the links beyond it are left out",
                        device.note.empty() && !device.disagrees ? ":" : ";", *device.jump_s, device.jump_at_s);
  if (device.ahead_of_timecode_s)
    text += fmt::format("{} its own clock reads {:+.1f} h from its timecode, which places its files",
                        device.note.empty() && !device.disagrees && !device.jump_s ? ":" : ";",
                        *device.ahead_of_timecode_s / 3600.0);
  return text;
}

std::string placed_by_text(const DeviceClock& device, std::string_view missing) {
  std::vector<std::string_view> kinds;
  if (device.links > 0) kinds.push_back("codes");
  if (device.timecode_links > 0) kinds.push_back("timecode");
  if (device.sound_links > 0) kinds.push_back("sound");
  if (kinds.empty()) return std::string(missing);
  if (kinds.size() == 1) return std::string(kinds[0]);
  // The last kind is taken off so that it can follow "and": two kinds read "codes and sound",
  // three read "codes, timecode and sound".
  const std::string last(kinds.back());
  kinds.pop_back();
  return fmt::format("{} and {}", fmt::join(kinds, ", "), last);
}

std::vector<std::string> generator_lines(const ClockReport& report) {
  std::vector<std::string> lines;
  for (const DeviceClock& generator : report.devices) {
    if (!std::holds_alternative<TimecodeId>(generator.device)) continue;
    // A device without a generator holds no label and so matches none. The generator's own row is
    // matched like the others.
    std::vector<std::string> carriers;
    for (const DeviceClock& device : report.devices)
      if (device.generator == generator.label)
        carriers.push_back(device.ahead_of_timecode_s
                               ? fmt::format("{} (its own clock {:.1f} s ahead)", device.label, *device.ahead_of_timecode_s)
                               : device.label);
    lines.push_back(fmt::format("{}: carried by {}", generator.label, fmt::join(carriers, ", ")));
  }
  return lines;
}

std::string sound_link_text(const SoundLinkRow& link) {
  std::string text = fmt::format("{} ({}) and {} ({}): {:.3f} s apart, score {:.1f}", link.first_file, link.first_device,
                                 link.second_file, link.second_device, link.lag_s, link.score);
  if (link.dropped) text += ", left out: disagrees with the other links";
  return text;
}

// The remark about file times is added only to an offset that is present but not measured, as in
// "0.000 (file times)"; an absent one gives the missing text alone.
std::string video_offset_text(const DeviceClock& device, std::string_view missing) {
  const std::string figure = figure_text(device.video_offset_s, 3, missing);
  return device.video_offset_s && !device.video_offset_measured ? figure + " (file times)" : figure;
}

}  // namespace orvane
