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

// Global times are milliseconds after `t0`, the smallest reading of all chains; global time
// plus `t0` is a reading of the reference device's clock.
struct ClockSolution {
  CalibrationMap calibration;
  std::uint64_t t0;
};

// Fits every device linked to the reference (the device with the most readings) to the line
// g = m * (t - t0) + c by the minimum-norm least-squares solution of all links at once.
// Devices not linked to the reference, and those whose clock no link constrains, get no points.
// Every reading of a link is expected in its device's chain, as the timeline keeps them.
// Fails with "no devices", "Cannot compute the SVD of an empty matrix." or
// "could not solve — check that all devices are connected".
Result<ClockSolution> solve_clock_drift_multipliers(TimeChains chains, ChainConnections links);

// The global time of one reading: interpolated between the device's calibration points,
// extrapolated along its first or last segment, or the only point's time for a one-point
// device. Absent for a device without points.
std::optional<double> get_global_time(const CalibrationMap& calibration, const DeviceTime& time);

}  // namespace orvane
