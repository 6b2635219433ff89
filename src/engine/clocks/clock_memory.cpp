/*
 * Turns a clock solution into rate rows for the project journal, and kept rows back into priors
 * for a later solve. Devices and references are matched by their time_chain_key text in both
 * directions. Two functions do the selecting on plain data; the other two open the journal and
 * wrap them.
 */
#include "engine/clocks/clock_memory.hpp"

#include <cmath>
#include <map>
#include <string>

#include "engine/clocks/timecode_sets.hpp"
#include "engine/journal/project_journal.hpp"

namespace orvane {
namespace {

constexpr std::int64_t kDayMs = 86'400'000;

// Whole days by integer division: 172'799'999 gives day 1, 172'800'000 day 2.
std::int64_t day_of(std::uint64_t reading) { return static_cast<std::int64_t>(reading / kDayMs); }

}  // namespace

std::vector<store::ClockRate> measured_rates(const ClockSolution& solution, const TimeChains& chains) {
  std::vector<store::ClockRate> rates;
  if (!solution.reference) return rates;
  const std::string reference = time_chain_key(*solution.reference);
  for (const auto& [device, fit] : solution.fits) {
    const auto chain = chains.find(device);
    // The emptiness check must precede the rbegin() below.
    if (device == *solution.reference || !fit.rate_measured || chain == chains.end() || chain->second.empty())
      continue;
    rates.push_back({time_chain_key(device), reference, day_of(*chain->second.rbegin()), fit.rate_ppm,
                     fit.rate_sigma_ppm()});
  }
  return rates;
}

RatePriors earlier_day_priors(const std::vector<store::ClockRate>& kept, const TimeChains& chains) {
  RatePriors priors;
  if (chains.empty()) return priors;
  const std::string reference = time_chain_key(clock_reference(chains));
  std::map<std::string, const DeviceId*> devices;
  for (const auto& [device, readings] : chains) devices.emplace(time_chain_key(device), &device);
  std::map<std::string, const store::ClockRate*> latest;
  for (const store::ClockRate& rate : kept) {
    const auto device = devices.find(rate.device);
    // A rate holds only relative to the clock it was solved against, so rows with another
    // reference are skipped.
    if (device == devices.end() || rate.reference != reference) continue;
    const auto& readings = chains.at(*device->second);
    // Strictly earlier days only, so a repeated solve of these readings does not take its own
    // result as a prior.
    if (readings.empty() || rate.day >= day_of(*readings.begin())) continue;
    const store::ClockRate*& best = latest[rate.device];
    if (!best || rate.day > best->day) best = &rate;
  }
  for (const auto& [key, rate] : latest)
    priors.emplace(*devices.at(key), RatePrior{rate->rate_ppm, std::hypot(rate->sigma_ppm, kRateChangeBetweenDaysPpm)});
  return priors;
}

RatePriors remembered_rate_priors(const Timeline& timeline) {
  auto journal = open_project_journal();
  // Failing to read only costs the priors, while remember_measured_rates reports its errors.
  if (!journal) return {};
  auto kept = journal->clock_rates();
  if (!kept || kept->empty()) return {};
  return earlier_day_priors(*kept, absorbed_for_solve(timeline).time_chains);
}

Status remember_measured_rates(const ClockSolution& solution, const TimeChains& chains) {
  auto journal = open_project_journal();
  if (!journal) return fail(journal.error());
  return journal->remember_clock_rates(measured_rates(solution, chains));
}

}  // namespace orvane
