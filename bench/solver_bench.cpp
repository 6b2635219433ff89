// Clock solving of a large shoot: a third of the devices show codes, the rest film them at
// random moments over four hours; every device clock has its own offset and rate.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "data/lin_algebra.hpp"
#include "data/timeline.hpp"

namespace {

using namespace orvane;

struct Clock {
  DeviceId device;
  double offset;
  double rate;

  DeviceTime at(double instant) const {
    return DeviceTime{static_cast<std::uint64_t>(std::llround(1.7e12 + offset + rate * instant)), device};
  }
};

Timeline shoot(int devices, int links) {
  std::mt19937_64 random(20240611);
  std::uniform_real_distribution<double> offset(-7'200'000.0, 7'200'000.0);
  std::uniform_real_distribution<double> drift(-300e-6, 300e-6);
  std::uniform_real_distribution<double> moment(0.0, 4 * 3'600'000.0);

  const int code_showing = devices / 3;
  std::vector<Clock> clocks;
  for (int i = 0; i < devices; ++i) {
    DeviceId id = i < code_showing ? DeviceId(ClientId{static_cast<std::uint16_t>(i)})
                                   : DeviceId(CameraId{"camera-" + std::to_string(i)});
    clocks.push_back({std::move(id), offset(random), 1.0 + drift(random)});
  }
  std::uniform_int_distribution<int> shown(0, code_showing - 1);
  std::uniform_int_distribution<int> filming(code_showing, devices - 1);

  Timeline timeline;
  while (static_cast<int>(timeline.entries.size()) < links) {
    const double instant = moment(random);
    timeline.entries.insert(
        TimelineEntry{clocks[shown(random)].at(instant), ClockOffset{clocks[filming(random)].at(instant)}});
  }
  timeline.absorb_clock_links();
  return timeline;
}

// The solver takes copies of the timeline's clock structures, as sorting hands them over;
// making those copies is not timed.
void BM_SolveClockDrift(benchmark::State& state) {
  const Timeline timeline = shoot(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    state.PauseTiming();
    TimeChains chains = timeline.time_chains;
    ChainConnections links = timeline.chain_connections;
    state.ResumeTiming();
    auto solution = solve_clock_drift_multipliers(std::move(chains), std::move(links));
    if (!solution) state.SkipWithError(solution.error().message().c_str());
    benchmark::DoNotOptimize(solution);
  }
}
BENCHMARK(BM_SolveClockDrift)->ArgNames({"devices", "links"})->Args({30, 3000})->Unit(benchmark::kMillisecond);

}  // namespace
