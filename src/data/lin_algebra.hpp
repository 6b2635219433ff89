#pragma once
// Puts every linked device clock on one common time base: a least-squares fit of each device's
// offset and rate against a reference device, and the conversion of single readings with it.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "base/error.hpp"
#include "data/data_entry.hpp"
#include "data/timeline.hpp"

namespace orvane {

// One reading of a device's own clock and the global time it denotes.
struct CalibrationPoint {
  std::uint64_t reading;
  double global_time;
  bool operator==(const CalibrationPoint&) const = default;
};

// Per solved device, its calibration points ascending by reading, no reading twice.
using CalibrationMap = std::unordered_map<DeviceId, std::vector<CalibrationPoint>>;

// Per camera, how far the clock of its videos reads ahead of the clock of its stills, in milliseconds.
using VideoOffsets = std::unordered_map<DeviceId, std::int64_t>;

// An offset between a camera's videos and stills within this of a whole quarter hour is taken
// to be that: the two clocks differ by a time zone, not by a setting error.
inline constexpr std::int64_t kQuarterHourMs = 15 * 60'000;
inline constexpr std::int64_t kZoneSnapMs = 60'000;

// Global times are milliseconds after `t0`, the smallest reading of all chains (video readings
// moved onto their stills' clock); global time plus `t0` is a reading of the reference device's clock.
struct ClockSolution {
  CalibrationMap calibration;
  std::uint64_t t0;
  // Only cameras whose links come from stills and videos both: the others' videos are on the
  // same clock as their stills, as their metadata's (zone-aware) times put them.
  VideoOffsets video_offsets;
  // The sound links left out: each lay further off the solution of the rest than its uncertainty allows.
  std::vector<ClockLink> dropped_links{};
};

// The standard deviation a code link is weighed as, in milliseconds: about a display frame, the
// time one clock code stays on the screen a camera films.
inline constexpr double kCodeLinkSigmaMs = 40.0;
// No link is weighed as more certain than this: a clock reading is a whole millisecond.
inline constexpr double kMinimumSigmaMs = 1.0;
// A sound link lying further off the solution of all links than this many of its standard
// deviations is dropped, and the rest solved again, until every link agrees.
inline constexpr double kOutlierSigmas = 4.0;

// Fits every device linked to the reference (the device with the most readings) to the line
// g = m * (t - t0) + c by the minimum-norm least-squares solution of all links at once. A camera
// with linked readings of both kinds (at least three, one of each) first gets the offset of its
// videos from its stills, solved with one more unknown under the same line and snapped to a whole
// quarter hour when within kZoneSnapMs of one; its video readings then join its stills' clock.
// Devices not linked to the reference, and those whose clock no link constrains, get no points.
// Every reading of a link is expected in its device's chain, as the timeline keeps them.
// Fails with "no devices", "Cannot compute the SVD of an empty matrix." or
// "could not solve — check that all devices are connected".
// Sound links join the same fit, each row weighed by kCodeLinkSigmaMs over the link's own
// uncertainty (a code link's weight is one); those that disagree with the rest are dropped, the
// worst first (kOutlierSigmas), and named in the solution. Without sound links the solve is the
// code links' alone, row for row.
Result<ClockSolution> solve_clock_drift_multipliers(TimeChains chains, ChainConnections links,
                                                   const SoundLinks& sound = {});

// A reading on the clock the calibration is on: a video reading of a camera with a video offset
// moved onto its stills' clock, any other as it is.
std::uint64_t calibrated_reading(const VideoOffsets& offsets, const DeviceTime& time);

// The global time of one reading: interpolated between the device's calibration points,
// extrapolated along its first or last segment, or the only point's time for a one-point
// device. Absent for a device without points.
std::optional<double> get_global_time(const ClockSolution& solution, const DeviceTime& time);

}  // namespace orvane
