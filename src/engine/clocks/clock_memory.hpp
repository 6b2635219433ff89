#pragma once
// What the clocks did on earlier days: the rate each day's solve measured for a device, kept in
// the project database, becomes the prior of that device's rate on a later day, so a day on which
// a camera films one code burst still gets a well-founded rate.

#include <cstdint>
#include <vector>

#include "base/error.hpp"
#include "engine/clocks/clock_solve.hpp"
#include "engine/timeline/timeline.hpp"
#include "store/journal.hpp"

namespace orvane {

// How far a quartz clock's rate may move from one day to the next (temperature, age), one
// standard deviation in ppm: added to the doubt of the rate an earlier day measured.
inline constexpr double kRateChangeBetweenDaysPpm = 2.0;

// The rates `solution` measured (the reference's aside), each dated by the day of its device's
// last reading in `chains`.
std::vector<store::ClockRate> measured_rates(const ClockSolution& solution, const TimeChains& chains);

// For each device of `chains`, the rate kept for it against the same reference on the latest day
// before the day of its first reading, its doubt widened by kRateChangeBetweenDaysPpm.
RatePriors earlier_day_priors(const std::vector<store::ClockRate>& kept, const TimeChains& chains);

// The same, from the project database, for the clocks of `timeline` (its clock links still among
// the entries included); none where the database cannot be read.
RatePriors remembered_rate_priors(const Timeline& timeline);

// Keeps the rates `solution` measured in the project database.
Status remember_measured_rates(const ClockSolution& solution, const TimeChains& chains);

}  // namespace orvane
