#pragma once
// Puts every linked device clock on one common time base: a weighted least-squares fit of each
// device's offset and rate against a reference device, each reading weighed by what it is worth,
// and the conversion of single readings with it, each with its uncertainty.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/error.hpp"
#include "engine/timeline/data_entry.hpp"
#include "engine/timeline/timeline.hpp"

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

// The standard deviation a code shown on a screen is read with, in milliseconds: about a display
// frame, the time one clock code stays on the screen a camera films.
inline constexpr double kCodeLinkSigmaMs = 40.0;
// No reading is weighed as more certain than this: a clock reading is a whole millisecond.
inline constexpr double kMinimumSigmaMs = 1.0;
// A link lying further off the solution of all links than this many of its standard deviations
// is dropped, and the rest solved again, until every link agrees.
inline constexpr double kOutlierSigmas = 4.0;
// The prior on every device's rate against the reference, one standard deviation in parts per
// million. Quartz clocks of cameras, phones and recorders run within tens of ppm of true time, so
// readings that span seconds leave the rate near zero and tell the offset, and only readings that
// span hours can move the rate far from it.
inline constexpr double kRatePriorPpm = 50.0;
// No clock runs this far off: a rate beyond it comes from readings that disagree (a restamped
// copy, a clock set by hand), never from a quartz clock, and is never accepted.
inline constexpr double kMaxRatePpm = 1'000.0;

// a - b in milliseconds: the difference is taken in 64 bits first, whichever is larger, so no
// reading loses precision before it is converted, not even the largest.
double reading_difference_ms(std::uint64_t a, std::uint64_t b);

// How a reading is known: the instant it stands for lies `bias_ms` after it, give or take `sigma_ms`.
struct ReadingPrecision {
  double bias_ms = 0.0;
  double sigma_ms = kMinimumSigmaMs;
};

// A code-showing device is read to a display frame. A camera's stamp is known to its resolution
// (or, where that was not recorded, to its last digit that is not zero): one cut to the whole
// second stands for the middle of its second with the spread of a second, one cut to tenths or
// hundredths likewise, milliseconds as they are. A video's readings take the precision of their
// clip's start stamp.
ReadingPrecision reading_precision(const DeviceTime& time);

// What an earlier day's solve found for a device's rate against the same reference.
struct RatePrior {
  double rate_ppm = 0.0;
  double sigma_ppm = kRatePriorPpm;
};
using RatePriors = std::unordered_map<DeviceId, RatePrior>;

// One device's solved clock: global time g(t) = (t - t0) + offset_ms + rate_ppm 1e-6 (t - pivot),
// with the covariance of offset and rate from the solve.
struct ClockFit {
  std::uint64_t pivot = 0;  // a reading of the device's own clock near the middle of its links
  double offset_ms = 0.0;   // g(pivot) - (pivot - t0)
  double rate_ppm = 0.0;    // how much faster the reference runs than this clock
  double offset_variance = 0.0;
  double rate_variance = 0.0;
  double covariance = 0.0;
  // Its readings, not the prior alone, tell the rate.
  bool rate_measured = false;
  // Its prior came from an earlier day's solve of the same device.
  bool rate_from_earlier_day = false;

  double multiplier() const { return 1.0 + rate_ppm * 1e-6; }
  // The global time of a reading (its bias already added), milliseconds after t0.
  double global_time(double reading_since_t0, std::uint64_t t0) const;
  // One standard deviation of the line itself at that reading.
  double sigma_ms(double reading_since_t0, std::uint64_t t0) const;
  double rate_sigma_ppm() const;
};

// A clock that was set anew while it ran (a battery change, a clock set by hand): from `after`
// on, its readings lie `jump_ms` further on than its line through the earlier ones says.
struct ClockJump {
  DeviceId device;
  std::uint64_t after;  // the first reading of the device's clock after the jump
  double jump_ms;
  std::size_t links;    // the links that lie beyond it, dropped from the solve
};

// Global times are milliseconds after `t0`, the smallest reading of all chains (video readings
// moved onto their stills' clock); global time plus `t0` is a reading of the reference device's clock.
struct ClockSolution {
  CalibrationMap calibration;
  std::uint64_t t0;
  // Only cameras whose links come from stills and videos both: the others' videos are on the
  // same clock as their stills, as their metadata's (zone-aware) times put them.
  VideoOffsets video_offsets;
  // The links left out: each lay further off the solution of the rest than its uncertainty
  // allows, or gave its device a rate no clock runs at.
  std::vector<ClockLink> dropped_links{};
  // Every solved device, the reference included.
  std::unordered_map<DeviceId, ClockFit> fits{};
  std::optional<DeviceId> reference{};
  // Devices whose dropped links all lie after (or before) the rest and agree with each other:
  // a jump of the clock, not misread codes.
  std::vector<ClockJump> jumps{};
  // Per clip whose readings the solve shared one start error among (device chain key, start
  // stamp): that error in milliseconds, which its readings and its file's time take in. Their
  // uncertainty still counts the stamp's whole spread.
  std::map<std::pair<std::string, std::uint64_t>, double> clip_errors{};
};

// The clock every other is solved against: the code-showing device with the most readings, else
// the device with the most readings; among equals the smaller chain key, never hash order.
// `chains` must not be empty.
DeviceId clock_reference(const TimeChains& chains);

// Fits every device linked to the reference to its line by one weighted least-squares solve of all
// links at once: each row weighed by the precision of its two readings, each clip's readings
// sharing one unknown error of its start stamp, each rate held by its prior (kRatePriorPpm, or
// what `priors` says an earlier day found), against clock_reference(chains). A device
// with one linked reading gets its offset and its prior's rate. A camera with linked readings of
// both kinds (at least three, one of each) first gets the offset of its videos from its stills,
// snapped to a whole quarter hour when within kZoneSnapMs of one; its video readings then join its
// stills' clock. Links that disagree with the rest beyond kOutlierSigmas, or give a rate beyond
// kMaxRatePpm, are dropped, the worst first, and named; where two or more of a device's dropped
// links lie together beyond its others and agree on one step, the solution names a jump of its
// clock. Devices not linked to the reference get no fit.
// Fails with "no devices", "Cannot compute the SVD of an empty matrix." (no device but the
// reference is linked) or "could not solve — check that all devices are connected".
Result<ClockSolution> solve_clock_drift_multipliers(TimeChains chains, ChainConnections links,
                                                   const SoundLinks& sound = {}, const RatePriors& priors = {});

// A reading on the clock the calibration is on: a video reading of a camera with a video offset
// moved onto its stills' clock, any other as it is.
std::uint64_t calibrated_reading(const VideoOffsets& offsets, const DeviceTime& time);

// The global time of one reading along its device's fitted line, the reading's bias added.
// Absent for a device without a fit.
std::optional<double> get_global_time(const ClockSolution& solution, const DeviceTime& time);

// One standard deviation of that global time: the line's own and the reading's precision.
std::optional<double> global_time_sigma(const ClockSolution& solution, const DeviceTime& time);

}  // namespace orvane
